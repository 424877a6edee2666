// `history` over a real store: series, their order, the changes found, the
// JSON, and the page rendered in headless Chromium.
#include "ChildProcess.h"
#include "ReportRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>
#include <sstream>

namespace
{
// A run's log: `frames` frames around `totalMs` (seeded noise), from `host`, at minute `minute` of a day.
std::string runLog(std::mt19937& random, double totalMs, const std::string& host, int minute)
{
    char start[48];
    snprintf(start, sizeof start, "run.start : 2026-12-%02dT%02d:%02d:00Z\n", 1 + minute / 1440, minute / 60 % 24,
             minute % 60);
    std::string log = "host.name : " + host + "\n" + start + "gl.renderer : llvmpipe\nsurface.width : 1440\n" +
                      "surface.height : 540\n";
    std::normal_distribution<double> noise(0.0, 0.01);
    const unsigned total = unsigned(std::lround(totalMs * std::exp(noise(random))));
    for (int f = 0; f < 40; ++f)
        log += "Times : clr:0, bind:0, cpu:0, render:" + std::to_string(total / 2) + ", swap:" +
               std::to_string(total - total / 2) + ", tot:" + std::to_string(total) + "\n";
    return log + "cleaning...\ndone...\n";
}

// Adds the logs of `folder` with `labels`.
void add(const TempDir& dir, const std::string& folder, std::vector<std::string> labels = {})
{
    std::vector<std::string> args = {"add", "--store", "s.sqlite", folder};
    for (const std::string& label : labels)
        args.insert(args.end(), {"--label", label});
    const ReportResult result = runStore(dir, args);
    ASSERT_EQ(result.status, 0) << result.error;
}

// The history's series, one per machine: a long one with two steps, a short
// one, and one with an outlier; driver labels 23.9 and 23.10 for --by.
void makeStore(const TempDir& dir)
{
    std::mt19937 random(7);
    for (const auto& [host, count] : {std::pair{"long", 80}, std::pair{"short", 10}, std::pair{"outlier", 40}})
    {
        const std::string folder = dir.file(host);
        std::filesystem::create_directory(folder);
        for (int i = 0; i < count; ++i)
        {
            double ms = 200;
            if (std::string(host) == "long")
                ms *= (i >= 30 ? 1.06 : 1.0) * (i >= 55 ? 0.92 : 1.0);
            if (std::string(host) == "outlier" && i == 20)
                ms *= 3;
            char name[32];
            snprintf(name, sizeof name, "/run%03d.log", i);
            writeText(folder + name, runLog(random, ms, host, i));
        }
    }
    add(dir, "long", {"board=rpi"});
    add(dir, "short", {"board=rpi"});
    add(dir, "outlier", {"board=rpi"});
}
}

TEST(History, SeriesAndTheirChanges)
{
    TempDir dir;
    makeStore(dir);
    const ReportResult result = runStore(dir, {"history", "--store", "s.sqlite", "--json", "h.json"});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.lines[0], "history of average rate (frames/s) (higher is better): 3 series, 130 runs");
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("h.json")));
    ASSERT_EQ(json["series"].size(), 3u);
    std::map<std::string, nlohmann::json> byHost;
    for (const nlohmann::json& series : json["series"])
        byHost[series["system"]["host.name"]] = series;
    const nlohmann::json& changes = byHost["long"]["changes"];
    ASSERT_EQ(changes.size(), 2u) << changes.dump(1);
    EXPECT_NEAR(changes[0]["point"].get<double>(), 31, 1);
    EXPECT_EQ(changes[0]["verdict"].get<std::string>().rfind("slower (-", 0), 0u) << "6 % longer frames";
    EXPECT_NEAR(changes[1]["point"].get<double>(), 56, 1);
    EXPECT_EQ(changes[1]["verdict"].get<std::string>().rfind("faster (+", 0), 0u);
    EXPECT_EQ(changes[0]["first_run_after"]["source"], "long/run030.log");
    EXPECT_TRUE(byHost["short"]["changes"].empty());
    EXPECT_TRUE(byHost["outlier"]["changes"].empty()) << "an outlier alone is not a change";
    EXPECT_EQ(byHost["long"]["labels"]["board"], "rpi");

    // A lower-is-better figure turns the words round; --where keeps one machine.
    const ReportResult times =
        runStore(dir, {"history", "--store", "s.sqlite", "--metric", "median_ms", "--where", "host.name=long"});
    ASSERT_EQ(times.status, 0) << times.error;
    EXPECT_EQ(times.lines[0], "history of median frame time (ms) (lower is better): 1 series, 80 runs");
    EXPECT_EQ(times.lines[1], "left out: 50 runs not matching --where");
    EXPECT_NE(times.lines[5].find(": slower (+"), std::string::npos) << times.lines[5];
}

