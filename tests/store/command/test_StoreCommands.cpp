// velkor-store's commands on a real SQLite file and a real PostgreSQL server:
// the gate a CI fails on, removal and what history reads after it, stores
// damaged byte by byte, labels given later, a comparison of two labels'
// runs, the runs that must not be stored, and store URLs whose passwords no
// message may show.
#include "ChildProcess.h"
#include "ReportRun.h"
#include "StoreFixtures.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace
{
// 50 runs a minute apart of each of three machines: "flat" stays at 100 ms
// frames, "slower" goes to 110 ms from its 31st run, "faster" to 90 ms;
// each run's frames 99 to 101 ms, so that the series have noise.
void writeSeriesFolders(const TempDir& dir)
{
    std::mt19937 random(11);
    // Frames 10 % longer, 10 % shorter, and five runs with the last 30 % longer.
    const struct
    {
        const char* host;
        double factor;
        int runs, from;
    } series[] = {{"flat", 1.0, 50, 30}, {"slower", 1.1, 50, 30}, {"faster", 0.9, 50, 30}, {"short", 1.3, 5, 4}};
    for (const auto& [host, factor, runs, from] : series)
    {
        std::filesystem::create_directory(dir.file(host));
        for (int i = 0; i < runs; ++i)
        {
            const unsigned base = unsigned((i >= from ? factor : 1.0) * 100);
            std::string log = "host.name : " + std::string(host) + "\nrun.start : " + minute(i) + "\n";
            std::vector<unsigned> totals;
            for (int f = 0; f < 40; ++f)
                totals.push_back(base - 1 + random() % 3);
            log += syntheticLog(40, totals);
            char name[32];
            snprintf(name, sizeof name, "/run%02d.log", i);
            writeText(dir.file(host) + name, log);
        }
    }
}

// The stores the store's tests use: an SQLite file, and the private server.
std::vector<std::string> storesOf(const TempDir& dir, const velkor::CPostgresServer& server)
{
    return {dir.file("s.sqlite"), server.url()};
}

}

// The gate: 1 for a series whose newest stretch is slower, 0 for a flat one
// or one that got faster; every other outcome of history by its status.
TEST(StoreCommands, HistoryGatesACiOnBothEngines)
{
    velkor::CPostgresServer server(serversEndWithTheTest());
    ASSERT_EQ(server.failure(), "");
    TempDir dir;
    writeSeriesFolders(dir);
    for (const std::string& store : storesOf(dir, server))
    {
        ASSERT_EQ(runStore(dir, {"add", "--store", store, "flat", "slower", "faster", "short"}).status, 0) << store;
        const std::string passed = "gate (--fail-on slower): passed: no series' newest runs are slower than its level";
        const struct
        {
            std::vector<std::string> args;
            int status;
            std::string line; // the last line of standard output, or of standard error
        } cases[] = {
            {{"--where", "host.name=flat", "--fail-on", "slower"}, 0, passed},
            // Failing since the step's first run, where the change list
            // places it too.
            {{"--where", "host.name=slower", "--fail-on", "slower"}, 1,
             "gate (--fail-on slower): failed: series 1 slower (-8.9%) since point 31"},
            {{"--where", "host.name=faster", "--fail-on", "slower"}, 0, passed},
            {{"--where", "host.name=faster", "--fail-on", "any"}, 1,
             "gate (--fail-on any): failed: series 1 faster (+10.9%) since point 31"},
            {{"--fail-on", "slower"}, 1,
             "gate (--fail-on slower): failed: series 3 slower (-8.9%) since point 31; not judged: series 1 needs 13 "
             "more runs"},
            {{"--metric", "median_ms", "--where", "host.name=faster", "--fail-on", "slower"}, 0, passed},
            // A count that stays 0: neither way is better, nothing moved.
            {{"--metric", "skipped", "--where", "host.name=flat", "--fail-on", "any"}, 0,
             "gate (--fail-on any): passed: no series' newest runs differ from its level"},
            {{"--where", "host.name=slower"}, 0, ""},
            // A gate that can never fail is no pass: its own status, and what the runs have.
            {{"--where", "host.name=nobody", "--fail-on", "slower"}, 5,
             "velkor-store: no stored run matches: --where host.name=nobody: the stored runs' host.name is faster, "
             "flat, short, slower"},
            {{"--where", "host.name=flta", "--fail-on", "slower"}, 5,
             "velkor-store: no stored run matches: --where host.name=flta: the stored runs' host.name is faster, "
             "flat, short, slower; did you mean flat?"},
            {{"--where", "hots.name=flat", "--fail-on", "slower"}, 5,
             "velkor-store: no stored run matches: --where hots.name=flat: no stored run has a label or system entry "
             "named hots.name; did you mean host.name?"},
            {{"--where", "host.name=short", "--fail-on", "slower"}, 4,
             "gate (--fail-on slower): not judged: series 1 needs 13 more runs"},
            {{"--metric", "frames", "--fail-on", "slower"}, 2,
             "velkor-store: --fail-on slower: frames is no rate or time, so neither way is slower; give --fail-on "
             "any"},
            {{"--fail-on", "sometimes"}, 2, "velkor-store: --fail-on sometimes: give slower or any"},
            {{"--metric", "nosuch"}, 2,
             "velkor-store: --metric nosuch: no stored run has this figure; give one of average_fps, median_ms, "
             "p90_ms, p99_ms, clr_median_ms, bind_median_ms, cpu_median_ms, render_median_ms, swap_median_ms, "
             "gpu_median_ms, or a number of the run JSON by its path (phases.tot.mean)"},
        };
        for (const auto& c : cases)
        {
            std::vector<std::string> args = {"history", "--store", store};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ReportResult result = runStore(dir, args);
            EXPECT_EQ(result.status, c.status) << store << " " << c.args.back() << "\n" << result.error;
            if (c.line.empty())
                continue;
            const std::string last =
                result.error.empty() ? result.lines.back() : result.error.substr(0, result.error.find('\n'));
            EXPECT_EQ(last, c.line) << store << " " << c.args.back();
        }
        // The JSON says the same.
        ASSERT_EQ(runStore(dir, {"history", "--store", store, "--fail-on", "slower", "--json", "h.json"}).status, 1);
        const nlohmann::json json = nlohmann::json::parse(readText(dir.file("h.json")));
        EXPECT_EQ(json["tool"], "velkor-store");
        EXPECT_EQ(json["fail_on"], "slower");
        EXPECT_EQ(json["fails_gate"], true);
        EXPECT_EQ(json["not_judged"], true);
        for (const nlohmann::json& series : json["series"])
        {
            const std::string host = series["system"]["host.name"];
            const nlohmann::json& gate = series["gate"];
            EXPECT_EQ(gate["state"], host == "slower" ? "failed" : host == "short" ? "not_judged" : "passed") << host;
            EXPECT_EQ(gate["runs_to_judge"], host == "short" ? 13 : 0);
            if (host == "flat" || host == "short")
                continue;
            EXPECT_EQ(gate["newest_first_point"], 42) << host;
            // A faster level, once confirmed, is the one a slowdown is
            // measured from, from its first run.
            EXPECT_EQ(gate["level_first_point"], host == "slower" ? 1 : 31) << host;
            ASSERT_EQ(series["changes"].size(), 1u) << host;
            EXPECT_EQ(series["changes"][0]["point"], 31) << "counted from 1, as the text counts";
            EXPECT_EQ(series["changes"][0]["first_run_after"]["point"], 31);
            EXPECT_EQ(series["changes"][0]["first_run_after"]["source"], host + "/run30.log");
            EXPECT_EQ(series["segments"][1]["first_point"], 31);
            EXPECT_EQ(series["segments"][1]["last_point"], 50);
        }
    }
}

