/*
 * Keeps runs in an SQL database: one row in velkor_runs, and rows in other tables that point to it
 * by run_id. Opening a store checks its schema and, for a writer, brings it up to date;
 * m_nSchemaVersion then tells readers what an older store lacks. add recognises a run by its
 * hashes and leaves, completes or inserts it. SQL is built as text with numbered parameters, so a
 * helper that adds a condition also appends its values to the caller's list, and the two must stay
 * in step. inTransaction wraps writes and reads whose queries must agree.
 */
#include "store/database/Store.h"

#include "store/database/ContentHash.h"
#include "store/database/Location.h"

#include <unordered_map>

#include <algorithm>
#include <cctype>
#include <map>

namespace velkor
{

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
    // History reads a few entries of every run's system block by their name.
    R"(
CREATE INDEX velkor_system_by_name ON velkor_system (name, run_id);
)",
    // A run is known by its log (its trace when it has none), so that a trace
    // that appears later completes it; the labels that name what is under
    // test; the levels a team accepted.
    R"(
ALTER TABLE velkor_runs ADD COLUMN run_key TEXT;
ALTER TABLE velkor_runs ADD COLUMN trace_hash TEXT;
CREATE UNIQUE INDEX velkor_runs_by_key ON velkor_runs (run_key);
CREATE TABLE velkor_under_test (
    name {blob} PRIMARY KEY
);
CREATE TABLE velkor_accepts (
    run_id BIGINT PRIMARY KEY REFERENCES velkor_runs (id),
    accepted_at DOUBLE PRECISION NOT NULL,
    note {blob} NOT NULL
);
)",
    // A series' key no longer holds what moves without changing the setup:
    // every run's is made again (rekeyRuns), and runs are ordered by when they
    // were stored.
    R"(
CREATE INDEX velkor_runs_by_addition ON velkor_runs (added_at);
)",
};

// Every table that holds rows of a run, its runs last.
const char* const kRunTables[] = {"velkor_system",      "velkor_labels",  "velkor_figures", "velkor_problems",
                                  "velkor_environment", "velkor_frames",  "velkor_accepts"};

// Serialises first use of a PostgreSQL store among many writers.
const long long kSchemaLockKey = 0x76656c6b6f72; // "velkor"

// The search resumes at the place just replaced, and ends because neither replacement holds a
// placeholder.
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
    // Splits at each ';' with no regard for quotes or comments, so a migration must not hold one
    // inside a literal, and text after the last ';' is dropped. A stretch of blanks is skipped:
    // its first other character is the ';' at end itself, not one before it.
    std::vector<std::string> list;
    size_t start = 0;
    for (size_t end = sql.find(';'); end != std::string::npos; start = end + 1, end = sql.find(';', start))
        if (sql.find_first_not_of(" \n", start) < end)
            list.push_back(sql.substr(start, end - start));
    return list;
}

// Seconds since 1970 with a fraction, the form in which applied_at, added_at and accepted_at are
// kept.
double nowSeconds()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
}

namespace
{
// A renderer's name without its versions ("llvmpipe (LLVM 15.0.6, 256 bits)"
// is "llvmpipe (LLVM *, 256 bits)"): a new LLVM, kernel or firmware under the
// same GPU and driver is what a series follows, not a new series.
std::string withoutVersions(const std::string& text)
{
    std::string kept;
    for (size_t i = 0; i < text.size();)
    {
        // Takes digits, and a '.' that stands between two digits: "15.0.6" is one number, while in
        // "2." the dot is left out.
        size_t end = i;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                                     (text[end] == '.' && end > i && end + 1 < text.size() &&
                                      std::isdigit(static_cast<unsigned char>(text[end + 1])))))
            ++end;
        const std::string number = text.substr(i, end - i);
        // A number with a dot is taken for a version and becomes a single '*'. A plain one, such
        // as 256, stays, because it may be what tells two setups apart.
        if (number.find('.') != std::string::npos)
        {
            kept += '*';
            i = end;
        }
        else if (end > i)
        {
            kept += number;
            i = end;
        }
        else
            kept += text[i++];
    }
    return kept;
}
}

// Runs of the same setup get the same key, whatever order their system entries came in. rekeyRuns
// makes the stored keys with this function too, so after a change of the rules here the stored
// keys no longer equal new ones until a schema step makes them again.
std::string configurationOf(const std::vector<tagSystemValue>& system)
{
    // What moves without changing the setup makes no new series: versions,
    // and the memory the kernel reports, which varies by a megabyte or so.
    std::vector<tagSystemValue> kept;
    for (const tagSystemValue& entry : system)
    {
        if (systemNameVersioned(entry.strName) || entry.strName == g_strSystemNames[kSystemHostMemoryMb])
            continue;
        kept.push_back(entry);
        // Just the copy in kept is changed; the caller's entry keeps the full name.
        if (entry.strName == g_strSystemNames[kSystemGlRenderer])
            kept.back().strValue = withoutVersions(entry.strValue);
    }
    std::sort(kept.begin(), kept.end(), [](const tagSystemValue& a, const tagSystemValue& b) {
        return a.strName < b.strName;
    });
    // The zero byte after each name and value keeps neighbours apart: "ab", "c" and "a", "bc"
    // would otherwise give the same text. The key is the first 16 characters of the hash.
    std::string text;
    for (const tagSystemValue& entry : kept)
        text += entry.strName + '\0' + entry.strValue + '\0';
    return textHash(text).substr(0, 16);
}

