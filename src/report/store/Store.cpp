/*
 * Keeps runs in an SQLite or PostgreSQL database, one row in velkor_runs for each and its details
 * in tables that refer to it by id. Opening a store checks its schema and, for a writer, migrates
 * it, so the other methods can rely on the current tables. Adding a run is one transaction, and
 * the content hash decides whether the run is already there. Listing runs leaves out their frames,
 * which are fetched by id one run at a time.
 */
#include "report/store/Store.h"

#include "report/store/ContentHash.h"

#include <algorithm>
#include <map>

namespace
{
// Each schema version's step from the one before, in SQL that both engines
// take once {id} and {blob} are filled in. Every table is prefixed, so that
// a PostgreSQL database shared with other tools holds them apart.
const char* const kMigrations[kStoreSchemaVersion] = {
    R"(
CREATE TABLE velkor_runs (
    id {id},
    content_hash TEXT NOT NULL UNIQUE,
    started_at DOUBLE PRECISION NOT NULL,
    time_source TEXT NOT NULL,
    configuration TEXT NOT NULL,
    velkor_hash TEXT,
    experiment TEXT,
    arm TEXT,
    block BIGINT,
    interrupted BIGINT NOT NULL,
    source {blob} NOT NULL,
    frames BIGINT NOT NULL,
    unit_us BIGINT NOT NULL,
    added_at DOUBLE PRECISION NOT NULL
);
CREATE INDEX velkor_runs_by_time ON velkor_runs (started_at);
CREATE TABLE velkor_system (
    run_id BIGINT NOT NULL REFERENCES velkor_runs (id),
    position BIGINT NOT NULL,
    name TEXT NOT NULL,
    value {blob} NOT NULL,
    PRIMARY KEY (run_id, position)
);
CREATE TABLE velkor_labels (
    run_id BIGINT NOT NULL REFERENCES velkor_runs (id),
    name {blob} NOT NULL,
    value {blob} NOT NULL,
    PRIMARY KEY (run_id, name)
);
CREATE TABLE velkor_figures (
    run_id BIGINT NOT NULL REFERENCES velkor_runs (id),
    name TEXT NOT NULL,
    value DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (run_id, name)
);
CREATE INDEX velkor_figures_by_name ON velkor_figures (name, run_id);
CREATE TABLE velkor_problems (
    run_id BIGINT NOT NULL REFERENCES velkor_runs (id),
    position BIGINT NOT NULL,
    line {blob} NOT NULL,
    PRIMARY KEY (run_id, position)
);
CREATE TABLE velkor_environment (
    run_id BIGINT NOT NULL REFERENCES velkor_runs (id),
    name TEXT NOT NULL,
    value DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (run_id, name)
);
CREATE TABLE velkor_frames (
    run_id BIGINT PRIMARY KEY REFERENCES velkor_runs (id),
    data {blob} NOT NULL
);
)",
};

// Serialises first use of a PostgreSQL store among many writers.
const long long kSchemaLockKey = 0x76656c6b6f72; // "velkor"

// Turns the shared SQL into one engine's dialect. Both forms of {id} make the database assign the
// key itself, which is why add() inserts no id and reads it back.
std::string filledIn(std::string sql, EDialect dialect)
{
    const bool sqlite = dialect == EDialect::Sqlite;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"{id}", sqlite ? "INTEGER PRIMARY KEY"
                                                                                         : "BIGSERIAL PRIMARY KEY"},
                                      {"{blob}", sqlite ? "BLOB" : "BYTEA"}})
        for (size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at))
            sql.replace(at, name.size(), value);
    return sql;
}

// The statements of a migration, one at a time: a prepared statement holds one.
std::vector<std::string> statements(const std::string& sql)
{
    std::vector<std::string> list;
    size_t start = 0;
    // Cuts at each semicolon without reading the SQL, so a migration must not have one inside a
    // literal or a comment, and text after the last one is dropped. `start` moves first, as the
    // next search begins from it.
    for (size_t end = sql.find(';'); end != std::string::npos; start = end + 1, end = sql.find(';', start))
        if (sql.find_first_not_of(" \n", start) < end)
            list.push_back(sql.substr(start, end - start));
    return list;
}

double nowSeconds()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
}

