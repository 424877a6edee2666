// The results store on a real SQLite file and a real PostgreSQL server:
// what a run keeps, what a second add does, stores that must be refused or
// cannot be written, a writer killed midway, a lock held, writers at once.
#include "ChildProcess.h"
#include "ReportRun.h"
#include "StoreFixtures.h"
#include "SyntheticLogs.h"
#include "TempDir.h"
#include "report/results/RunFigures.h"
#include "store/records/RunRecord.h"
#include "store/database/FramePacking.h"
#include "store/database/Store.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fstream>

#include <functional>
#include <nlohmann/json.hpp>
#include <sqlite3.h>


#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace velkor;

// One real run (log and trace) added twice: kept once, every figure the same
// as velkor-report's own JSON, and the frames give every figure again.
TEST(Store, ARunIsKeptOnceWithItsFiguresAndFrames)
{
    TempDir dir;
    const std::string log = std::string(VELKOR_REPORT_FIXTURES) + "/llvmpipe-40s.log";
    const std::string label = std::string("driver=mesa \x01\xff") + "\n23";
    const ReportResult first = runStore(dir, {"add", "--store", "s.sqlite", log, "--label", label,
                                               "--label", "board=vm", "--executable", VELKOR_BINARY});
    ASSERT_EQ(first.status, 0) << first.error;
    EXPECT_TRUE(hasLine(first, "store s.sqlite: 1 added, 0 already stored"));
    const ReportResult second = runStore(dir, {"add", "--store", "s.sqlite", log});
    EXPECT_EQ(second.status, 0) << second.error;
    EXPECT_TRUE(hasLine(second, "store s.sqlite: 0 added, 1 already stored"));

    // The log is kept with the trace beside it: one run.
    const std::string trace = std::string(VELKOR_REPORT_FIXTURES) + "/llvmpipe-40s.trace.csv";
    ASSERT_EQ(runReport(dir, {log, "--trace", trace, "--json", "run.json"}).status, 0);
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("run.json")));
    CStore store(dir.file("s.sqlite"), EAccess::Read, 1);
    const tagRunPoints points = store.points({"phases.render.p99", {}, "", false, {}});
    ASSERT_EQ(points.vPoints.size(), 1u);
    const tagRunPoint& point = points.vPoints[0];
    EXPECT_EQ(point.fValue, json["phases"]["render"]["p99"].get<double>());
    ASSERT_EQ(point.pLabels->size(), 2u);
    EXPECT_EQ((*point.pLabels)[1].strName + "=" + (*point.pLabels)[1].strValue, label) << "any bytes, kept as they are";
    EXPECT_EQ(point.pVelkorHash->size(), 64u);
    EXPECT_EQ(*point.pTimeSource, g_strTimeFromFile) << "an older log without run.start";
    EXPECT_EQ(store.system(point.nId).size(), json["system"].size());
    const std::vector<tagStoreRun> runs = store.runs({});
    ASSERT_EQ(runs.size(), 1u);
    const tagStoreRun& run = runs[0];

    // Replaying the stored frames gives every stored figure again, bit for bit.
    const std::vector<tagFrame> frames = unpackFrames(store.frames(run.nId));
    ASSERT_EQ(frames.size(), run.nFrames);
    CRunAnalysis replayed(defaultWarmUp());
    for (size_t i = 0; i < frames.size(); ++i)
        replayed.replay(frames[i], i + 1, run.nUnitUs);
    for (const char* figure : {"average_fps", "phases.tot.median", "phases.swap.mean", "phases.tot.stddev",
                                      "fps_mean_of_slowest_1_percent", "stutter.frames", "frames", "skipped"})
    {
        const tagRunPoints stored = store.points({figure, {}, "", false, {}});
        ASSERT_EQ(stored.vPoints.size(), 1u) << figure;
        const tagRunResult result = replayed.result("replayed");
        bool found = false;
        for (const tagRunFigure& again : runFigures(result))
            if (again.strKey == figure)
            {
                EXPECT_EQ(again.fValue, stored.vPoints[0].fValue) << figure;
                found = true;
            }
        EXPECT_TRUE(found) << figure;
    }

    // The label's bytes are shown safely: each that is not text as U+FFFD.
    const ReportResult history = runStore(dir, {"history", "--store", "s.sqlite", "--json", "h.json"});
    EXPECT_EQ(history.status, 0) << history.error;
    const std::string replaced = "\xEF\xBF\xBD";
    const std::string shown = "mesa " + replaced + replaced + replaced + "23";
    EXPECT_NE(history.lines.at(2).find("driver=" + shown + " ["), std::string::npos) << history.lines.at(2);
    EXPECT_EQ(nlohmann::json::parse(readText(dir.file("h.json")))["series"][0]["labels"]["driver"], shown);
}