// m_fOpenedAt is read once and becomes the added_at of each run this object adds. Runs added in
// one opening therefore share that time, and points orders them by started_at.
CStore::CStore(const std::string& location, EAccess access, double waitSeconds)
    : m_strLocation(location), m_pDb(openDatabase(location, access, waitSeconds)), m_fOpenedAt(nowSeconds())
{
    // Its transaction has to be over before the journal mode is set below: SQLite cannot switch to
    // write-ahead logging inside one.
    bringUpToDate(access == EAccess::Write);
    // Write-ahead logging: readers never wait for a writer, nor a writer for
    // them. The mode stays with the file, so a store made before is changed
    // by its first writer, once it is known to be a velkor store, and every
    // velkor-store reads it as before.
    if (access == EAccess::Write && m_pDb->dialect() == EDialect::Sqlite)
        m_pDb->execute("PRAGMA journal_mode=WAL");
}

// Gives 0 for a store with no schema yet, be it without the velkor_schema table or with no row in
// it. Each migration adds a row, so the highest version is the current one.
int CStore::schemaVersion()
{
    const bool sqlite = m_pDb->dialect() == EDialect::Sqlite;
    // PostgreSQL is asked about the current schema alone: a table of the same name in another
    // schema does not make this one a store.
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
    // max over no rows gives one row holding NULL, hence the test on the value besides the one on
    // the rows.
    return rows.empty() || rows[0][0].isNull() ? 0 : int(rows[0][0].nInteger);
}

// Tables and data change in one transaction, so a step that fails leaves the store at the version
// it had, and the exception goes on to the caller. A reader changes nothing: it refuses a store
// without a schema and takes an older one as it is.
void CStore::bringUpToDate(bool writes)
{
    m_pDb->begin(writes);
    try
    {
        // Taken before the version is read: two writers that both found 0 would both create the
        // tables. The lock belongs to the transaction and ends with its commit or rollback. SQLite
        // needs none, as begin(true) takes the write lock.
        if (writes && m_pDb->dialect() == EDialect::Postgres)
            m_pDb->execute("SELECT pg_advisory_xact_lock($1)", {tagSqlValue::integer(kSchemaLockKey)});
        int version = schemaVersion();
        if (version > kStoreSchemaVersion)
            throw CNotAStoreError("store " + locationText(m_strLocation) + " is of schema " + std::to_string(version) +
                                  ", newer than this velkor-store knows (up to " +
                                  std::to_string(kStoreSchemaVersion) + "); use a newer velkor-store");
        if (version < kStoreSchemaVersion && !writes)
        {
            if (version == 0)
                throw CStoreError("store " + locationText(m_strLocation) + " holds no runs yet");
            // Read as it is: what its schema lacks, it holds none of.
            m_nSchemaVersion = version;
            m_pDb->commit();
            return;
        }
        if (version == 0)
            m_pDb->execute("CREATE TABLE velkor_schema (version BIGINT NOT NULL, applied_at DOUBLE PRECISION NOT NULL)");
        // kMigrations[version] leads from version to version + 1: a store at 2 runs
        // kMigrations[2], which adds run_key, and records 3. A new store starts at 0 and goes
        // through the same steps as an old one.
        for (; version < kStoreSchemaVersion; ++version)
        {
            for (const std::string& statement : statements(filledIn(kMigrations[version], m_pDb->dialect())))
                m_pDb->execute(statement);
            // The stored keys are made again once, in the step that changes their rules, and in
            // the same transaction as the row that records it.
            if (version + 1 == kSeriesKeySchema)
                rekeyRuns();
            m_pDb->execute("INSERT INTO velkor_schema (version, applied_at) VALUES ($1, $2)",
                           {tagSqlValue::integer(version + 1), tagSqlValue::real(nowSeconds())});
        }
        // A reader of an up-to-date store comes here too, with the loop not run. underTest and
        // points test this version before they name what came with a later schema.
        m_nSchemaVersion = version;
        m_pDb->commit();
    }
    catch (...)
    {
        m_pDb->rollback();
        throw;
    }
}

// Makes each configuration key again from the stored system block. The blocks are read in full
// before the first update, so nothing is written while rows are still being visited. A run without
// system rows is not in the map and keeps its key.
void CStore::rekeyRuns()
{
    std::map<int64_t, std::vector<tagSystemValue>> systems;
    m_pDb->forEachRow("SELECT run_id, name, value FROM velkor_system ORDER BY run_id, position", {},
                      [&](const SqlRow& row) { systems[row[0].nInteger].push_back({row[1].strBytes, row[2].strBytes}); });
    for (const auto& [id, system] : systems)
        m_pDb->execute("UPDATE velkor_runs SET configuration = $1 WHERE id = $2",
                       {tagSqlValue::text(configurationOf(system)), tagSqlValue::integer(id)});
}