// A short fingerprint of the system a run was made on: equal entries give an equal text whatever
// order they were listed in. Names that systemNameVersioned() accepts are left out, so a change in
// those alone keeps the configuration the same.
std::string configurationOf(const std::vector<tagSystemValue>& system)
{
    std::vector<tagSystemValue> kept;
    for (const tagSystemValue& entry : system)
        if (!systemNameVersioned(entry.strName))
            kept.push_back(entry);
    std::sort(kept.begin(), kept.end(), [](const tagSystemValue& a, const tagSystemValue& b) {
        return a.strName < b.strName;
    });
    std::string text;
    for (const tagSystemValue& entry : kept)
        text += entry.strName + '\0' + entry.strValue + '\0';
    // Stored with each run, so a change to this text or to the length kept would make new runs
    // differ from stored ones of the same system.
    return textHash(text).substr(0, 16);
}

// Throws when the schema does not fit the access asked for, so a constructed store has the current
// tables.
CStore::CStore(const std::string& location, EAccess access, double waitSeconds)
    : m_strLocation(location), m_pDb(openDatabase(location, access, waitSeconds))
{
    bringUpToDate(access == EAccess::Write);
}

// The newest migration applied, or 0 when the store has no velkor_schema table yet. It only reads;
// bringUpToDate() calls it inside its transaction.
int CStore::schemaVersion()
{
    const bool sqlite = m_pDb->dialect() == EDialect::Sqlite;
    // On PostgreSQL only the current schema counts, because a velkor_schema elsewhere in the
    // database belongs to another store.
    const std::vector<SqlRow> table =
        m_pDb->query(sqlite ? "SELECT count(*) FROM sqlite_master WHERE name = 'velkor_schema'"
                            : "SELECT count(*) FROM pg_tables WHERE tablename = 'velkor_schema' AND "
                              "schemaname = current_schema()");
    if (table[0][0].nInteger == 0)
    {
        // An SQLite file is the store's alone: one that holds anything else is another program's.
        if (sqlite && m_pDb->query("SELECT count(*) FROM sqlite_master")[0][0].nInteger > 0)
            throw CNotAStoreError(locationText(m_strLocation) +
                                  " is not a velkor store: it is an SQLite database of other tables");
        return 0;
    }
    const std::vector<SqlRow> rows = m_pDb->query("SELECT max(version) FROM velkor_schema");
    // max() over an empty table still returns one row, holding NULL.
    return rows.empty() || rows[0][0].isNull() ? 0 : int(rows[0][0].nInteger);
}

// Check and migration share one transaction, so a step that fails takes the earlier ones back with
// it and the store keeps the version it had.
void CStore::bringUpToDate(bool writes)
{
    m_pDb->begin(writes);
    try
    {
        // Taken before the version is read: otherwise two writers could both find version 0 and
        // both try to create the tables. PostgreSQL releases this lock by itself when the
        // transaction ends, by commit or rollback.
        if (writes && m_pDb->dialect() == EDialect::Postgres)
            m_pDb->execute("SELECT pg_advisory_xact_lock($1)", {tagSqlValue::integer(kSchemaLockKey)});
        int version = schemaVersion();
        // Refused for readers and writers alike, as the tables may no longer have the shape the
        // queries here expect.
        if (version > kStoreSchemaVersion)
            throw CNotAStoreError("store " + locationText(m_strLocation) + " is of schema " + std::to_string(version) +
                                  ", newer than this velkor-report knows (up to " +
                                  std::to_string(kStoreSchemaVersion) + "); use a newer velkor-report");
        // A reader never changes the schema; it can only report that a writer has to.
        if (version < kStoreSchemaVersion && !writes)
        {
            if (version == 0)
                throw CStoreError("store " + locationText(m_strLocation) + " holds no runs yet");
            throw CStoreError("store " + locationText(m_strLocation) + " is of an older schema (" +
                              std::to_string(version) + "); adding a run to it brings it up to date");
        }
        if (version == 0)
            m_pDb->execute("CREATE TABLE velkor_schema (version BIGINT NOT NULL, applied_at DOUBLE PRECISION NOT NULL)");
        // kMigrations[version] leads from `version` to version + 1: a new store starts with entry
        // 0 and records 1. A store never repeats a step it has recorded, so a change to the tables
        // needs a new entry at the end and a higher kStoreSchemaVersion, not an edit to an old
        // entry.
        for (; version < kStoreSchemaVersion; ++version)
        {
            for (const std::string& statement : statements(filledIn(kMigrations[version], m_pDb->dialect())))
                m_pDb->execute(statement);
            m_pDb->execute("INSERT INTO velkor_schema (version, applied_at) VALUES ($1, $2)",
                           {tagSqlValue::integer(version + 1), tagSqlValue::real(nowSeconds())});
        }
        m_pDb->commit();
    }
    catch (...)
    {
        m_pDb->rollback();
        throw;
    }
}