// The CI recipe of the README and docs/store.md on a PostgreSQL server: each
// build's runs added with the board as set-up and the driver's version under
// test, the gate after each; a slower driver fails it across versions, an
// accept of the intended change passes it, and a later slowdown fails it again.
TEST(StoreCommands, TheCiRecipeGatesAcrossDriverVersions)
{
    velkor::CPostgresServer server(serversEndWithTheTest());
    ASSERT_EQ(server.failure(), "");
    TempDir dir;
    int run = 0;
    std::string latest; // the commit the job just measured
    // A build's runs: frames of `ms` and `ms + 1`, by turns.
    const auto build = [&](const std::string& driver, unsigned ms, int runs) {
        latest = "commit=c" + driver;
        const std::string folder = "driver-" + driver + "-" + std::to_string(run);
        std::filesystem::create_directory(dir.file(folder));
        for (int i = 0; i < runs; ++i, ++run)
            writeText(dir.file(folder + "/run" + std::to_string(i) + ".log"),
                      hostLog(200, ms + unsigned(run % 2), "ci", minute(run)));
        return runStore(dir, {"add", "--store", server.url(), "--label", "board=rk3588", "--under-test",
                              "driver=" + driver, "--under-test", "commit=c" + driver, folder});
    };
    const auto gate = [&] {
        return runStore(dir, {"history", "--store", server.url(), "--where", "board=rk3588", "--fail-on", "slower",
                              "--require-newest", latest, "--html", "history.html"});
    };
    ASSERT_EQ(build("24.0.3", 20, 5).status, 0);
    const ReportResult few = gate();
    EXPECT_EQ(few.status, 4) << few.error;
    EXPECT_EQ(few.lines.back(), "gate (--fail-on slower): not judged: series 1 needs 13 more runs");
    ASSERT_EQ(build("24.0.3", 20, 20).status, 0);
    EXPECT_EQ(gate().status, 0);
    // 24.0.4's frames are 10 % longer: one series with 24.0.3's, and slower.
    ASSERT_EQ(build("24.0.4", 22, 12).status, 0);
    const ReportResult slower = gate();
    EXPECT_EQ(slower.status, 1) << slower.error;
    EXPECT_EQ(slower.lines.back().substr(0, 51), "gate (--fail-on slower): failed: series 1 slower (-");
    EXPECT_NE(readText(dir.file("history.html")).find("series 1 slower"), std::string::npos);
    // Where the runs carry their commits, the search between them.
    EXPECT_TRUE(hasLine(slower, "  the commit that did it: velkor-bisect --repo REPO --good c24.0.3 --bad c24.0.4 "
                                "--build 'BUILD' --arm 'ARM' --label board=rk3588"));

    const ReportResult accepted =
        runStore(dir, {"accept", "--store", server.url(), "--where", "board=rk3588", "--note", "new shading"});
    EXPECT_EQ(accepted.status, 0) << accepted.error;
    EXPECT_EQ(accepted.lines[0].substr(0, 20), "accepted: series 1: ");
    EXPECT_EQ(gate().status, 0);
    ASSERT_EQ(build("24.0.5", 22, 10).status, 0);
    EXPECT_EQ(gate().status, 0) << "at the accepted level";
    ASSERT_EQ(build("24.0.6", 25, 10).status, 0);
    const ReportResult again = gate();
    EXPECT_EQ(again.status, 1) << again.error;
    EXPECT_NE(again.lines.back().find("failed"), std::string::npos) << again.lines.back();
}