// Table and column names become part of the SQL text, so callers give fixed names from the code,
// while values go as parameters. A row needs a value for each column, in the order of columns.
// Without rows no statement is made.
void CStore::insertRows(const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<std::vector<tagSqlValue>>& rows)
{
    // Many rows to a statement, few statements to a run: a round trip to a
    // server costs more than a row.
    const size_t kRowsPerStatement = 200;
    // Engines limit the parameters of one statement: 200 rows of velkor_system's 4 columns make
    // 800, and SQLite's older default limit is 999. 450 rows go as 200, 200 and 50.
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
                // The number is the list's size after the push, so it runs on across rows: with
                // two columns the second row is ($3, $4). The next statement starts at $1 again.
                parameters.push_back(rows[r][c]);
                sql += (c ? ", $" : "$") + std::to_string(parameters.size());
            }
            sql += ")";
        }
        m_pDb->execute(sql, parameters);
    }
}

// Runs work between begin and commit and returns its result once the commit has succeeded; an
// exception from either rolls back and goes on to the caller. work has to return a value, which is
// why some callers return true. The helpers called inside (storedRun, insertRunRows, count) begin
// no transaction themselves, so none is nested.
template <typename Work>
auto CStore::inTransaction(bool writes, Work work)
{
    m_pDb->begin(writes);
    try
    {
        auto result = work();
        m_pDb->commit();
        return result;
    }
    catch (...)
    {
        m_pDb->rollback();
        throw;
    }
}

// For statements that give one row with an integer first, as count(*) does even when nothing
// matches.
size_t CStore::count(const std::string& sql, const std::vector<tagSqlValue>& parameters)
{
    return size_t(m_pDb->query(sql, parameters)[0][0].nInteger);
}

namespace
{
// The conditions of a selection on the runs' table, as r: " AND ..." with
// their parameters added.
std::string selectionSql(const tagRunSelection& selection, std::vector<tagSqlValue>& parameters)
{
    // Appends a value and returns its placeholder. Numbers follow on from what the caller already
    // put in the list: points has the figure at $1, so its conditions start at $2.
    auto parameter = [&](tagSqlValue value) {
        parameters.push_back(std::move(value));
        return "$" + std::to_string(parameters.size());
    };
    // Each condition starts with " AND", so callers write WHERE 1 = 1 before it, and a selection
    // without conditions gives an empty string.
    std::string sql;
    if (!selection.bInterrupted)
        sql += " AND r.interrupted = 0";
    if (selection.fStartedBefore)
        sql += " AND r.started_at < " + parameter(tagSqlValue::real(*selection.fStartedBefore));
    for (const tagStoreEntry& entry : selection.vWhere)
    {
        // Labels are kept as bytes; system names are the format's own text.
        const std::string labelName = parameter(tagSqlValue::bytes(entry.strName));
        const std::string value = parameter(tagSqlValue::bytes(entry.strValue));
        // The name goes in twice because SQLite does not find a blob equal to a text of the same
        // characters.
        const std::string systemName = parameter(tagSqlValue::text(entry.strName));
        // A label hides a system entry of the same name: the system block counts when the run has
        // no label of that name. Where the label says "a" and the system entry "b", a search for
        // "b" does not find the run. Several entries must all match.
        sql += " AND (EXISTS (SELECT 1 FROM velkor_labels l WHERE l.run_id = r.id AND l.name = " + labelName +
               " AND l.value = " + value + ") OR (NOT EXISTS (SELECT 1 FROM velkor_labels l WHERE l.run_id = r.id "
               "AND l.name = " + labelName + ") AND EXISTS (SELECT 1 FROM velkor_system s WHERE s.run_id = r.id AND "
               "s.name = " + systemName + " AND s.value = " + value + ")))";
    }
    return sql;
}

// The value of a label, else of a system entry, of the run r.
std::string entrySql(const std::string& name, std::vector<tagSqlValue>& parameters)
{
    // Two parameters, the label's name first, so their numbers are size - 1 and size: added to a
    // list of one they are $2 and $3. COALESCE prefers the label, as selectionSql does, and gives
    // NULL for a run with neither.
    parameters.push_back(tagSqlValue::bytes(name));
    parameters.push_back(tagSqlValue::text(name));
    const std::string label = "$" + std::to_string(parameters.size() - 1), system = "$" + std::to_string(parameters.size());
    return "COALESCE((SELECT l.value FROM velkor_labels l WHERE l.run_id = r.id AND l.name = " + label +
           "), (SELECT s.value FROM velkor_system s WHERE s.run_id = r.id AND s.name = " + system + "))";
}

// The entries of a system block that history shows of each run: its
// versions, but its start, which the run's time already is.
bool shownVersion(const std::string& name)
{
    return systemNameVersioned(name) && name != g_strSystemNames[kSystemRunStart];
}
}