// Each row must hold its values in the order of `columns`. Table and column names become part of
// the SQL text, since parameters cannot stand for them, so they must come from constants in the
// code and not from a run's data. No rows means no statement. It opens no transaction and relies
// on the caller's.
void CStore::insertRows(const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<std::vector<tagSqlValue>>& rows)
{
    // Many rows to a statement, few statements to a run: a round trip to a
    // server costs more than a row.
    const size_t kRowsPerStatement = 200;
    for (size_t first = 0; first < rows.size(); first += kRowsPerStatement)
    {
        std::string sql = "INSERT INTO " + table + " (";
        for (size_t c = 0; c < columns.size(); ++c)
            sql += (c ? ", " : "") + columns[c];
        sql += ") VALUES ";
        std::vector<tagSqlValue> parameters;
        const size_t last = std::min(rows.size(), first + kRowsPerStatement);
        for (size_t r = first; r < last; ++r)
        {
            sql += r > first ? ", (" : "(";
            for (size_t c = 0; c < columns.size(); ++c)
            {
                parameters.push_back(rows[r][c]);
                // Numbered after the push, as SQL parameters count from 1, and on across the rows:
                // with four columns the second row starts at $5.
                sql += (c ? ", $" : "$") + std::to_string(parameters.size());
            }
            sql += ")";
        }
        m_pDb->execute(sql, parameters);
    }
}

// Returns false, with nothing written, when a run of the same content hash is already stored. On
// any error the whole run is rolled back and the exception goes on to the caller.
bool CStore::add(const tagStoreRun& run)
{
    m_pDb->begin(true);
    try
    {
        // The unique content hash settles duplicates within the insert itself, so two writers
        // adding the same run cannot both succeed, as they might with a query before it. Empty
        // texts and a block of 0 are passed as a default tagSqlValue(), and only to columns that
        // the schema allows to be NULL.
        const std::vector<SqlRow> inserted = m_pDb->query(
            "INSERT INTO velkor_runs (content_hash, started_at, time_source, configuration, velkor_hash, experiment, "
            "arm, block, interrupted, source, frames, unit_us, added_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
            "$10, $11, $12, $13) ON CONFLICT (content_hash) DO NOTHING RETURNING id",
            {tagSqlValue::text(run.strContentHash), tagSqlValue::real(run.fStartedAt),
             tagSqlValue::text(run.strTimeSource), tagSqlValue::text(run.strConfiguration),
             run.strVelkorHash.empty() ? tagSqlValue() : tagSqlValue::text(run.strVelkorHash),
             run.strExperiment.empty() ? tagSqlValue() : tagSqlValue::text(run.strExperiment),
             run.strArm.empty() ? tagSqlValue() : tagSqlValue::text(run.strArm),
             run.nBlock ? tagSqlValue::integer(run.nBlock) : tagSqlValue(), tagSqlValue::integer(run.bInterrupted),
             tagSqlValue::bytes(run.strSource), tagSqlValue::integer(int64_t(run.nFrames)),
             tagSqlValue::integer(int64_t(run.nUnitUs)), tagSqlValue::real(nowSeconds())});
        // A conflict inserts nothing and so returns no id.
        if (inserted.empty())
        {
            m_pDb->rollback();
            return false;
        }
        const tagSqlValue id = inserted[0][0];
        std::vector<std::vector<tagSqlValue>> rows;
        // The position keeps the order of the entries and lets a name occur twice. Values go in as
        // bytes to match their {blob} columns, which also take what a PostgreSQL TEXT refuses,
        // such as a NUL.
        for (size_t i = 0; i < run.vSystem.size(); ++i)
            rows.push_back({id, tagSqlValue::integer(int64_t(i)), tagSqlValue::text(run.vSystem[i].strName),
                            tagSqlValue::bytes(run.vSystem[i].strValue)});
        insertRows("velkor_system", {"run_id", "position", "name", "value"}, rows);
        rows.clear();
        // Labels are keyed by run and name, so a name given twice in one run fails the insert and
        // with it the whole run. The figures and the environment below follow the same rule.
        for (const tagStoreEntry& label : run.vLabels)
            rows.push_back({id, tagSqlValue::bytes(label.strName), tagSqlValue::bytes(label.strValue)});
        insertRows("velkor_labels", {"run_id", "name", "value"}, rows);
        for (const auto& [table, figures] : {std::pair{"velkor_figures", &run.vFigures},
                                             std::pair{"velkor_environment", &run.vEnvironment}})
        {
            rows.clear();
            for (const tagStoreFigure& figure : *figures)
                rows.push_back({id, tagSqlValue::text(figure.strName), tagSqlValue::real(figure.fValue)});
            insertRows(table, {"run_id", "name", "value"}, rows);
        }
        rows.clear();
        for (size_t i = 0; i < run.vProblems.size(); ++i)
            rows.push_back({id, tagSqlValue::integer(int64_t(i)), tagSqlValue::bytes(run.vProblems[i])});
        insertRows("velkor_problems", {"run_id", "position", "line"}, rows);
        m_pDb->execute("INSERT INTO velkor_frames (run_id, data) VALUES ($1, $2)",
                       {id, tagSqlValue::bytes(run.strFrames)});
        m_pDb->commit();
        return true;
    }
    catch (...)
    {
        m_pDb->rollback();
        throw;
    }
}