// Files that are not stores, and a store newer than this velkor-report: exit
// 2, the reason, and the file as it was.
TEST(Store, WhatIsNotAStoreIsRefusedAndLeftUntouched)
{
    TempDir dir;
    writeText(dir.file("run.log"), hostLog(30, 100, "a", minute(0)));
    writeText(dir.file("notes.txt"), "not a database\n");
    {
        sqlite3* db = nullptr;
        sqlite3_open(dir.file("other.sqlite").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE accounts (id INTEGER); INSERT INTO accounts VALUES (1);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    ASSERT_EQ(runStore(dir, {"add", "--store", "newer.sqlite", "run.log"}).status, 0);
    {
        sqlite3* db = nullptr;
        sqlite3_open(dir.file("newer.sqlite").c_str(), &db);
        sqlite3_exec(db, "UPDATE velkor_schema SET version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::filesystem::create_directory(dir.file("folder"));
    const struct
    {
        const char* store;
        const char* reason;
    } cases[] = {
        {"notes.txt", "velkor-store: notes.txt is not a velkor store: it is not an SQLite database"},
        {"other.sqlite", "velkor-store: other.sqlite is not a velkor store: it is an SQLite database of other tables"},
        {"newer.sqlite", "velkor-store: store newer.sqlite is of schema 99, newer than this velkor-store knows (up "
                         "to 4); use a newer velkor-store"},
        {"folder", "velkor-store: folder is not a velkor store: it is not a regular file"},
    };
    for (const auto& c : cases)
    {
        const std::string before = std::filesystem::is_directory(dir.file(c.store)) ? "" : readText(dir.file(c.store));
        for (const std::vector<std::string>& args : {std::vector<std::string>{"add", "run.log"},
                                                     std::vector<std::string>{"history"}})
        {
            std::vector<std::string> line = args;
            line.insert(line.begin() + 1, {"--store", c.store});
            const ReportResult result = runStore(dir, line);
            EXPECT_EQ(result.status, 2) << c.store << " " << args[0];
            EXPECT_EQ(result.error, std::string(c.reason) + "\n") << args[0];
        }
        if (!before.empty())
        {
            EXPECT_EQ(readText(dir.file(c.store)), before) << c.store;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.store) + "-journal")) << c.store;
    }
    const ReportResult none = runStore(dir, {"history", "--store", "missing.sqlite"});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.error, "velkor-store: store missing.sqlite does not exist\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.sqlite")));
}