// The nightly CI: six nights of three runs pass (not judged until the
// level and the newest runs can be told apart), then the first night of
// runs 85 % slower fails that night, dated from its first run. A gate told
// which commit the job measured fails a job whose runs were not stored;
// the commit given as a set-up label is named as such.
TEST(StoreCommands, TheNightASlowdownLandsItFails)
{
    TempDir dir;
    std::mt19937 random(3);
    int run = 0;
    const auto night = [&](unsigned ms, int frames) {
        const std::string folder = "night-" + std::to_string(run / 3);
        std::filesystem::create_directory(dir.file(folder));
        for (int i = 0; i < 3; ++i, ++run)
        {
            // Each run a little off its night's level, as runs are.
            std::vector<unsigned> totals = {ms, ms, ms};
            totals[random() % 3] += random() % 3;
            writeText(dir.file(folder + "/run-0" + std::to_string(i + 1) + ".log"),
                      "host.name : ci\nrun.start : " + minute(run) + "\n" + syntheticLog(frames, totals));
        }
        const std::string commit = "commit=" + std::to_string(1000 + run / 3);
        EXPECT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "--label", "board=ci-vm", "--under-test", commit, folder})
                      .status,
                  0);
        EXPECT_EQ(runStore(dir, {"add", "--store", "split.sqlite", "--label", commit, folder}).status, 0);
        return runStore(dir, {"history", "--store", "s.sqlite", "--where", "board=ci-vm", "--fail-on", "slower",
                              "--require-newest", commit});
    };
    for (int n = 1; n <= 6; ++n)
    {
        const ReportResult gate = night(20, 200);
        EXPECT_EQ(gate.status, n < 6 ? 4 : 0) << "night " << n << "\n" << gate.lines.back();
    }
    const ReportResult slow = night(133, 30);
    EXPECT_EQ(slow.status, 1) << allOutput(slow);
    // 85 % slower: a factor, not a percentage.
    EXPECT_EQ(slow.lines.back().substr(0, 55), "gate (--fail-on slower): failed: series 1 slower (x1/6.");
    EXPECT_EQ(slow.lines.back().substr(slow.lines.back().size() - 15), " since point 19") << allOutput(slow);

    // The same verdict as a JUnit report, read by a parser: a case per
    // series, failed with the gate's line; another board's three runs are
    // too few to judge, skipped.
    std::filesystem::create_directory(dir.file("other"));
    for (int i = 0; i < 3; ++i)
        writeText(dir.file("other/run-0" + std::to_string(i + 1) + ".log"),
                  "host.name : ci\nrun.start : " + minute(100 + i) + "\n" + syntheticLog(200, {25, 25, 26}));
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "--label", "board=other", "other"}).status, 0);
    const ReportResult junit =
        runStore(dir, {"history", "--store", "s.sqlite", "--fail-on", "slower", "--junit", "gate.xml"});
    EXPECT_EQ(junit.status, 1) << allOutput(junit);
    const auto xpath = [&](const std::string& path) { return xmllint(dir, {"--xpath", path, "gate.xml"}); };
    EXPECT_EQ(xpath("string(/testsuites/@tests)"), "2");
    EXPECT_EQ(xpath("string(/testsuites/@failures)"), "1");
    EXPECT_EQ(xpath("string(/testsuites/@skipped)"), "1");
    EXPECT_EQ(xpath("count(//testsuite/testcase)"), "2");
    const std::string failed = xpath("string(//testcase[failure]/failure/@message)");
    EXPECT_EQ(failed.substr(0, 14), "failed: points") << failed;
    EXPECT_NE(allOutput(junit).find(failed), std::string::npos) << "the gate's own line";
    EXPECT_EQ(xpath("string(//testcase[skipped]/skipped/@message)"), "not judged: needs 15 more runs");
    EXPECT_EQ(runStore(dir, {"history", "--store", "s.sqlite", "--junit", "gate.xml"}).status, 2) << "no gate to report";

    const ReportResult notStored = runStore(dir, {"history", "--store", "s.sqlite", "--fail-on", "slower",
                                                  "--require-newest", "commit=1008"});
    EXPECT_EQ(notStored.status, 5) << allOutput(notStored);
    EXPECT_EQ(notStored.lines.back(), "gate (--fail-on slower): not judged: no series' newest run is commit=1008: "
                                      "the runs that were to be judged were not stored");
    const ReportResult split = runStore(dir, {"history", "--store", "split.sqlite"});
    EXPECT_EQ(split.lines.at(1), "note: each series has a value of commit of its own: if it changes with every build "
                                 "(a commit, a build number), each build's runs are a series that never shows a "
                                 "change; give it with --under-test, and its values join one series")
        << allOutput(split);
    EXPECT_EQ(runStore(dir, {"history", "--store", "s.sqlite", "--require-newest", "commit=1006"}).status, 2)
        << "--require-newest without a gate";
}