// Lists the runs from the oldest start on, with their labels and system entries but only the one
// figure asked for. A run without that figure keeps vFigures empty; problems, environment and
// frames are not loaded. The content hash breaks ties in the start time, so the order does not
// depend on which run was added first.
std::vector<tagStoreRun> CStore::runs(const std::string& figure)
{
    m_pDb->begin(false);
    std::vector<tagStoreRun> list;
    // From a run's id to its place in `list`, as ids follow the order of adding and the list that
    // of starting. A place stays valid when the vector grows, where a pointer would not.
    std::map<int64_t, size_t> index;
    try
    {
        for (const SqlRow& row : m_pDb->query(
                 "SELECT id, content_hash, started_at, time_source, configuration, velkor_hash, experiment, arm, "
                 "block, interrupted, source, frames, unit_us FROM velkor_runs ORDER BY started_at, content_hash"))
        {
            // Columns are read by their place in the SELECT above, so the two must change
            // together.
            tagStoreRun run;
            run.nId = row[0].nInteger;
            run.strContentHash = row[1].strBytes;
            run.fStartedAt = row[2].fReal;
            run.strTimeSource = row[3].strBytes;
            run.strConfiguration = row[4].strBytes;
            run.strVelkorHash = row[5].strBytes;
            run.strExperiment = row[6].strBytes;
            run.strArm = row[7].strBytes;
            run.nBlock = row[8].nInteger;
            run.bInterrupted = row[9].nInteger != 0;
            run.strSource = row[10].strBytes;
            run.nFrames = U64(row[11].nInteger);
            run.nUnitUs = U64(row[12].nInteger);
            // Noted before the push, while the size is still the place the run will take.
            index[run.nId] = list.size();
            list.push_back(std::move(run));
        }
        for (const SqlRow& row : m_pDb->query("SELECT run_id, name, value FROM velkor_labels ORDER BY run_id, name"))
            list[index.at(row[0].nInteger)].vLabels.push_back({row[1].strBytes, row[2].strBytes});
        for (const SqlRow& row :
             m_pDb->query("SELECT run_id, name, value FROM velkor_system ORDER BY run_id, position"))
            list[index.at(row[0].nInteger)].vSystem.push_back({row[1].strBytes, row[2].strBytes});
        for (const SqlRow& row :
             m_pDb->query("SELECT run_id, value FROM velkor_figures WHERE name = $1", {tagSqlValue::text(figure)}))
            list[index.at(row[0].nInteger)].vFigures.push_back({figure, row[1].fReal});
        m_pDb->commit();
    }
    catch (...)
    {
        m_pDb->rollback();
        throw;
    }
    return list;
}

// add() writes a frames row for each run, even when the data is empty, so finding none means that
// the id is unknown.
std::string CStore::frames(int64_t id)
{
    const std::vector<SqlRow> rows =
        m_pDb->query("SELECT data FROM velkor_frames WHERE run_id = $1", {tagSqlValue::integer(id)});
    if (rows.empty())
        throw CStoreError("store " + locationText(m_strLocation) + " has no frames of run " + std::to_string(id));
    return rows[0][0].strBytes;
}