// A store that cannot be written: read-only, or on a full disk. The reason
// is said, the runs stored before stay, and the store is whole.
TEST(Store, UnwritableStoreKeepsWhatItHeld)
{
    TempDir dir;
    const std::string folder = dir.file("shared");
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    writeText(dir.file("first.log"), hostLog(30, 100, "a", minute(0)));
    writeText(dir.file("second.log"), hostLog(30, 110, "a", minute(1)));
    writeText(dir.file("big.log"), longRunLog(400000));
    ASSERT_EQ(runStore(dir, {"add", "--store", "shared/s.sqlite", "first.log"}).status, 0);
    std::filesystem::permissions(folder + "/s.sqlite", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
    const std::string before = readText(folder + "/s.sqlite");

    // Root writes any file, so the read-only store is tried by nobody.
    std::vector<std::string> readOnly = {VELKOR_STORE_BINARY, "add", "--store", "shared/s.sqlite",
                                         "second.log"};
    if (getuid() == 0)
        readOnly.insert(readOnly.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
    const ReportResult refused = runCommand(dir, readOnly);
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.error.find("velkor-store: store shared/s.sqlite: attempt to write a readonly database"),
              std::string::npos)
        << refused.error;
    EXPECT_EQ(readText(folder + "/s.sqlite"), before);

    // A full disk: the file may grow by no more than 512 KB.
    std::filesystem::permissions(folder + "/s.sqlite", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const ReportResult full = runCommand(
        dir, {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" add --store shared/s.sqlite second.log "
                            "big.log",
              VELKOR_STORE_BINARY});
    EXPECT_EQ(full.status, 3) << "the store could not be written";
    EXPECT_NE(full.error.find("; the runs added before are kept"), std::string::npos) << full.error;
    EXPECT_EQ(sqliteValue(folder + "/s.sqlite", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sqliteValue(folder + "/s.sqlite", "SELECT count(*) FROM velkor_runs"), "2")
        << "first.log before, second.log in this add; big.log not at all";
    EXPECT_EQ(sqliteValue(folder + "/s.sqlite", "SELECT count(*) FROM velkor_frames"), "2");
}

namespace
{
// SQLite's locks are POSIX locks on bytes of the file that its file format
// fixes: a writer takes the reserved byte as it begins writing, and the
// pending byte once everything is written and it waits to commit.
// A writer of a store in write-ahead-log mode holds this byte of the
// store's -shm file while it writes.
const off_t kWalWriteLockByte = 120;

// Whether the process `pid` holds a write lock on that byte of the file, as
// the kernel lists it: opening the file here and closing it again would drop
// the locks this process's own connection holds on it.
bool lockHeldBy(const std::string& path, off_t byte, pid_t pid)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    std::ifstream list("/proc/locks");
    for (std::string line; std::getline(list, line);)
    {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, device, start, end;
        long owner = 0;
        fields >> number >> kind >> advisory >> access >> owner >> device >> start >> end;
        if (access == "WRITE" && owner == pid && device.substr(device.rfind(':') + 1) == std::to_string(status.st_ino) &&
            std::stoll(start) <= byte && (end == "EOF" || std::stoll(end) >= byte))
            return true;
    }
    return false;
}

template <typename Condition>
bool awaitCondition(Condition condition)
{
    for (int waited = 0; waited < 120000; waited += 1)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
}

// A writer killed inside its transaction, at two moments: as it takes the
// log's write lock, and with a megabyte of the run in the log before its
// commit, while a reader holds a transaction open beside it. Either way the
// store keeps what it had, whole, and takes the run at the next try.
TEST(Store, KilledWriterLeavesNoHalfRun)
{
    TempDir dir;
    writeText(dir.file("first.log"), hostLog(30, 100, "a", minute(0)));
    writeText(dir.file("big.log"), longRunLog(300000));
    // While it holds the log's write lock, and once a megabyte of the run's
    // pages is in the log but not yet its commit.
    const std::pair<const char*, std::function<bool(const std::string&, pid_t)>> moments[] = {
        {"writing", [](const std::string& path, pid_t pid) { return lockHeldBy(path + "-shm", kWalWriteLockByte, pid); }},
        {"logged",
         [](const std::string& path, pid_t) {
             std::error_code error;
             return std::filesystem::file_size(path + "-wal", error) > (1u << 20) && !error;
         }},
    };
    for (const auto& [moment, condition] : moments)
    {
        const std::string store = std::string(moment) + ".sqlite", path = dir.file(store);
        ASSERT_EQ(runStore(dir, {"add", "--store", store, "first.log"}).status, 0) << moment;
        // A reader in the middle of a transaction holds the writer up nowhere.
        sqlite3* reader = nullptr;
        sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM velkor_runs", nullptr, nullptr, nullptr), SQLITE_OK);
        ChildProcess writer({VELKOR_STORE_BINARY, "add", "--store", store, "big.log"}, dir.path());
        const bool reached = awaitCondition([&, &condition = condition] { return condition(path, writer.pid()); });
        writer.signal(SIGKILL);
        writer.readToEnd(10000);
        writer.wait();
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        ASSERT_TRUE(reached) << moment << ": " << writer.standardError();

        EXPECT_EQ(sqliteValue(path, "PRAGMA integrity_check"), "ok") << moment;
        EXPECT_EQ(sqliteValue(path, "SELECT count(*) FROM velkor_runs"), "1") << moment;
        EXPECT_EQ(sqliteValue(path, "SELECT count(*) FROM velkor_frames"), "1") << moment;
        EXPECT_EQ(sqliteValue(path, "SELECT count(DISTINCT run_id) FROM velkor_figures"), "1") << moment;
        const ReportResult again = runStore(dir, {"add", "--store", store, "big.log"});
        EXPECT_EQ(again.status, 0) << moment << ": " << again.error;
        EXPECT_EQ(sqliteValue(path, "SELECT count(*) FROM velkor_runs"), "2") << moment;
    }
}

// A store kept with the rollback journal, as stores were made before: read
// as it is, and given the write-ahead log by its next writer.
TEST(Store, AStoreMadeBeforeIsTakenOver)
{
    TempDir dir;
    writeText(dir.file("first.log"), hostLog(30, 100, "a", minute(0)));
    writeText(dir.file("second.log"), hostLog(30, 110, "a", minute(1)));
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "first.log"}).status, 0);
    const std::string path = dir.file("s.sqlite");
    EXPECT_EQ(sqliteValue(path, "PRAGMA journal_mode"), "wal");
    ASSERT_EQ(sqliteValue(path, "PRAGMA journal_mode=DELETE"), "delete");
    EXPECT_EQ(runStore(dir, {"history", "--store", "s.sqlite"}).status, 0);
    EXPECT_EQ(sqliteValue(path, "PRAGMA journal_mode"), "delete") << "a reader changes nothing";
    EXPECT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "second.log"}).status, 0);
    EXPECT_EQ(sqliteValue(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(sqliteValue(path, "SELECT count(*) FROM velkor_runs"), "2");
}

// A run is its log with its trace, however it is added: its log alone, then
// its trace beside it (the stored run completed, its labels kept), then its
// trace by name; into a store of the schema before, which is read as it is
// and brought up to date by that add.
TEST(Store, ARunIsItsLogWithItsTraceHoweverAdded)
{
    TempDir dir;
    const std::string fixtures = VELKOR_REPORT_FIXTURES;
    std::filesystem::create_directory(dir.file("run"));
    std::filesystem::copy_file(fixtures + "/llvmpipe-40s.log", dir.file("run/r.log"));
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "--label", "board=vm", "run/r.log"}).status, 0);
    const std::string path = dir.file("s.sqlite");
    // The store as the schema before kept it.
    for (const char* step : {"DROP INDEX velkor_runs_by_key", "ALTER TABLE velkor_runs DROP COLUMN run_key",
                             "ALTER TABLE velkor_runs DROP COLUMN trace_hash", "DROP TABLE velkor_under_test",
                             "DROP TABLE velkor_accepts", "DROP INDEX velkor_runs_by_addition",
                             "DELETE FROM velkor_schema WHERE version >= 3"})
        sqliteValue(path, step);
    EXPECT_EQ(runStore(dir, {"history", "--store", "s.sqlite", "--fail-on", "slower"}).status, 4);

    std::filesystem::copy_file(fixtures + "/llvmpipe-40s.trace.csv", dir.file("run/r.trace.csv"));
    const ReportResult completed = runStore(dir, {"add", "--store", "s.sqlite", "run"});
    ASSERT_EQ(completed.status, 0) << completed.error;
    EXPECT_TRUE(hasLine(completed, "store " + std::string("s.sqlite") +
                                       ": 0 added, 1 completed by their traces, 0 already stored"))
        << completed.lines[0];
    for (const std::string again : {"run/r.trace.csv", "run/r.log", "run"})
    {
        const ReportResult known = runStore(dir, {"add", "--store", "s.sqlite", again});
        EXPECT_TRUE(hasLine(known, "store s.sqlite: 0 added, 1 already stored")) << again << "\n" << known.error;
    }
    EXPECT_EQ(sqliteValue(path, "SELECT count(*) FROM velkor_runs"), "1");
    EXPECT_EQ(sqliteValue(path, "SELECT max(version) FROM velkor_schema"), std::to_string(kStoreSchemaVersion));

    // What it keeps now is what velkor-report reads from the log with its trace.
    ASSERT_EQ(runReport(dir, {"run/r.log", "--trace", "run/r.trace.csv", "--json", "run.json"}).status, 0);
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("run.json")));
    CStore store(path, EAccess::Read, 1);
    const tagRunPoints points = store.points({"phases.render.p99", {}, "", false, {}});
    ASSERT_EQ(points.vPoints.size(), 1u);
    EXPECT_EQ(points.vPoints[0].fValue, json["phases"]["render"]["p99"].get<double>());
    ASSERT_EQ(points.vPoints[0].pLabels->size(), 1u);
    EXPECT_EQ((*points.vPoints[0].pLabels)[0].strValue, "vm");

    // A trace added alone (no log beside it), then its log with it: one
    // run, whichever came first.
    for (const char* folder : {"other", "alone"})
        std::filesystem::create_directory(dir.file(folder));
    std::filesystem::copy_file(fixtures + "/wayland-20s.log", dir.file("other/w.log"));
    std::filesystem::copy_file(fixtures + "/wayland-20s.trace.csv", dir.file("other/w.trace.csv"));
    std::filesystem::copy_file(fixtures + "/wayland-20s.trace.csv", dir.file("alone/w.trace.csv"));
    const ReportResult traceAlone = runStore(dir, {"add", "--store", "s.sqlite", "alone/w.trace.csv"});
    ASSERT_TRUE(hasLine(traceAlone, "store s.sqlite: 1 added, 0 already stored")) << traceAlone.error;
    const ReportResult withLog = runStore(dir, {"add", "--store", "s.sqlite", "other/w.log"});
    EXPECT_TRUE(hasLine(withLog, "store s.sqlite: 0 added, 1 completed by their logs, 0 already stored"))
        << withLog.lines[0];
    for (const std::string again : {"alone/w.trace.csv", "other/w.trace.csv", "other/w.log", "other"})
        EXPECT_TRUE(hasLine(runStore(dir, {"add", "--store", "s.sqlite", again}), "store s.sqlite: 0 added, 1 already stored"))
            << again;
    EXPECT_EQ(sqliteValue(path, "SELECT count(*) FROM velkor_runs"), "2");
    EXPECT_EQ(sqliteValue(path, "SELECT source FROM velkor_runs ORDER BY id DESC LIMIT 1"), "other/w.log");
}