// What moves without changing the setup keeps a series: memory a megabyte
// apart, a new LLVM under the same renderer; what the user names alone makes
// a series where they name it. Runs are in the order they were stored, so a
// board whose clock was reset still gates its newest runs, and the add says so.
TEST(StoreCommands, ASeriesStaysOneSeriesInTheOrderItWasStored)
{
    TempDir dir;
    int run = 0;
    const auto add = [&](const std::string& host, const std::string& renderer, unsigned ms, int runs,
                         const std::string& year = "") {
        const std::string folder = "runs-" + std::to_string(run);
        std::filesystem::create_directory(dir.file(folder));
        for (int i = 0; i < runs; ++i, ++run)
            writeText(dir.file(folder + "/run" + std::to_string(i) + ".log"),
                      "host.name : " + host + "\nhost.memory_mb : " + std::to_string(24104 - run % 2) +
                          "\nrun.start : " + (year.empty() ? minute(run) : year + minute(run).substr(4)) + "\n" +
                          syntheticLog(200, {ms + unsigned(run % 2)}, renderer));
        return runStore(dir, {"add", "--store", "s.sqlite", folder});
    };
    const auto history = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"history", "--store", "s.sqlite"});
        return runStore(dir, args);
    };
    ASSERT_EQ(add("a", "llvmpipe (LLVM 15.0.6, 256 bits)", 20, 12).status, 0);
    ASSERT_EQ(add("a", "llvmpipe (LLVM 16.0.1, 256 bits)", 22, 12).status, 0);
    ASSERT_EQ(add("a", "llvmpipe (LLVM 15.0.6, 128 bits)", 20, 3).status, 0);
    const ReportResult one = history({"--where", "host.name=a"});
    ASSERT_EQ(one.status, 0) << one.error;
    EXPECT_EQ(one.lines[0], "history of average rate (frames/s) (higher is better): 2 series, 27 runs");
    EXPECT_EQ(one.lines[2].substr(0, 30), "series 1: a, llvmpipe (LLVM 15") << one.lines[2];
    EXPECT_EQ(one.lines[3].substr(0, 9), "  24 runs") << "the new LLVM, judged in its series: " << one.lines[3];
    EXPECT_TRUE(std::any_of(one.lines.begin(), one.lines.end(), [](const std::string& line) {
        return line.find("change at point 13 (2026-12-01T08:12:00Z): slower") != std::string::npos;
    })) << allOutput(one);
    const ReportResult named = history({"--where", "host.name=a", "--series-by", "host.name"});
    EXPECT_EQ(named.lines[0], "history of average rate (frames/s) (higher is better): 1 series, 27 runs");

    // The clock reset: six slower runs that say they started in 1970.
    ASSERT_EQ(add("b", "r", 20, 16).status, 0);
    const ReportResult reset = add("b", "r", 30, 6, "1970");
    ASSERT_EQ(reset.status, 0) << reset.error;
    EXPECT_TRUE(hasLine(reset, "note: 6 runs started long before the runs stored or after now (as far as "
                               "1970-12-01T08:43:00Z): a clock set wrong, or runs stored late; history orders runs "
                               "as they were stored, --order started by their own start times"))
        << allOutput(reset);
    const ReportResult gated = history({"--where", "host.name=b", "--fail-on", "slower"});
    EXPECT_EQ(gated.status, 1) << "the newest runs are slower\n" << allOutput(gated);
    EXPECT_EQ(history({"--where", "host.name=b", "--fail-on", "slower", "--order", "started"}).status, 0)
        << "by their own times, the slower runs are the oldest";
    const ReportResult timely = add("b", "r", 20, 1);
    EXPECT_EQ(timely.lines.size(), 2u) << "a run of its time, and no note: " << allOutput(timely);
}

