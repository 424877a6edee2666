#include "store/database/Database.h"

#include "report/reading/DisplayText.h"
#include "store/database/Location.h"

#include <filesystem>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/stat.h>

namespace velkor
{

namespace
{
const char kSqliteMagic[] = "SQLite format 3";

// The process that holds a store's write lock, as " (process N: COMMAND)";
// empty where the system does not tell. A store with a write-ahead log is
// locked at a byte of its -shm file, one with a rollback journal at its
// RESERVED byte. The kernel's list of locks is read, not the files: closing
// any descriptor of a file would drop every lock this process holds on it,
// SQLite's own among them.
std::string lockHolder(const std::string& path)
{
    const std::pair<std::string, unsigned long long> places[] = {{path + "-shm", 120}, {path, 0x40000001}};
    std::ifstream list("/proc/locks");
    std::vector<std::string> locks;
    for (std::string line; std::getline(list, line);)
        locks.push_back(line);
    for (const auto& [file, byte] : places)
    {
        struct stat status;
        if (stat(file.c_str(), &status) != 0)
            continue;
        for (const std::string& line : locks)
        {
            // "1: POSIX  ADVISORY  WRITE 2684 00:2b:5678 120 120"
            std::istringstream fields(line);
            std::string number, kind, advisory, access, device, start, end;
            long pid = 0;
            fields >> number >> kind >> advisory >> access >> pid >> device >> start >> end;
            const size_t inode = device.rfind(':');
            if (access != "WRITE" || pid <= 0 || inode == std::string::npos ||
                device.substr(inode + 1) != std::to_string(status.st_ino) ||
                std::strtoull(start.c_str(), nullptr, 10) > byte ||
                (end != "EOF" && std::strtoull(end.c_str(), nullptr, 10) < byte))
                continue;
            std::ifstream commandLine("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
            std::string command((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
            std::replace(command.begin(), command.end(), '\0', ' ');
            while (!command.empty() && command.back() == ' ')
                command.pop_back();
            const size_t kLongest = 80;
            if (command.size() > kLongest)
                command = command.substr(0, kLongest) + "...";
            return " (process " + std::to_string(pid) + (command.empty() ? "" : ": " + displayText(command)) + ")";
        }
    }
    return "";
}

class CSqliteDatabase : public CDatabase
{
public:
    CSqliteDatabase(const std::string& path, EAccess access, double waitSeconds) : m_strPath(path)
    {
        struct stat status;
        const bool exists = stat(path.c_str(), &status) == 0;
        if (!exists && access == EAccess::Read)
            throw CStoreError("store " + displayText(path) + " does not exist");
        // A store is made where it is named, but never its folder: a
        // mistyped folder would hide the runs in a new one.
        if (const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            !exists && !folder.empty() && !std::filesystem::is_directory(folder))
            throw CStoreError("store " + displayText(path) + " cannot be made: its folder " +
                              displayText(folder.string()) + " does not exist; make it, or name another store");
        // An empty file holds nothing to lose: it may be a store another
        // writer has just made and not yet written.
        if (exists && !(S_ISREG(status.st_mode) && status.st_size == 0))
            checkIsSqlite(status);
        // Reading opens for writing where the file allows it: a writer that
        // failed midway (a full disk) leaves a journal that the next
        // opener must roll back before anything can be read.
        const int flags = access == EAccess::Read ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        if (sqlite3_open_v2(path.c_str(), &m_pDb, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        {
            const std::string reason = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
            sqlite3_close(m_pDb);
            throw CStoreError("store " + displayText(path) + " cannot be opened: " + reason);
        }
        sqlite3_extended_result_codes(m_pDb, 1);
        // A row cannot outlive its run, however the store is written to.
        sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
        m_fWaitSeconds = waitSeconds;
        sqlite3_busy_handler(m_pDb, waitForLock, this);
    }
    ~CSqliteDatabase() override { sqlite3_close(m_pDb); }

    EDialect dialect() const override { return EDialect::Sqlite; }

    void forEachRow(const std::string& sql, const std::vector<tagSqlValue>& parameters,
                    const RowVisitor& visit) override
    {
        std::string text = sql;
        for (char& c : text)
            if (c == '$')
                c = '?';
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_pDb, text.c_str(), int(text.size()), &statement, nullptr) != SQLITE_OK)
            fail(sqlite3_errcode(m_pDb));
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
        for (size_t i = 0; i < parameters.size(); ++i)
            bind(statement, int(i + 1), parameters[i]);
        SqlRow row;
        for (;;)
        {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW)
                fail(step);
            row.clear();
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                row.push_back(cell(statement, column));
            visit(row);
        }
    }

    void begin(bool writes) override { execute(writes ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void commit() override { execute("COMMIT"); }
    void rollback() override
    {
        if (!sqlite3_get_autocommit(m_pDb))
            sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    void checkIsSqlite(const struct stat& status) const
    {
        if (!S_ISREG(status.st_mode))
            throw CNotAStoreError(displayText(m_strPath) + " is not a velkor store: it is not a regular file");
        char head[sizeof kSqliteMagic] = {};
        std::ifstream file(m_strPath, std::ios::binary);
        if (!file)
            throw CStoreError("store " + displayText(m_strPath) + " cannot be read: " + strerror(errno));
        file.read(head, sizeof head);
        if (file.gcount() != sizeof head || memcmp(head, kSqliteMagic, sizeof head) != 0)
            throw CNotAStoreError(displayText(m_strPath) + " is not a velkor store: it is not an SQLite database");
    }

    static void bind(sqlite3_stmt* statement, int index, const tagSqlValue& value)
    {
        switch (value.eKind)
        {
        case tagSqlValue::Null: sqlite3_bind_null(statement, index); break;
        case tagSqlValue::Integer: sqlite3_bind_int64(statement, index, value.nInteger); break;
        case tagSqlValue::Real: sqlite3_bind_double(statement, index, value.fReal); break;
        case tagSqlValue::Text:
            sqlite3_bind_text(statement, index, value.strBytes.data(), int(value.strBytes.size()), SQLITE_STATIC);
            break;
        case tagSqlValue::Bytes:
            sqlite3_bind_blob(statement, index, value.strBytes.data(), int(value.strBytes.size()), SQLITE_STATIC);
            break;
        }
    }

    static tagSqlValue cell(sqlite3_stmt* statement, int column)
    {
        switch (sqlite3_column_type(statement, column))
        {
        case SQLITE_INTEGER: return tagSqlValue::integer(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT: return tagSqlValue::real(sqlite3_column_double(statement, column));
        case SQLITE_TEXT:
        {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return tagSqlValue::text(std::string(text, size_t(sqlite3_column_bytes(statement, column))));
        }
        case SQLITE_BLOB:
        {
            const char* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
            const int size = sqlite3_column_bytes(statement, column);
            return tagSqlValue::bytes(size ? std::string(data, size_t(size)) : std::string());
        }
        default: return {};
        }
    }

    // Another writer holds the store: waited for, up to the time allowed,
    // and said once, so that a store add that seems to hang says why.
    static int waitForLock(void* self, int attempt)
    {
        auto* database = static_cast<CSqliteDatabase*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (attempt == 0)
        {
            database->m_stWaitStart = now;
            database->m_strHolder = lockHolder(database->m_strPath);
            if (database->m_fWaitSeconds > 0)
                fprintf(stderr, "%s: store %s is locked by another writer%s; waiting up to %ld s\n",
                        program_invocation_short_name, displayText(database->m_strPath).c_str(),
                        database->m_strHolder.c_str(), std::lround(database->m_fWaitSeconds));
        }
        const double waited = std::chrono::duration<double>(now - database->m_stWaitStart).count();
        if (waited >= database->m_fWaitSeconds)
            return 0;
        // Short naps first, as a lock is often held for moments only.
        const double nap = std::min({0.001 * double(1 << std::min(attempt, 7)), 0.1, database->m_fWaitSeconds - waited});
        std::this_thread::sleep_for(std::chrono::duration<double>(nap));
        return 1;
    }

    [[noreturn]] void fail(int code) const
    {
        const std::string where = "store " + displayText(m_strPath);
        if ((code & 0xff) == SQLITE_BUSY)
            throw CStoreError(where + " is locked by another writer" + m_strHolder + "; waited " +
                              std::to_string(int(std::lround(m_fWaitSeconds))) + " s");
        if ((code & 0xff) == SQLITE_NOTADB)
            throw CNotAStoreError(displayText(m_strPath) + " is not a velkor store: " + sqlite3_errstr(code));
        std::string reason = sqlite3_errmsg(m_pDb);
        // Only the file's own failures carry the system's reason.
        const int primary = code & 0xff, error = sqlite3_system_errno(m_pDb);
        if (error && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN))
            reason += std::string(" (") + strerror(error) + ")";
        throw CStoreError(where + ": " + reason);
    }

    std::string m_strPath;
    std::string m_strHolder; // " (process N: COMMAND)" of the last lock waited for, where the system tells
    sqlite3* m_pDb = nullptr;
    double m_fWaitSeconds = 0;
    std::chrono::steady_clock::time_point m_stWaitStart;
};

// PostgreSQL's type numbers, from its catalogue; stable across versions.
enum EPostgresType : Oid
{
    kPgBytea = 17,
    kPgInt8 = 20,
    kPgInt2 = 21,
    kPgInt4 = 23,
    kPgText = 25,
    kPgFloat4 = 700,
    kPgFloat8 = 701,
};

// How long a server may stay silent while a statement is under way beyond
// the time it may wait for a lock: a server that stopped (frozen, a link
// gone without a word) ends the call then, instead of holding it for ever.
const double kSilentServerSeconds = 15;

class CPostgresDatabase : public CDatabase
{
public:
    CPostgresDatabase(const std::string& url, double waitSeconds)
        : m_strUrl(url), m_strWhere("store " + locationText(url)), m_fSilenceSeconds(waitSeconds + kSilentServerSeconds)
    {
        const std::string problem = urlProblem(url);
        if (!problem.empty())
            throw CNotAStoreError("the store's URL cannot be used: " + problem);
        // The URL's own connect_timeout, when it has one, wins over ours.
        // Keepalives find a TCP peer gone silent; the polled waits below find
        // one on any socket.
        const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "dbname", "application_name", nullptr};
        const char* values[] = {"10", "1", "10", "5", "3", url.c_str(), "velkor-store", nullptr};
        m_pConnection = PQconnectdbParams(keys, values, 1);
        if (!m_pConnection || PQstatus(m_pConnection) != CONNECTION_OK)
        {
            const std::string reason = m_pConnection ? firstLine(PQerrorMessage(m_pConnection)) : "out of memory";
            PQfinish(m_pConnection);
            throw CStoreError(m_strWhere + " cannot be reached: " + withoutPasswords(reason, url));
        }
        PQsetNoticeProcessor(m_pConnection, [](void*, const char*) {}, nullptr);
        // Nothing that waits on the server blocks: every wait is polled, with a limit.
        PQsetnonblocking(m_pConnection, 1);
        execute("SET lock_timeout = " + std::to_string(long(std::lround(waitSeconds * 1000))));
        execute("SET client_min_messages = warning");
    }
    ~CPostgresDatabase() override { PQfinish(m_pConnection); }

    EDialect dialect() const override { return EDialect::Postgres; }

    void forEachRow(const std::string& sql, const std::vector<tagSqlValue>& parameters,
                    const RowVisitor& visit) override
    {
        std::vector<Oid> types;
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const tagSqlValue& value = parameters[i];
            char number[32];
            switch (value.eKind)
            {
            case tagSqlValue::Null: types.push_back(0); break;
            case tagSqlValue::Integer:
                types.push_back(kPgInt8);
                texts[i] = std::to_string(value.nInteger);
                break;
            case tagSqlValue::Real:
                types.push_back(kPgFloat8);
                snprintf(number, sizeof number, "%.17g", value.fReal);
                texts[i] = number;
                break;
            case tagSqlValue::Text: types.push_back(kPgText); break;
            case tagSqlValue::Bytes: types.push_back(kPgBytea); break;
            }
            const bool raw = value.eKind == tagSqlValue::Text || value.eKind == tagSqlValue::Bytes;
            values.push_back(value.isNull() ? nullptr : raw ? value.strBytes.data() : texts[i].c_str());
            lengths.push_back(raw ? int(value.strBytes.size()) : 0);
            formats.push_back(value.eKind == tagSqlValue::Bytes ? 1 : 0);
        }
        if (!PQsendQueryParams(m_pConnection, sql.c_str(), int(parameters.size()), types.data(), values.data(),
                               lengths.data(), formats.data(), 0))
            fail(nullptr);
        // One row at a time; every result is taken, whatever happens to one,
        // so that the connection is ready for the next statement.
        PQsetSingleRowMode(m_pConnection);
        sendWhole();
        std::unique_ptr<PGresult, void (*)(PGresult*)> failed(nullptr, PQclear);
        std::exception_ptr thrown;
        SqlRow row;
        while (PGresult* result = (awaitResult(), PQgetResult(m_pConnection)))
        {
            std::unique_ptr<PGresult, void (*)(PGresult*)> owner(result, PQclear);
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_SINGLE_TUPLE && !failed && !thrown)
            {
                row.clear();
                for (int column = 0; column < PQnfields(result); ++column)
                    row.push_back(cell(result, 0, column));
                try
                {
                    visit(row);
                }
                catch (...)
                {
                    thrown = std::current_exception();
                }
            }
            else if (status != PGRES_SINGLE_TUPLE && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
                     !failed)
                failed = std::move(owner);
        }
        if (failed)
            fail(failed.get());
        if (thrown)
            std::rethrow_exception(thrown);
    }

    void begin(bool) override { execute("BEGIN"); }
    void commit() override { execute("COMMIT"); }
    void rollback() override
    {
        // A connection that was lost or gave up on its server has nothing to
        // roll back: the server does that when the connection ends. Called
        // while a failure unwinds, it throws nothing of its own.
        const PGTransactionStatusType status = PQtransactionStatus(m_pConnection);
        if (PQstatus(m_pConnection) != CONNECTION_OK || m_bSilent ||
            (status != PQTRANS_INTRANS && status != PQTRANS_INERROR))
            return;
        try
        {
            execute("ROLLBACK");
        }
        catch (const CStoreError&)
        {
        }
    }

private:
    // Waits until the socket is ready for `events`, at most the silence allowed.
    void await(short events)
    {
        pollfd socket = {PQsocket(m_pConnection), events, 0};
        int ready;
        do
            ready = poll(&socket, 1, int(m_fSilenceSeconds * 1000));
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
        {
            m_bSilent = true;
            throw CStoreError(m_strWhere + " did not answer for " + std::to_string(std::lround(m_fSilenceSeconds)) +
                              " s: given up");
        }
    }

    // What the statement still has to send, sent.
    void sendWhole()
    {
        for (int left; (left = PQflush(m_pConnection)) != 0;)
        {
            if (left < 0)
                fail(nullptr);
            await(POLLOUT | POLLIN);
            if (!PQconsumeInput(m_pConnection))
                fail(nullptr);
        }
    }

    // Until a result can be taken without waiting.
    void awaitResult()
    {
        while (PQisBusy(m_pConnection))
        {
            await(POLLIN);
            if (!PQconsumeInput(m_pConnection))
                fail(nullptr);
        }
    }

    static std::string firstLine(const char* message)
    {
        std::string text = message ? message : "";
        text = text.substr(0, text.find('\n'));
        return text.empty() ? "no reason given" : text;
    }

    [[noreturn]] void fail(const PGresult* result) const
    {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        // 55P03: lock_not_available, after lock_timeout.
        if (state && strcmp(state, "55P03") == 0)
            throw CStoreError(m_strWhere + " is locked by another writer; gave up waiting");
        const bool lost = PQstatus(m_pConnection) != CONNECTION_OK;
        throw CStoreError(m_strWhere + (lost ? " was lost: " : ": ") +
                          withoutPasswords(firstLine(result ? PQresultErrorMessage(result)
                                                            : PQerrorMessage(m_pConnection)),
                                           m_strUrl));
    }

    static tagSqlValue cell(const PGresult* result, int row, int column)
    {
        if (PQgetisnull(result, row, column))
            return {};
        const char* text = PQgetvalue(result, row, column);
        switch (PQftype(result, column))
        {
        case kPgInt2:
        case kPgInt4:
        case kPgInt8: return tagSqlValue::integer(strtoll(text, nullptr, 10));
        case kPgFloat4:
        case kPgFloat8: return tagSqlValue::real(strtod(text, nullptr));
        case kPgBytea:
        {
            size_t size = 0;
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            if (!bytes)
                throw std::bad_alloc();
            tagSqlValue value = tagSqlValue::bytes(std::string(reinterpret_cast<char*>(bytes), size));
            PQfreemem(bytes);
            return value;
        }
        default: return tagSqlValue::text(std::string(text, size_t(PQgetlength(result, row, column))));
        }
    }

    std::string m_strUrl, m_strWhere;
    double m_fSilenceSeconds;
    bool m_bSilent = false; // given up on a server that did not answer
    PGconn* m_pConnection = nullptr;
};
}

std::unique_ptr<CDatabase> openDatabase(const std::string& location, EAccess access, double waitSeconds)
{
    if (isServerLocation(location))
        return std::make_unique<CPostgresDatabase>(location, waitSeconds);
    return std::make_unique<CSqliteDatabase>(location, access, waitSeconds);
}

} // namespace velkor
