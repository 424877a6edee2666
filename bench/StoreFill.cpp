/*
 * Builds a SQLite store of synthetic runs for timing queries over it. fillStore lets CStore create
 * the file and its tables, then opens the same file directly and hands one SQL script to run,
 * which turns a failing statement into an exception carrying SQLite's message. The run rows go in
 * first, because the system, label, figure and frame rows are selected from them.
 */
#include "StoreFill.h"

#include "store/database/Store.h"

#include <sqlite3.h>

#include <stdexcept>

using namespace velkor;

namespace
{
void run(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    {
        // Copied before sqlite3_free releases the buffer that sqlite3_exec allocated for the
        // message.
        const std::string reason = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error(reason);
    }
}
}

void fillStore(const std::string& path, long runs)
{
    // The schema as velkor-store makes it; the rows by SQL, which takes
    // seconds where a run at a time would take a transaction each.
    CStore(path, EAccess::Write, 10);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const std::string count = std::to_string(runs);
    // Ids start at 1. A run's board is id % 4 and its place in that board's series id / 4, so ids
    // 1600 to 1999 slow all four boards at places 400 to 499. The id * 7919 term adds a repeatable
    // spread of at most 2 %: for id 1600 it gives 1, so the rate is 100 * 0.95 * 1.0004 = 95.038.
    run(db, "BEGIN; "
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + count + ") "
            "INSERT INTO velkor_runs (id, content_hash, started_at, time_source, configuration, interrupted, source, "
            "frames, unit_us, added_at) SELECT i + 1, printf('%064d', i), 1.7e9 + 60.0 * i, 'run.start', "
            "'0123456789abcdef', 0, CAST(printf('runs/velkor-%08d.log', i) AS BLOB), 300, 1000, 1.7e9 FROM n; "
            "WITH RECURSIVE p(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM p WHERE k + 1 < 24) "
            "INSERT INTO velkor_system SELECT r.id, p.k, CASE p.k WHEN 0 THEN 'host.name' WHEN 1 THEN 'gl.renderer' "
            "WHEN 2 THEN 'gl.version' WHEN 3 THEN 'host.kernel' WHEN 4 THEN 'velkor.version' ELSE 'entry.' || p.k "
            "END, CAST(CASE p.k WHEN 2 THEN 'OpenGL ES 3.2 Mesa 24.' || (r.id / 1000) ELSE 'value ' || p.k END AS BLOB) "
            "FROM velkor_runs r, p; "
            "INSERT INTO velkor_labels SELECT id, CAST('board' AS BLOB), CAST('b' || (id % 4) AS BLOB) FROM velkor_runs; "
            "INSERT INTO velkor_labels SELECT id, CAST('commit' AS BLOB), CAST(printf('%012d', id) AS BLOB) "
            "FROM velkor_runs; "
            "INSERT INTO velkor_figures SELECT id, 'average_fps', 100.0 * (CASE WHEN (id / 4) % 1000 BETWEEN 400 "
            "AND 499 THEN 0.95 ELSE 1.0 END) * (1.0 + ((id * 7919) % 101 - 50) / 2500.0) FROM velkor_runs; "
            "WITH RECURSIVE f(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM f WHERE k + 1 < 40) "
            "INSERT INTO velkor_figures SELECT r.id, 'figure.' || f.k, f.k FROM velkor_runs r, f; "
            "INSERT INTO velkor_frames SELECT id, zeroblob(2400) FROM velkor_runs; "
            "COMMIT;");
    sqlite3_close(db);
}