// Removal by label and by date, in one transaction, on both engines; and
// rows left by a removal made by hand, which history passes over with a
// line and the next removal sweeps.
TEST(StoreCommands, RemovalAndWhatHistoryReadsAfter)
{
    velkor::CPostgresServer server(serversEndWithTheTest());
    ASSERT_EQ(server.failure(), "");
    TempDir dir;
    writeSeriesFolders(dir);
    for (const std::string& store : storesOf(dir, server))
    {
        ASSERT_EQ(runStore(dir, {"add", "--store", store, "flat", "slower", "faster"}).status, 0) << store;
        const ReportResult none = runStore(dir, {"remove", "--store", store});
        EXPECT_EQ(none.status, 2);
        EXPECT_EQ(none.error.substr(0, none.error.find('\n')),
                  "velkor-store: remove: choose the runs with --before DATE, --where NAME=VALUE or both");
        EXPECT_EQ(runStore(dir, {"remove", "--store", store, "--before", "yesterday"}).status, 2);

        const ReportResult byLabel = runStore(dir, {"remove", "--store", store, "--where", "host.name=slower"});
        EXPECT_EQ(byLabel.status, 0) << byLabel.error;
        EXPECT_EQ(byLabel.lines.back().substr(byLabel.lines.back().find(": ")), ": 50 runs removed");
        // 08:20 of that day: the first 20 runs of each machine left.
        const ReportResult byDate =
            runStore(dir, {"remove", "--store", store, "--before", "2026-12-01T08:20:00Z", "--where", "host.name=flat"});
        EXPECT_EQ(byDate.lines.back().substr(byDate.lines.back().find(": ")), ": 20 runs removed");
        const ReportResult history = runStore(dir, {"history", "--store", store, "--fail-on", "slower"});
        EXPECT_EQ(history.status, 0) << history.error;
        EXPECT_EQ(history.lines[0], "history of average rate (frames/s) (higher is better): 2 series, 80 runs");
        EXPECT_EQ(runStore(dir, {"remove", "--store", store, "--before", "2027-01-01"}).lines.back().substr(
                      byDate.lines.back().find(": ")),
                  ": 80 runs removed");
        // Emptied: said so, with no word of a --metric nobody gave.
        const ReportResult empty = runStore(dir, {"history", "--store", store, "--fail-on", "slower"});
        EXPECT_EQ(empty.status, 3) << store;
        EXPECT_EQ(empty.error.substr(empty.error.find(" holds ")), " holds no runs yet\n") << empty.error;
    }
    // A run deleted by hand, as SQLite allows with its foreign keys off.
    const std::string path = dir.file("s.sqlite");
    ASSERT_EQ(runStore(dir, {"add", "--store", path, "flat"}).status, 0);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM velkor_runs WHERE id IN (SELECT id FROM velkor_runs ORDER BY id LIMIT 3)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const ReportResult history = runStore(dir, {"history", "--store", path});
    EXPECT_EQ(history.status, 0) << history.error;
    EXPECT_TRUE(hasLine(history, "left out: 3 values of the figure whose run is no longer in the store "
                                 "(velkor-store remove sweeps them)"))
        << allOutput(history);
    const ReportResult swept = runStore(dir, {"remove", "--store", path, "--where", "host.name=nobody"});
    EXPECT_NE(swept.lines.back().find(": 0 runs removed, and "), std::string::npos) << swept.lines.back();
    EXPECT_EQ(sqliteValue(path, "SELECT count(*) FROM velkor_figures WHERE run_id NOT IN (SELECT id FROM velkor_runs)"),
              "0");
    EXPECT_EQ(sqliteValue(path, "SELECT count(*) FROM velkor_frames"), "47");
}

// A store damaged at seeded places: every command ends with a status and at
// most one line of error, never a crash or a message of the program's insides.
TEST(StoreCommands, DamagedStoresGiveOneClearLine)
{
    TempDir dir;
    writeSeriesFolders(dir);
    ASSERT_EQ(runStore(dir, {"add", "--store", "whole.sqlite", "flat", "slower"}).status, 0);
    const std::string whole = readText(dir.file("whole.sqlite"));
    std::mt19937_64 random(5);
    for (int damage = 0; damage < 20; ++damage)
    {
        std::string bytes = whole;
        for (int i = 0; i < 64; ++i)
            bytes[100 + random() % (bytes.size() - 100)] = char(random());
        writeText(dir.file("damaged.sqlite"), bytes);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"history", "--store", "damaged.sqlite", "--json", "h.json"},
              std::vector<std::string>{"compare", "--store", "damaged.sqlite", "host.name=flat", "host.name=slower"},
              std::vector<std::string>{"remove", "--store", "damaged.sqlite", "--where", "host.name=flat"}})
        {
            const ReportResult result = runStore(dir, args);
            EXPECT_GE(result.status, 0) << "damage " << damage << " " << args[0] << ": a signal";
            EXPECT_LE(std::count(result.error.begin(), result.error.end(), '\n'), 1)
                << "damage " << damage << " " << args[0] << ": " << result.error;
            EXPECT_EQ(result.error.find("map::at"), std::string::npos) << result.error;
            if (result.status != 0)
            {
                EXPECT_EQ(result.error.rfind("velkor-store: ", 0), 0u) << args[0] << ": " << result.error;
            }
        }
    }
}