// The run's row in velkor_runs must exist, as these rows refer to it, and the caller holds the
// transaction. withOrigin is false when a run is completed: its system block, labels and
// environment are still stored, and a second copy would collide with their primary keys.
void CStore::insertRunRows(const tagSqlValue& id, const tagStoreRun& run, bool withOrigin)
{
    std::vector<std::vector<tagSqlValue>> rows;
    if (withOrigin)
    {
        // The position keeps the order of the block, by which system() reads it back.
        for (size_t i = 0; i < run.vSystem.size(); ++i)
            rows.push_back({id, tagSqlValue::integer(int64_t(i)), tagSqlValue::text(run.vSystem[i].strName),
                            tagSqlValue::bytes(run.vSystem[i].strValue)});
        insertRows("velkor_system", {"run_id", "position", "name", "value"}, rows);
        rows.clear();
        for (const tagStoreEntry& label : run.vLabels)
            rows.push_back({id, tagSqlValue::bytes(label.strName), tagSqlValue::bytes(label.strValue)});
        insertRows("velkor_labels", {"run_id", "name", "value"}, rows);
        rows.clear();
        for (const tagStoreFigure& figure : run.vEnvironment)
            rows.push_back({id, tagSqlValue::text(figure.strName), tagSqlValue::real(figure.fValue)});
        insertRows("velkor_environment", {"run_id", "name", "value"}, rows);
    }
    // The list still holds the environment's rows when withOrigin was set.
    rows.clear();
    for (const tagStoreFigure& figure : run.vFigures)
        rows.push_back({id, tagSqlValue::text(figure.strName), tagSqlValue::real(figure.fValue)});
    insertRows("velkor_figures", {"run_id", "name", "value"}, rows);
    rows.clear();
    for (size_t i = 0; i < run.vProblems.size(); ++i)
        rows.push_back({id, tagSqlValue::integer(int64_t(i)), tagSqlValue::bytes(run.vProblems[i])});
    insertRows("velkor_problems", {"run_id", "position", "line"}, rows);
    m_pDb->execute("INSERT INTO velkor_frames (run_id, data) VALUES ($1, $2)", {id, tagSqlValue::bytes(run.strFrames)});
}

// Finds the stored run that is the same as this one, the lowest id if several match. The query
// names run_key and trace_hash, so the schema must be 3 or later, as it is after opening for
// writing.
std::optional<CStore::tagStoredRun> CStore::storedRun(const tagStoreRun& identity)
{
    // Runs stored before runs had keys are known by their content: the log
    // with its trace, or the log alone. A trace stored alone has its own
    // hash as its key: it is the run of a log that comes with it, and a
    // trace whose log came with it is that run's.
    const tagSqlValue traceHash =
        identity.strTraceHash.empty() ? tagSqlValue() : tagSqlValue::text(identity.strTraceHash);
    // An empty trace hash goes as NULL, which equals nothing, so run_key = $4 then matches no run.
    // A NULL trace_hash marks a run without trace; a run_key equal to trace_hash marks one without
    // log. A run from before keys has NULL in both, so it counts as without trace but not as
    // without log.
    const std::vector<SqlRow> rows = m_pDb->query(
        "SELECT id, CASE WHEN trace_hash IS NULL THEN 1 ELSE 0 END, CASE WHEN run_key = trace_hash THEN 1 ELSE 0 END "
        "FROM velkor_runs WHERE run_key = $1 OR content_hash = $2 OR content_hash = $3 OR trace_hash = $1 OR "
        "run_key = $4 ORDER BY id LIMIT 1",
        {tagSqlValue::text(identity.strRunKey), tagSqlValue::text(identity.strContentHash),
         tagSqlValue::text(identity.strLogAloneHash), traceHash});
    if (rows.empty())
        return std::nullopt;
    return tagStoredRun{rows[0][0].nInteger, rows[0][1].nInteger != 0, rows[0][2].nInteger != 0};
}