// Another writer's lock: waited for within --wait, then a clear failure. The
// waiting writer says that it waits; the lock is let go only then.
TEST(Store, LockedStoreIsWaitedForThenRefused)
{
    TempDir dir;
    writeText(dir.file("first.log"), hostLog(30, 100, "a", minute(0)));
    writeText(dir.file("second.log"), hostLog(30, 110, "a", minute(1)));
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "first.log"}).status, 0);
    sqlite3* holder = nullptr;
    sqlite3_open(dir.file("s.sqlite").c_str(), &holder);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const ReportResult refused = runStore(dir, {"add", "--store", "s.sqlite", "--wait", "1", "second.log"});
    EXPECT_EQ(refused.status, 3);
    // The holder is this test's own process: the message names it.
    const std::string named = " (process " + std::to_string(getpid()) + ": ";
    EXPECT_EQ(refused.error.rfind("velkor-store: store s.sqlite is locked by another writer" + named, 0), 0u)
        << refused.error;
    EXPECT_NE(refused.error.find("); waited 1 s"), std::string::npos) << refused.error;

    ChildProcess waiting({VELKOR_STORE_BINARY, "add", "--store", "s.sqlite", "--wait", "600", "second.log"},
                         dir.path());
    const auto noted = [&] {
        const std::string error = waiting.standardError();
        return error.rfind("velkor-store: store s.sqlite is locked by another writer" + named, 0) == 0 &&
               error.find("); waiting up to 600 s\n") != std::string::npos;
    };
    EXPECT_TRUE(awaitCondition(noted)) << waiting.standardError();
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    waiting.readToEnd(60000);
    EXPECT_EQ(WEXITSTATUS(waiting.wait()), 0) << waiting.standardError();
    EXPECT_EQ(sqliteValue(dir.file("s.sqlite"), "SELECT count(*) FROM velkor_runs"), "2");
}

