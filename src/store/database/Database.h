#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkor
{

// One SQL connection, to an SQLite file or a PostgreSQL server, behind the
// little the store needs: statements with parameters written $1, $2, ...,
// rows of typed values, and transactions. The store's SQL is the part both
// engines share, so one schema and one code path serve both.

struct tagSqlValue
{
    enum EKind
    {
        Null,
        Integer,
        Real,
        Text,  // our own names: UTF-8
        Bytes, // anything from outside: system values, labels, paths
    } eKind = Null;
    int64_t nInteger = 0;
    double fReal = 0;
    std::string strBytes; // of Text and Bytes

    static tagSqlValue integer(int64_t value) { return {Integer, value, 0, {}}; }
    static tagSqlValue real(double value) { return {Real, 0, value, {}}; }
    static tagSqlValue text(std::string value) { return {Text, 0, 0, std::move(value)}; }
    static tagSqlValue bytes(std::string value) { return {Bytes, 0, 0, std::move(value)}; }
    bool isNull() const { return eKind == Null; }
};

typedef std::vector<tagSqlValue> SqlRow;

// A failure of the store, with the engine's reason.
class CStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The store's file or server is not a store this tool may use: exit status 2.
class CNotAStoreError : public CStoreError
{
public:
    using CStoreError::CStoreError;
};

enum class EDialect
{
    Sqlite,
    Postgres,
};

class CDatabase
{
public:
    virtual ~CDatabase() = default;
    virtual EDialect dialect() const = 0;
    // Each row as the engine hands it over, none kept: history reads every
    // run's labels in rows that would take far more memory held at once.
    typedef std::function<void(const SqlRow&)> RowVisitor;
    virtual void forEachRow(const std::string& sql, const std::vector<tagSqlValue>& parameters,
                            const RowVisitor& visit) = 0;
    std::vector<SqlRow> query(const std::string& sql, const std::vector<tagSqlValue>& parameters = {})
    {
        std::vector<SqlRow> rows;
        forEachRow(sql, parameters, [&](const SqlRow& row) { rows.push_back(row); });
        return rows;
    }
    void execute(const std::string& sql, const std::vector<tagSqlValue>& parameters = {}) { query(sql, parameters); }
    // A transaction that writes takes the store's write lock at once, so
    // that two writers wait for each other instead of failing midway.
    virtual void begin(bool writes) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

enum class EAccess
{
    Read,
    Write, // an SQLite file is made when missing
};

// The store that `location` names: a postgresql:// (or postgres://) URL, or
// an SQLite file. `waitSeconds` bounds the wait for another writer's lock.
// Throws CStoreError, or CNotAStoreError for a file that is not SQLite.
std::unique_ptr<CDatabase> openDatabase(const std::string& location, EAccess access, double waitSeconds);

} // namespace velkor