// The search and the write share one writing transaction. A log stored alone has no trace_hash;
// when it comes again with its trace, traceCame holds, the measured rows are replaced and the
// result is Completed. After that, the log or the trace offered alone gives Known.
EStored CStore::add(const tagStoreRun& run)
{
    return inTransaction(true, [&] {
        const tagSqlValue traceHash = run.strTraceHash.empty() ? tagSqlValue() : tagSqlValue::text(run.strTraceHash);
        if (const std::optional<tagStoredRun> stored = storedRun(run))
        {
            const int64_t id = stored->nId;
            const bool traceCame = stored->bWithoutTrace && !run.strTraceHash.empty();
            // A run that brings a log has a key other than its trace's hash. traceCame and logCame
            // cannot both hold: a stored run with no trace_hash is not marked as without log.
            const bool logCame = stored->bWithoutLog && run.strRunKey != run.strTraceHash;
            if (!traceCame && !logCame)
                return EStored::Known;
            // What it lacked has come: what the run measured is read again
            // from both; its labels, system block and origin stay.
            for (const char* table : {"velkor_figures", "velkor_problems", "velkor_frames"})
                m_pDb->execute(std::string("DELETE FROM ") + table + " WHERE run_id = $1", {tagSqlValue::integer(id)});
            // The old figures, problems and frames had to go first, as insertRunRows writes under
            // the same primary keys. started_at, added_at and configuration are not touched, so
            // the run keeps its place in the order and its series key.
            m_pDb->execute("UPDATE velkor_runs SET content_hash = $1, run_key = $2, trace_hash = $3, source = $4, "
                           "frames = $5, unit_us = $6, interrupted = $7 WHERE id = $8",
                           {tagSqlValue::text(run.strContentHash), tagSqlValue::text(run.strRunKey), traceHash,
                            tagSqlValue::bytes(run.strSource), tagSqlValue::integer(int64_t(run.nFrames)),
                            tagSqlValue::integer(int64_t(run.nUnitUs)), tagSqlValue::integer(run.bInterrupted),
                            tagSqlValue::integer(id)});
            insertRunRows(tagSqlValue::integer(id), run, false);
            return traceCame ? EStored::Completed : EStored::CompletedByLog;
        }
        // An empty hash, experiment or arm, and a block of 0, are stored as NULL. A conflict on
        // content_hash or run_key inserts nothing and returns no id, where an error would end the
        // whole transaction.
        const std::vector<SqlRow> inserted = m_pDb->query(
            "INSERT INTO velkor_runs (content_hash, run_key, trace_hash, started_at, time_source, configuration, "
            "velkor_hash, experiment, arm, block, interrupted, source, frames, unit_us, added_at) VALUES ($1, $2, $3, "
            "$4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15) ON CONFLICT DO NOTHING RETURNING id",
            {tagSqlValue::text(run.strContentHash), tagSqlValue::text(run.strRunKey), traceHash,
             tagSqlValue::real(run.fStartedAt), tagSqlValue::text(run.strTimeSource),
             tagSqlValue::text(run.strConfiguration),
             run.strVelkorHash.empty() ? tagSqlValue() : tagSqlValue::text(run.strVelkorHash),
             run.strExperiment.empty() ? tagSqlValue() : tagSqlValue::text(run.strExperiment),
             run.strArm.empty() ? tagSqlValue() : tagSqlValue::text(run.strArm),
             run.nBlock ? tagSqlValue::integer(run.nBlock) : tagSqlValue(), tagSqlValue::integer(run.bInterrupted),
             tagSqlValue::bytes(run.strSource), tagSqlValue::integer(int64_t(run.nFrames)),
             tagSqlValue::integer(int64_t(run.nUnitUs)), tagSqlValue::real(m_fOpenedAt)});
        // Another writer may have stored it since it was looked for.
        if (inserted.empty())
            return EStored::Known;
        // RETURNING gave the new id, which both engines make themselves.
        insertRunRows(inserted[0][0], run, true);
        return EStored::Added;
    });
}

// The id under which add would find this run. It writes nothing and begins no transaction of its
// own.
std::optional<int64_t> CStore::idOf(const tagStoreRun& identity)
{
    const std::optional<tagStoredRun> stored = storedRun(identity);
    return stored ? std::optional<int64_t>(stored->nId) : std::nullopt;
}

std::set<std::string> CStore::underTest()
{
    std::set<std::string> names;
    // The table came with schema 3; in an older store opened for reading the answer is an empty
    // set.
    if (m_nSchemaVersion >= 3)
        for (const SqlRow& row : m_pDb->query("SELECT name FROM velkor_under_test"))
            names.insert(row[0].strBytes);
    return names;
}

void CStore::addUnderTest(const std::vector<std::string>& names)
{
    // A name already there is passed over, so repeating one changes nothing. If one insert fails,
    // none of the names is kept.
    inTransaction(true, [&] {
        for (const std::string& name : names)
            m_pDb->execute("INSERT INTO velkor_under_test (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
                           {tagSqlValue::bytes(name)});
        return true;
    });
}

bool CStore::accept(int64_t id, const std::string& note)
{
    // RETURNING gives a row just when one was inserted, so true means newly accepted. A run
    // accepted before keeps its first time and note, and the result is false.
    return inTransaction(true, [&] {
        return !m_pDb
                    ->query("INSERT INTO velkor_accepts (run_id, accepted_at, note) VALUES ($1, $2, $3) ON CONFLICT "
                            "(run_id) DO NOTHING RETURNING run_id",
                            {tagSqlValue::integer(id), tagSqlValue::real(nowSeconds()), tagSqlValue::bytes(note)})
                    .empty();
    });
}

void CStore::label(int64_t id, const std::vector<tagStoreEntry>& labels)
{
    // A label of the same name gets the new value, and of two in the list the later one stays. As
    // labels hide system entries, this can also change which runs a selection on that name finds.
    inTransaction(true, [&] {
        for (const tagStoreEntry& label : labels)
            m_pDb->execute("INSERT INTO velkor_labels (run_id, name, value) VALUES ($1, $2, $3) ON CONFLICT (run_id, "
                           "name) DO UPDATE SET value = excluded.value",
                           {tagSqlValue::integer(id), tagSqlValue::bytes(label.strName),
                            tagSqlValue::bytes(label.strValue)});
        return true;
    });
}