namespace
{
// 4 writers at once, each adding its own `perWriter` runs (and one that all
// of them add); every run is stored exactly once.
void fourWritersAtOnce(const TempDir& dir, const std::string& store, int perWriter)
{
    writeText(dir.file("shared.log"), hostLog(40, 100, "a", minute(0)));
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < 4; ++w)
    {
        const std::string folder = dir.file("writer" + std::to_string(w));
        std::filesystem::create_directory(folder);
        for (int r = 0; r < perWriter; ++r)
            writeText(folder + "/run" + std::to_string(r) + ".log",
                      hostLog(40, 100 + unsigned(r * 7 % 5), "writer" + std::to_string(w), minute(r)));
    }
    for (int w = 0; w < 4; ++w)
        writers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{VELKOR_STORE_BINARY, "add", "--store", store, "shared.log",
                                     "writer" + std::to_string(w)},
            dir.path()));
    for (auto& writer : writers)
    {
        writer->readToEnd(120000);
        EXPECT_EQ(WEXITSTATUS(writer->wait()), 0) << writer->standardError();
    }
}

std::vector<std::string> historyLines(const TempDir& dir, const std::string& store)
{
    // Writers at once store in no fixed order; the runs' own times are one.
    const ReportResult result = runStore(dir, {"history", "--store", store, "--order", "started"});
    EXPECT_EQ(result.status, 0) << result.error;
    return result.lines;
}
}

