/*
 * Makes run logs with a chosen host and start time, and looks up what a command printed or stored.
 */
#include "StoreFixtures.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

std::string hostLog(int frames, unsigned totalMs, const std::string& host, const std::string& start)
{
    return "host.name : " + host + "\nrun.start : " + start + "\n" + syntheticLog(frames, {totalMs});
}

std::string minute(int i)
{
    char text[32];
    // Hours carry over from the minutes: 75 gives 09:15. Times stay valid for 0 to 959, which is
    // 23:59.
    snprintf(text, sizeof text, "2026-12-01T%02d:%02d:00Z", 8 + i / 60, i % 60);
    return text;
}

bool hasLine(const ReportResult& result, const std::string& line)
{
    return std::find(result.lines.begin(), result.lines.end(), line) != result.lines.end();
}

std::string sqliteValue(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // Without the create flag a missing file is not made; the prepare then fails and "error" is
    // returned.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string value = "error";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // Finalized first, because sqlite3_close refuses a connection with an open statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}