// Deletes the selected runs with their rows, and sweeps rows that have no run even when nothing is
// selected. A table with a foreign key to velkor_runs has to be in kRunTables, or that key would
// stop the delete of the runs.
tagRemoved CStore::remove(const tagRunSelection& selection)
{
    return inTransaction(true, [&] {
        tagRemoved removed;
        std::vector<tagSqlValue> parameters;
        // The runs chosen first: the selection looks at the rows that go.
        std::vector<tagSqlValue> ids;
        // parameters goes to query by reference, so the values that selectionSql appends are there
        // when the statement runs, whichever argument is worked out first. runs relies on the
        // same.
        for (const SqlRow& row : m_pDb->query("SELECT r.id FROM velkor_runs r WHERE 1 = 1" +
                                                  selectionSql(selection, parameters),
                                              parameters))
            ids.push_back(row[0]);
        removed.nRuns = ids.size();
        const size_t kIdsPerStatement = 500;
        auto removeRows = [&](const std::string& table, const char* column) {
            // 1200 ids go as 500, 500 and 200, which bounds the parameters of one statement.
            // Without ids no statement is made, so an empty IN list does not arise.
            for (size_t first = 0; first < ids.size(); first += kIdsPerStatement)
            {
                const std::vector<tagSqlValue> some(ids.begin() + long(first),
                                                    ids.begin() + long(std::min(ids.size(), first + kIdsPerStatement)));
                std::string list;
                for (size_t i = 1; i <= some.size(); ++i)
                    list += (i > 1 ? ", $" : "$") + std::to_string(i);
                m_pDb->execute("DELETE FROM " + table + " WHERE " + column + " IN (" + list + ")", some);
            }
        };
        for (const char* table : kRunTables)
        {
            removeRows(table, "run_id");
            // Rows whose run went some other way (by hand, with SQLite's
            // foreign keys off) go with them.
            const std::string orphans = std::string(" FROM ") + table +
                                        " WHERE NOT EXISTS (SELECT 1 FROM velkor_runs r WHERE r.id = run_id)";
            // Counted after the selected runs' rows have gone and while velkor_runs still holds
            // those runs, so the number covers just rows that had lost their run before. run_id in
            // the subquery is the outer table's, as velkor_runs has no such column.
            removed.nOrphanRows += count("SELECT count(*)" + orphans);
            m_pDb->execute("DELETE" + orphans);
        }
        // Last, because the other tables' foreign keys refer to these rows.
        removeRows("velkor_runs", "id");
        return removed;
    });
}