TEST(Store, FourSqliteWritersAtOnce)
{
    TempDir dir;
    fourWritersAtOnce(dir, "s.sqlite", 10);
    EXPECT_EQ(sqliteValue(dir.file("s.sqlite"), "SELECT count(*) FROM velkor_runs"), "41");
    EXPECT_EQ(historyLines(dir, "s.sqlite").at(0),
              "history of average rate (frames/s) (higher is better): 5 series, 41 runs");
}

// A private PostgreSQL server: 4 writers add 50 runs each at once; the same
// runs give the same history as from SQLite; a server that goes away fails
// the store step with one clear line.
namespace
{
// The state letter /proc gives a process: 'Z' once it has ended, unreaped.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 'Z' : text[close + 2];
}

// The signal to the whole server: its postmaster's group, and each of its
// backends, which PostgreSQL puts in sessions of their own.
void signalServer(CPostgresServer& server, const std::string& url, int sig)
{
    server.signal(sig);
    const size_t host = url.find("host=") + 5;
    std::ifstream pidFile(url.substr(host, url.find('&', host) - host) + "/data/postmaster.pid");
    long postmaster = 0;
    pidFile >> postmaster;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        char state;
        long parent = 0;
        fields >> state >> parent;
        if (postmaster > 0 && parent == postmaster)
            kill(pid_t(std::stol(name)), sig);
    }
}

// What psql answers to `sql` on the server's socket (its first line).
std::string psqlValue(const TempDir& dir, const std::string& url, const std::string& sql)
{
    const ReportResult result = runCommand(dir, {"/usr/bin/psql", "-X", "-At", "-d", url, "-c", sql});
    return result.lines.empty() ? "" : result.lines[0];
}
}