// --by orders each series by a label, versions as people read them.
TEST(History, OrderedByALabel)
{
    TempDir dir;
    std::mt19937 random(3);
    int minute = 0;
    // Added newest version first: the order is the label's, not the time's.
    for (const char* version : {"24.0", "23.10", "23.9"})
    {
        std::filesystem::create_directory(dir.file(version));
        writeText(dir.file(std::string(version) + "/run.log"), runLog(random, 100, "a", minute++));
        add(dir, version, {std::string("driver=") + version});
    }
    writeText(dir.file("cut.log.interrupted"), runLog(random, 100, "a", minute++));
    ASSERT_EQ(runStore(dir, {"add", "--store", "s.sqlite", "cut.log.interrupted"}).status, 0);
    const ReportResult result =
        runStore(dir, {"history", "--store", "s.sqlite", "--by", "driver", "--html", "history.html"});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.lines[0], "history of average rate (frames/s) (higher is better): 1 series, 3 runs, ordered by driver");
    std::vector<std::string> order;
    for (const std::string& line : result.lines)
        if (line.find("/run.log") != std::string::npos)
            order.push_back(line);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_NE(order[0].find("23.9/run.log"), std::string::npos) << order[0];
    EXPECT_NE(order[1].find("23.10/run.log"), std::string::npos) << order[1];
    EXPECT_NE(order[2].find("24.0/run.log"), std::string::npos) << order[2];

    // The page names each value on its axis, gives each hover line its own
    // line, and says what the text says was left out.
    const std::string page = readText(dir.file("history.html"));
    for (const char* version : {">23.9</text>", ">23.10</text>", ">24.0</text>"})
        EXPECT_NE(page.find(version), std::string::npos) << version;
    EXPECT_NE(page.find("<title>point 1: "), std::string::npos);
    EXPECT_NE(page.find("&#10;23.9&#10;23.9/run.log&#10;driver=23.9"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"left-out\">left out: 1 interrupted run</p>"), std::string::npos);
}

// --last shows each series' newest runs and judges as before: its lines are
// the whole history's, less the older points, plus one that says so.
TEST(History, LastShowsTheNewestRunsAndJudgesThemAll)
{
    TempDir dir;
    makeStore(dir);
    const std::vector<std::string> gate = {"--fail-on", "any"};
    const ReportResult whole = runStore(dir, {"history", "--store", "s.sqlite", "--fail-on", "any"});
    const ReportResult last = runStore(dir, {"history", "--store", "s.sqlite", "--fail-on", "any", "--last", "5"});
    EXPECT_EQ(last.status, whole.status);
    size_t notes = 0, points = 0;
    for (const std::string& line : last.lines)
    {
        if (line.rfind("  the newest 5 runs (--last 5); points 1-", 0) == 0)
        {
            ++notes;
            continue;
        }
        // A point's row: its number, then its time ("  12     2026-12-16T10:00:00Z ...").
        std::istringstream row(line);
        std::string number, time;
        row >> number >> time;
        points += line.rfind("  ", 0) == 0 && !number.empty() &&
                  number.find_first_not_of("0123456789") == std::string::npos && time.size() == 20 &&
                  time[10] == 'T' && time.back() == 'Z';
        EXPECT_NE(std::find(whole.lines.begin(), whole.lines.end(), line), whole.lines.end()) << line;
    }
    EXPECT_EQ(notes, 3u) << allOutput(last);
    EXPECT_EQ(points, 15u) << allOutput(last);
    EXPECT_EQ(runStore(dir, {"history", "--store", "s.sqlite", "--last", "0"}).status, 2);
}

// A series of one run: said in words, its value against 0 rather than an
// axis a hundredth wide around it.
TEST(History, OneRunSeriesPage)
{
    TempDir dir;
    std::mt19937 random(5);
    std::filesystem::create_directory(dir.file("one"));
    writeText(dir.file("one/run.log"), runLog(random, 100, "a", 0));
    add(dir, "one", {});
    ASSERT_EQ(runStore(dir, {"history", "--store", "s.sqlite", "--html", "history.html"}).status, 0);
    const std::string page = readText(dir.file("history.html"));
    EXPECT_NE(page.find("<summary>1 run</summary>"), std::string::npos);
    EXPECT_NE(page.find(">0</text>"), std::string::npos) << "the value axis starts at 0";
}

// The page in headless Chromium: it loads with no console error, one path
// per series and one marker per change; a screenshot to look at.
TEST(History, PageInHeadlessChromium)
{
    TempDir dir;
    makeStore(dir);
    ASSERT_EQ(runStore(dir, {"history", "--store", "s.sqlite", "--html", "history.html"}).status, 0);
    const std::string url = "file://" + dir.file("history.html");
    const std::vector<std::string> chromium = {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                               "--enable-logging=stderr", "--v=0", "--no-first-run"};
    std::vector<std::string> dump = chromium;
    dump.insert(dump.end(), {"--dump-dom", url});
    const ReportResult dom = runCommand(dir, dump);
    ASSERT_EQ(dom.status, 0) << dom.error;
    std::string page;
    for (const std::string& line : dom.lines)
        page += line + "\n";
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<path class=\"series\""), 3u);
    EXPECT_EQ(count("<g class=\"change slower\"") + count("<g class=\"change faster\""), 2u);
    EXPECT_EQ(count("<circle class=\"point\""), 130u);
    EXPECT_EQ(dom.error.find("CONSOLE"), std::string::npos) << dom.error;
    EXPECT_EQ(dom.error.find("Uncaught"), std::string::npos) << dom.error;

    std::vector<std::string> shot = chromium;
    const std::string png = getenv("VELKOR_SCREENSHOT_DIR") ? std::string(getenv("VELKOR_SCREENSHOT_DIR")) +
                                                                  "/history.png"
                                                            : dir.file("history.png");
    shot.insert(shot.end(), {"--screenshot=" + png, "--window-size=1100,1400", "--hide-scrollbars", url});
    const ReportResult taken = runCommand(dir, shot);
    EXPECT_EQ(taken.status, 0) << taken.error;
    EXPECT_GT(std::filesystem::file_size(png), 20000u);
}