// Reads the figure's value for the selected complete runs, then attaches labels and versions, then
// counts what was left out. The queries share one transaction, since the counts are subtracted
// from each other and from the number of points.
tagRunPoints CStore::points(const tagPointQuery& query)
{
    return inTransaction(false, [&] {
        tagRunPoints points;
        std::vector<tagSqlValue> parameters = {tagSqlValue::text(query.strFigure)};
        tagRunSelection complete = query.stSelection;
        complete.bInterrupted = false;
        // The complete runs selected that have the ordering entry, and that
        // entry, their parameters added to `values`.
        auto matchingSql = [&](std::vector<tagSqlValue>& values, std::string& order) {
            // Called twice with different lists, so the numbers are made anew: after the figure at
            // $1 for the points, from $1 for the count. In the points' statement order stands both
            // in the select list and in the NOT NULL test, under the same numbers.
            std::string matching = selectionSql(complete, values);
            order = query.strOrder.empty() ? "''" : entrySql(query.strOrder, values);
            return query.strOrder.empty() ? matching : matching + " AND " + order + " IS NOT NULL";
        };
        std::string order;
        const std::string matching = matchingSql(parameters, order);
        std::string seriesBy;
        // These values are added after those of the conditions, though they stand earlier in the
        // SQL: a placeholder is bound by its number, not its place.
        for (const std::string& name : query.vSeriesBy)
            seriesBy += entrySql(name, parameters) + ", ";
        std::unordered_map<int64_t, size_t> index;
        // The select list fixes the indexes read below: 0 to 9 the run's own columns and the
        // figure, 10 the order, from 11 one for each series name, then the accepted flag, at 13
        // for two names. The join gives one row for a run, as (run_id, name) is the figures'
        // primary key, and drops runs without the figure. content_hash is unique, so it settles
        // equal times.
        m_pDb->forEachRow(
            "SELECT r.id, r.started_at, f.value, r.block, r.source, r.time_source, r.configuration, r.velkor_hash, "
            "r.experiment, r.arm, " + order + ", " + seriesBy +
                (m_nSchemaVersion >= 3 ? "CASE WHEN EXISTS (SELECT 1 FROM velkor_accepts a WHERE a.run_id = r.id) THEN 1 ELSE 0 END"
                                       : "0") +
                " FROM velkor_runs r JOIN velkor_figures f ON f.run_id = r.id AND "
            "f.name = $1 WHERE 1 = 1" + matching +
                (query.bByStartTime || m_nSchemaVersion < kSeriesKeySchema
                     ? " ORDER BY r.started_at, r.content_hash"
                     : " ORDER BY r.added_at, r.started_at, r.content_hash"),
            parameters, [&](const SqlRow& row) {
                tagRunPoint point;
                point.nId = row[0].nInteger;
                point.fStartedAt = row[1].fReal;
                point.fValue = row[2].fReal;
                point.nBlock = row[3].nInteger;
                point.strSource = row[4].strBytes;
                point.pTimeSource = points.stText(row[5].strBytes);
                point.pConfiguration = points.stText(row[6].strBytes);
                point.pVelkorHash = points.stText(row[7].strBytes);
                point.pExperiment = points.stText(row[8].strBytes);
                point.pArm = points.stText(row[9].strBytes);
                point.pOrder = points.stText(row[10].strBytes);
                std::string key;
                // A missing entry counts as "-", and the byte 0x1f stands between values, so "a",
                // "bc" and "ab", "c" give different keys. Without series names the key is empty
                // and the points share it.
                for (size_t name = 0; name < query.vSeriesBy.size(); ++name)
                    key += (name ? "\x1f" : "") + (row[11 + name].isNull() ? std::string("-") : row[11 + name].strBytes);
                point.pSeriesKey = points.stText(key);
                point.bAccepted = row[11 + query.vSeriesBy.size()].nInteger != 0;
                // An empty list to begin with, as entriesOf does not reach a run that has no rows
                // in its query.
                point.pLabels = point.pVersions = points.stEntries({});
                // The index holds a position, not a pointer, since vPoints may move its elements
                // as it grows.
                index[point.nId] = points.vPoints.size();
                points.vPoints.push_back(std::move(point));
            });
        // Entries by run, each run's in one piece: labels by name, versions in the block's order.
        auto entriesOf = [&](const std::string& sql, bool (*kept)(const std::string&),
                             const std::vector<tagStoreEntry>* tagRunPoint::*member) {
            // Rows come ordered by run_id, so a new id means the entries of the run before are
            // complete; the last run has no id after it and needs the flush at the end. The rows
            // cover the whole store, and flush drops those of runs that are not in index. -1
            // matches no run, so the flush at the first row attaches nothing.
            int64_t run = -1;
            std::vector<tagStoreEntry> entries;
            auto flush = [&] {
                const auto found = index.find(run);
                if (found != index.end())
                    points.vPoints[found->second].*member = points.stEntries(std::move(entries));
                entries.clear();
            };
            m_pDb->forEachRow(sql, {}, [&](const SqlRow& row) {
                if (row[0].nInteger != run)
                    flush();
                run = row[0].nInteger;
                if (kept(row[1].strBytes))
                    entries.push_back({row[1].strBytes, row[2].strBytes});
            });
            flush();
        };
        entriesOf("SELECT run_id, name, value FROM velkor_labels ORDER BY run_id, name",
                  [](const std::string&) { return true; }, &tagRunPoint::pLabels);
        std::string versions;
        // These names go into the SQL as quoted literals, because they come from g_strSystemNames
        // and not from a caller.
        for (int name = 0; name < kSystemNameCount; ++name)
            if (shownVersion(g_strSystemNames[name]))
                versions += std::string(versions.empty() ? "'" : ", '") + g_strSystemNames[name] + "'";
        entriesOf("SELECT run_id, name, value FROM velkor_system WHERE name IN (" + versions +
                      ") ORDER BY run_id, position",
                  shownVersion, &tagRunPoint::pVersions);

        std::vector<tagSqlValue> counted;
        const std::string matched = matchingSql(counted, order);
        const size_t all = count("SELECT count(*) FROM velkor_runs");
        points.nInterrupted = count("SELECT count(*) FROM velkor_runs WHERE interrupted <> 0");
        const size_t selected = count("SELECT count(*) FROM velkor_runs r WHERE 1 = 1" + matched, counted);
        // A stored run is either interrupted, unmatched or selected, because selected asks for
        // interrupted = 0. With 10 runs, 2 interrupted and 5 selected, 3 are unmatched; 4 points
        // then leave 1 without the figure.
        points.nUnmatched = all - points.nInterrupted - selected;
        points.nWithoutFigure = selected - points.vPoints.size();
        // Figures that the join could not show because their run is gone; remove sweeps such rows.
        points.nOrphanFigures = count("SELECT count(*) FROM velkor_figures f WHERE f.name = $1 AND NOT EXISTS "
                                      "(SELECT 1 FROM velkor_runs r WHERE r.id = f.run_id)",
                                      {tagSqlValue::text(query.strFigure)});
        return points;
    });
}

// LIMIT 1 lets the engine stop at the first run instead of counting them.
bool CStore::empty()
{
    return m_pDb->query("SELECT 1 FROM velkor_runs LIMIT 1").empty();
}