// A server that stops answering (frozen, as a stopped machine or a lost link
// leaves it) ends a command with one line and status 3: when it connects, and
// when it waits inside a transaction for an answer that cannot come.
TEST(Store, AFrozenServerEndsTheCommand)
{
    CPostgresServer server(serversEndWithTheTest());
    ASSERT_EQ(server.failure(), "");
    TempDir dir;
    writeText(dir.file("a.log"), hostLog(20, 100, "a", minute(0)));
    writeText(dir.file("b.log"), hostLog(20, 100, "a", minute(1)));
    ASSERT_EQ(runStore(dir, {"add", "--store", server.url(), "a.log"}).status, 0);

    server.signal(SIGSTOP);
    const ReportResult connecting = runStore(dir, {"add", "--store", server.url(), "b.log"});
    EXPECT_EQ(connecting.status, 3);
    EXPECT_NE(connecting.error.find(" cannot be reached: "), std::string::npos) << connecting.error;
    EXPECT_EQ(std::count(connecting.error.begin(), connecting.error.end(), '\n'), 1) << connecting.error;
    server.signal(SIGCONT);

    // A lock held elsewhere makes the add wait inside its transaction; the
    // server is frozen while it waits, so its own lock time-out never comes.
    ChildProcess holder({"/usr/bin/psql", "-X", "-d", server.url(), "-c",
                         "BEGIN; LOCK TABLE velkor_runs IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(3600);"},
                        dir.path());
    const auto awaitOne = [&](const std::string& sql, const ChildProcess* alive) {
        while (psqlValue(dir, server.url(), sql) != "1")
        {
            ASSERT_TRUE(!alive || processState(alive->pid()) != 'Z') << "it ended without waiting";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    awaitOne("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = 'velkor_runs' "
             "AND l.mode = 'AccessExclusiveLock' AND l.granted",
             nullptr);
    ChildProcess add({VELKOR_STORE_BINARY, "add", "--store", server.url(), "--wait", "20", "b.log"}, dir.path());
    awaitOne("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'velkor-store' AND wait_event_type = "
             "'Lock'",
             &add);
    signalServer(server, server.url(), SIGSTOP);
    add.readToEnd(300000);
    const int status = add.wait();
    signalServer(server, server.url(), SIGCONT);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    const std::string error = add.standardError();
    EXPECT_NE(error.find(" did not answer for 35 s: given up"), std::string::npos) << error;
    EXPECT_EQ(error.rfind("velkor-store: store postgresql:///postgres?host=", 0), 0u) << error;
}

TEST(Store, PostgresqlForAFleet)
{
    CPostgresServer server(serversEndWithTheTest());
    ASSERT_EQ(server.failure(), "");
    TempDir dir;
    fourWritersAtOnce(dir, server.url(), 50);
    const ReportResult count = runStore(dir, {"history", "--store", server.url(), "--json", "pg.json"});
    ASSERT_EQ(count.status, 0) << count.error;
    EXPECT_EQ(count.lines[0], "history of average rate (frames/s) (higher is better): 5 series, 201 runs");

    // The same runs, one by one, into SQLite: the same history, line for line.
    std::vector<std::string> add = {"add", "--store", "s.sqlite", "shared.log"};
    for (int w = 0; w < 4; ++w)
        add.push_back("writer" + std::to_string(w));
    ASSERT_EQ(runStore(dir, add).status, 0);
    EXPECT_EQ(historyLines(dir, "s.sqlite"), historyLines(dir, server.url()));

    writeText(dir.file("late.log"), hostLog(20, 100, "a", minute(3)));
    server.kill();
    const ReportResult lost = runStore(dir, {"add", "--store", server.url(), "late.log"});
    EXPECT_EQ(lost.status, 3);
    EXPECT_EQ(lost.error.rfind("velkor-store: store postgresql:///postgres?host=", 0), 0u) << lost.error;
    EXPECT_NE(lost.error.find(" cannot be reached: "), std::string::npos) << lost.error;
    EXPECT_EQ(std::count(lost.error.begin(), lost.error.end(), '\n'), 1) << lost.error;
}