// A label given after the run was stored, a re-add that says where labels
// change, names given twice, and a run that is not stored.
TEST(StoreCommands, LabelsGivenLater)
{
    TempDir dir;
    writeText(dir.file("run.log"), hostLog(30, 100, "a", minute(0)));
    writeText(dir.file("other.log"), hostLog(30, 100, "a", minute(1)));
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "--label", "board=vm", "run.log"}).status, 0);
    const ReportResult again = runStore(dir, {"add", "--store", "s.sqlite", "--label", "commit=abc", "run.log"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(hasLine(again, "already stored: run.log (30 frames); its labels stay as stored: velkor-store label "
                               "changes them"))
        << allOutput(again);
    const ReportResult twice =
        runStore(dir, {"add", "--store", "s.sqlite", "--label", "commit=a", "--label", "commit=b", "other.log"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.error.substr(0, twice.error.find('\n')),
              "velkor-store: --label commit is given twice: give each name once");
    EXPECT_EQ(sqliteValue(dir.file("s.sqlite"), "SELECT count(*) FROM velkor_runs"), "1") << "refused before any add";

    const ReportResult labelled =
        runStore(dir, {"label", "--store", "s.sqlite", "--label", "commit=abc", "--label", "board=rpi", "run.log"});
    EXPECT_EQ(labelled.status, 0) << labelled.error;
    EXPECT_TRUE(hasLine(labelled, "labelled: run.log (commit=abc, board=rpi)")) << allOutput(labelled);
    EXPECT_EQ(sqliteValue(dir.file("s.sqlite"), "SELECT group_concat(name || '=' || value, ' ') FROM (SELECT * FROM "
                                                "velkor_labels ORDER BY name)"),
              "board=rpi commit=abc");
    const ReportResult missing = runStore(dir, {"label", "--store", "s.sqlite", "--label", "commit=x", "other.log"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.error, "velkor-store: not stored: other.log: velkor-store add stores it\n");

    // A label takes its value, and the paths after it are paths, as docs/store.md writes them.
    writeText(dir.file("third.log"), hostLog(30, 100, "a", minute(2)));
    const ReportResult pathsAfter =
        runStore(dir, {"add", "--store", "s.sqlite", "--label", "board=x", "other.log", "third.log"});
    EXPECT_EQ(pathsAfter.status, 0) << allOutput(pathsAfter);
    // Runs added together are counted in one line, not listed.
    EXPECT_EQ(pathsAfter.lines, std::vector<std::string>({"store s.sqlite: 2 added (60 frames), 0 already stored"}))
        << allOutput(pathsAfter);
    EXPECT_EQ(sqliteValue(dir.file("s.sqlite"), "SELECT count(*) FROM velkor_labels WHERE CAST(name AS TEXT) || '=' "
                                                "|| CAST(value AS TEXT) = 'board=x'"),
              "2");
}

// The runs of one label's value against another's: the same comparison,
// line for line, as velkor-report gives their folders of logs.
TEST(StoreCommands, CompareTwoLabelsAsTwoFolders)
{
    TempDir dir;
    writeSeriesFolders(dir);
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "--label", "commit=aaa", "flat"}).status, 0);
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "--label", "commit=bbb", "slower"}).status, 0);
    const ReportResult stored = runStore(dir, {"compare", "--store", "s.sqlite", "commit=aaa", "commit=bbb", "--json",
                                               "stored.json", "--markdown", "stored.md"});
    ASSERT_EQ(stored.status, 0) << stored.error;
    const ReportResult folders = runReport(
        dir, {"--baseline", "flat", "--candidate", "slower", "--json", "folders.json", "--markdown", "folders.md"});
    ASSERT_EQ(folders.status, 0) << folders.error;
    // For a review page, the same table under the same verdict.
    const std::string storedMarkdown = readText(dir.file("stored.md")), foldersMarkdown = readText(dir.file("folders.md"));
    const auto table = [](const std::string& markdown) {
        return markdown.substr(markdown.find("\n\n") + 2, markdown.find("<details>") - markdown.find("\n\n") - 2);
    };
    EXPECT_EQ(table(storedMarkdown).rfind("**average rate (frames/s): slower", 0), 0u) << storedMarkdown;
    EXPECT_EQ(table(storedMarkdown), table(foldersMarkdown));
    nlohmann::json a = nlohmann::json::parse(readText(dir.file("stored.json")));
    nlohmann::json b = nlohmann::json::parse(readText(dir.file("folders.json")));
    ASSERT_FALSE(a["comparison"].empty());
    EXPECT_EQ(a["comparison"], b["comparison"]);
    EXPECT_EQ(a["headline"], b["headline"]);
    ASSERT_EQ(stored.lines.size(), folders.lines.size());
    EXPECT_EQ(stored.lines.back(), folders.lines.back());

    // A warm-up named: at compare for every run, or at add for the runs
    // added, which compare then reads as they were stored.
    const ReportResult skipped = runReport(dir, {"--baseline", "flat", "--candidate", "slower", "--skip", "5"});
    const ReportResult skippedAtCompare =
        runStore(dir, {"compare", "--store", "s.sqlite", "commit=aaa", "commit=bbb", "--skip", "5"});
    ASSERT_EQ(runStore(dir, {"add", "--store", "w.sqlite", "--skip", "5", "--label", "commit=aaa", "flat"}).status, 0);
    ASSERT_EQ(runStore(dir, {"add", "--store", "w.sqlite", "--skip", "5", "--label", "commit=bbb", "slower"}).status, 0);
    const ReportResult skippedAtAdd = runStore(dir, {"compare", "--store", "w.sqlite", "commit=aaa", "commit=bbb"});
    for (const ReportResult* result : {&skippedAtCompare, &skippedAtAdd})
    {
        EXPECT_EQ(result->status, 0) << result->error;
        // Line by line but the first, which names the sets.
        ASSERT_EQ(result->lines.size(), skipped.lines.size()) << outputText(*result);
        for (size_t i = 1; i < skipped.lines.size(); ++i)
            EXPECT_EQ(result->lines[i], skipped.lines[i]);
    }
    const ReportResult sideways = runStore(dir, {"add", "--store", "w.sqlite", "--arm", "sideways", "flat"});
    EXPECT_EQ(sideways.status, 2);
    EXPECT_EQ(sideways.error.substr(0, sideways.error.find('\n')), "velkor-store: --arm sideways: give baseline or candidate");
    const ReportResult notExperiment = runStore(dir, {"add", "--store", "w.sqlite", "--arm", "baseline", "flat"});
    EXPECT_EQ(notExperiment.status, 1);
    EXPECT_EQ(notExperiment.error.substr(0, notExperiment.error.find('\n')),
              "velkor-store: flat: not an experiment's folder, and --arm takes the runs of experiments only");

    const ReportResult nothing = runStore(dir, {"compare", "--store", "s.sqlite", "commit=aaa", "commit=zzz"});
    EXPECT_EQ(nothing.status, 5);
    EXPECT_EQ(nothing.error, "velkor-store: a set without frames cannot be compared: the candidate commit=zzz "
                             "matches 0 complete stored runs: CANDIDATE commit=zzz: the stored runs' commit is aaa, "
                             "bbb\n");
    EXPECT_EQ(runStore(dir, {"compare", "--store", "s.sqlite", "commit", "commit=zzz"}).status, 2);

    // Commits as git shortens them: 12 digits (as velkor-bisect prints
    // them) or 7 select a stored commit; a prefix two commits share is
    // refused, naming them.
    const std::string good = "1234567890abcdef1234567890abcdef12345678", bad = "1234567fedcba9876543210fedcba9876543210f";
    ASSERT_EQ(runStore(dir, {"add", "--store", "c.sqlite", "--under-test", "commit=" + good, "flat"}).status, 0);
    ASSERT_EQ(runStore(dir, {"add", "--store", "c.sqlite", "--under-test", "commit=" + bad, "slower"}).status, 0);
    const ReportResult whole = runStore(dir, {"compare", "--store", "c.sqlite", "commit=" + good, "commit=" + bad});
    ASSERT_EQ(whole.status, 0) << whole.error;
    for (const auto& [a, b] : {std::pair{good.substr(0, 12), bad.substr(0, 12)}, {good.substr(0, 8), bad.substr(0, 8)}})
    {
        const ReportResult shortened = runStore(dir, {"compare", "--store", "c.sqlite", "commit=" + a, "commit=" + b});
        EXPECT_EQ(shortened.status, 0) << a << " " << shortened.error;
        EXPECT_EQ(shortened.lines.back(), whole.lines.back()) << a;
    }
    const ReportResult ambiguous = runStore(dir, {"history", "--store", "c.sqlite", "--where", "commit=1234567"});
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_EQ(ambiguous.error.substr(0, ambiguous.error.find('\n')),
              "velkor-store: --where commit=1234567 names 2 stored commits: " + good + ", " + bad + "; give more of it");
}