std::optional<double> CStore::latestStart()
{
    // On a store without runs max gives a single NULL, which becomes nullopt and not a time of 0.
    const std::vector<SqlRow> rows = m_pDb->query("SELECT max(started_at) FROM velkor_runs");
    if (rows.empty() || rows[0][0].isNull())
        return std::nullopt;
    return rows[0][0].fReal;
}

// Values from labels and system blocks together, sorted and without repeats thanks to the set.
// Unlike entrySql, this also lists a system value that a label of the same name hides. The name is
// bound as bytes for labels and as text for the system block, to match each column's type.
std::vector<std::string> CStore::entryValues(const std::string& name)
{
    std::set<std::string> values;
    for (const SqlRow& row :
         m_pDb->query("SELECT DISTINCT value FROM velkor_labels WHERE name = $1", {tagSqlValue::bytes(name)}))
        values.insert(row[0].strBytes);
    for (const SqlRow& row :
         m_pDb->query("SELECT DISTINCT value FROM velkor_system WHERE name = $1", {tagSqlValue::text(name)}))
        values.insert(row[0].strBytes);
    return {values.begin(), values.end()};
}

// A name used both as a label and in a system block appears once.
std::vector<std::string> CStore::entryNames()
{
    std::set<std::string> names;
    for (const char* sql : {"SELECT DISTINCT name FROM velkor_labels", "SELECT DISTINCT name FROM velkor_system"})
        for (const SqlRow& row : m_pDb->query(sql))
            names.insert(row[0].strBytes);
    return {names.begin(), names.end()};
}

// Asks about the whole store, so a figure that just an interrupted run has counts too.
bool CStore::hasFigure(const std::string& figure)
{
    return !m_pDb->query("SELECT 1 FROM velkor_figures WHERE name = $1 LIMIT 1", {tagSqlValue::text(figure)}).empty();
}

// Fills just the fields that the statement selects. The rest of a run is asked for by its nId
// through system, figures and frames, so a long list does not load the packed frames. Interrupted
// runs are included when the selection lets them in, and equal start times are ordered by
// content_hash.
std::vector<tagStoreRun> CStore::runs(const tagRunSelection& selection)
{
    return inTransaction(false, [&] {
        std::vector<tagSqlValue> parameters;
        std::vector<tagStoreRun> runs;
        for (const SqlRow& row :
             m_pDb->query("SELECT r.id, r.started_at, r.source, r.unit_us, r.frames, r.configuration, r.experiment, "
                         "r.block FROM velkor_runs r "
                          "WHERE 1 = 1" + selectionSql(selection, parameters) + " ORDER BY r.started_at, r.content_hash",
                          parameters))
        {
            tagStoreRun run;
            run.nId = row[0].nInteger;
            run.fStartedAt = row[1].fReal;
            run.strSource = row[2].strBytes;
            run.nUnitUs = U64(row[3].nInteger);
            run.nFrames = U64(row[4].nInteger);
            run.strConfiguration = row[5].strBytes;
            run.strExperiment = row[6].strBytes;
            run.nBlock = row[7].nInteger;
            runs.push_back(std::move(run));
        }
        return runs;
    });
}

// The result is empty for an unknown id as well as for a run without entries.
std::vector<tagSystemValue> CStore::system(int64_t id)
{
    std::vector<tagSystemValue> system;
    for (const SqlRow& row : m_pDb->query("SELECT name, value FROM velkor_system WHERE run_id = $1 ORDER BY position",
                                          {tagSqlValue::integer(id)}))
        system.push_back({row[0].strBytes, row[1].strBytes});
    return system;
}

// A name the run lacks is absent from the result, and the statement sets no order, so a caller has
// to match figures by name and not by position.
std::vector<tagStoreFigure> CStore::figures(int64_t id, const std::vector<std::string>& names)
{
    std::vector<tagSqlValue> parameters = {tagSqlValue::integer(id)};
    std::string sql = "SELECT name, value FROM velkor_figures WHERE run_id = $1 AND name IN (";
    for (const std::string& name : names)
    {
        parameters.push_back(tagSqlValue::text(name));
        // $1 is the run, so the first name is $2 and a comma comes from the third parameter on:
        // two names give "$2, $3".
        sql += (parameters.size() > 2 ? ", $" : "$") + std::to_string(parameters.size());
    }
    std::vector<tagStoreFigure> figures;
    for (const SqlRow& row : m_pDb->query(sql + ")", parameters))
        figures.push_back({row[0].strBytes, row[1].fReal});
    return figures;
}

// Gives the packed bytes as they were stored, for unpackFrames to read. add writes a frames row
// for each run, even one with empty data, so a missing row is an error and not an empty result.
std::string CStore::frames(int64_t id)
{
    const std::vector<SqlRow> rows =
        m_pDb->query("SELECT data FROM velkor_frames WHERE run_id = $1", {tagSqlValue::integer(id)});
    if (rows.empty())
        throw CStoreError("store " + locationText(m_strLocation) + " has no frames of run " + std::to_string(id));
    return rows[0][0].strBytes;
}

} // namespace velkor