// What must not be stored, and what must be stored as it is: a run without
// frames, a system block longer than a line may be, bytes that are not text;
// and a folder's paths as they are.
TEST(StoreCommands, WhatIsStoredAndWhatIsNot)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("runs"));
    writeText(dir.file("runs/empty.log.interrupted"), "");
    writeText(dir.file("runs/cut.log.interrupted"), hostLog(10, 100, "a", minute(0)));
    writeText(dir.file("runs/cut.trace.csv.interrupted"), "");
    writeText(dir.file("runs/whole.log"), hostLog(30, 100, std::string("odd\x1b[31m\x01\xff", 10), minute(1)));
    writeText(dir.file("nothing.log"), "velkor starting\n");
    writeText(dir.file("long.log"), hostLog(30, 100, std::string(5000, 'h'), minute(2)));

    const ReportResult folder = runStore(dir, {"add", "--store", "s.sqlite", "runs/"});
    EXPECT_EQ(folder.status, 0) << folder.error << allOutput(folder);
    EXPECT_TRUE(hasLine(folder, "not stored: runs/empty.log.interrupted: it holds no frame")) << allOutput(folder);
    EXPECT_TRUE(hasLine(folder, "store s.sqlite: 2 added, 0 already stored, 1 not stored")) << allOutput(folder);
    EXPECT_TRUE(hasLine(folder, "warning: runs/cut.log.interrupted with trace runs/cut.trace.csv.interrupted: the "
                                "trace holds no frame: the run's figures are its log's whole milliseconds"))
        << allOutput(folder);
    EXPECT_EQ(sqliteValue(dir.file("s.sqlite"), "SELECT count(*) FROM velkor_runs WHERE source LIKE '%//%'"), "0");
    EXPECT_EQ(sqliteValue(dir.file("s.sqlite"), "SELECT sum(interrupted) FROM velkor_runs"), "1");
    EXPECT_EQ(sqliteValue(dir.file("s.sqlite"), "SELECT hex(value) FROM velkor_system WHERE name = 'host.name' AND hex(value) <> '61'"),
              "6F64641B5B33316D01FF") << "the bytes as given";

    const ReportResult empty = runStore(dir, {"add", "--store", "s.sqlite", "nothing.log"});
    EXPECT_EQ(empty.status, 1) << "a complete run without frames is a fault";
    EXPECT_TRUE(hasLine(empty, "not stored: nothing.log: it holds no frame"));

    const ReportResult tooLong = runStore(dir, {"add", "--store", "s.sqlite", "long.log"});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.error, "velkor-store: long.log: its host.name line is longer than 4096 bytes, so its system "
                             "block cannot be read whole: not stored\n");
}

// Store URLs with a password in each place libpq takes one, and ones that
// libpq would misread: no output of any command shows any of it.
TEST(StoreCommands, PasswordsAreNeverShown)
{
    const std::string password = "Tr0ub4dor!3";
    velkor::CPostgresServer server(serversEndWithTheTest(), password);
    ASSERT_EQ(server.failure(), "");
    TempDir dir;
    writeText(dir.file("run.log"), hostLog(30, 100, "a", minute(0)));
    const std::string socket = server.url().substr(server.url().find("host=") + 5,
                                                   server.url().find("&user") - server.url().find("host=") - 5);
    const std::string written = "Tr0ub4dor%213";
    const struct
    {
        std::string url;
        bool works;
    } cases[] = {
        {"postgresql://velkor:" + written + "@/postgres?host=" + socket, true},
        {"postgresql:///postgres?host=" + socket + "&user=velkor&password=" + written, true},
        {"postgresql:///postgres?password=" + written + "&host=" + socket + "&user=velkor", true},
        // libpq's keyword form, never taken for a file's name.
        {"host=" + socket + " user=velkor dbname=postgres password=" + password, true},
        {"password = '" + password + "' host=" + socket + " user=velkor dbname=postgres", true},
        {"host=" + socket + " user=velkor dbname=postgres password=Tr0ub4dor-wrong", false},
        {"host=" + socket + " user=velkor password='Tr0ub4dor!3", false},
        {"postgresql://velkor:Tr0ub4dor%zz3@/postgres?host=" + socket, false},
        {"postgresql://velkor:Tr0ub4dor@3@/postgres?host=" + socket, false},
        {"postgresql://velkor:Tr0ub4dor-wrong@/postgres?host=" + socket, false},
    };
    for (const auto& c : cases)
    {
        const std::vector<std::vector<std::string>> commands = {
            {"add", "--store", c.url, "--label", "commit=a", "run.log"},
            {"label", "--store", c.url, "--label", "commit=b", "run.log"},
            {"history", "--store", c.url},
            {"compare", "--store", c.url, "commit=a", "commit=b"},
            {"remove", "--store", c.url, "--where", "commit=none"},
        };
        for (const std::vector<std::string>& command : commands)
        {
            const ReportResult result = runStore(dir, command);
            const std::string output = allOutput(result);
            EXPECT_EQ(output.find("Tr0ub4dor"), std::string::npos) << command[0] << " " << c.url << "\n" << output;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
                << "nothing but run.log and stderr.txt: no store file named after the location";
            if (c.works && command[0] != "compare")
            {
                EXPECT_EQ(result.status, 0) << command[0] << " " << c.url << "\n" << output;
            }
            if (!c.works)
            {
                EXPECT_NE(result.status, 0) << command[0] << " " << c.url;
                EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << output;
            }
        }
    }
}

// velkor-report no longer stores, and says where that went.
TEST(StoreCommands, VelkorReportPointsToVelkorStore)
{
    TempDir dir;
    for (const char* word : {"store", "history"})
    {
        const ReportResult result = runReport(dir, {word, "add"});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.error, "velkor-report: store and history are velkor-store's now: velkor-store add ..., "
                                "velkor-store history ...\n");
    }
}

// An output takes its file's place only whole: a history that fails leaves
// the last good run's files as they were, and nothing beside them.
TEST(StoreCommands, OutputsAreWrittenWholeOrLeftAsTheyWere)
{
    TempDir dir;
    writeText(dir.file("run.log"), hostLog(30, 100, "a", minute(0)));
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "run.log"}).status, 0);
    const std::vector<std::string> outputs = {"--json", "h.json", "--html", "h.html"};
    std::vector<std::string> good = {"history", "--store", "s.sqlite"};
    good.insert(good.end(), outputs.begin(), outputs.end());
    ASSERT_EQ(runStore(dir, good).status, 0);
    const std::string json = readText(dir.file("h.json")), page = readText(dir.file("h.html"));
    ASSERT_FALSE(json.empty());
    ASSERT_FALSE(page.empty());
    const std::vector<std::vector<std::string>> failing = {
        {"history", "--store", "s.sqlite", "--metric", "no_such_figure"},
        {"history", "--store", "missing.sqlite"},
        {"history", "--store", "s.sqlite", "--where", "board=none"},
    };
    for (std::vector<std::string> command : failing)
    {
        command.insert(command.end(), outputs.begin(), outputs.end());
        const ReportResult failed = runStore(dir, command);
        EXPECT_NE(failed.status, 0) << command[3];
        EXPECT_EQ(readText(dir.file("h.json")), json) << command[3];
        EXPECT_EQ(readText(dir.file("h.html")), page) << command[3];
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"h.html", "h.json", "run.log", "s.sqlite", "stderr.txt"}));
}
