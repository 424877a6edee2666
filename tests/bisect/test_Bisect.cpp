// velkor-bisect over small git repositories that the tests make: a stand-in
// program whose frames last as long as a file of the commit says, built by a
// script of the commit. One change, a build that fails beside it, no change,
// two changes, and a search killed mid-step and resumed; and the search's
// rule on seeded ranges.
#include "ChildProcess.h"
#include "ReportRun.h"
#include "TempDir.h"
#include "bisect/SearchSimulation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <functional>
#include <filesystem>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The stand-in: timing lines of frames of about the commit's milliseconds,
// each run a little off (a run's own noise) and each frame too.
const char* const kProgram = R"(#!/bin/sh
awk -v n="${VELKOR_FRAMES:-100}" -v ms=@MS@ -v seed="$$" 'BEGIN {
  srand(seed); r = 1 + 0.005 * (rand() - 0.5)
  for (i = 0; i < n; i++) {
    t = int(ms * r * (1 + 0.01 * (rand() - 0.5)))
    printf "Times : clr:1, bind:0, cpu:0, render:%d, swap:%d, tot:%d\n", int(t / 2), t - 1 - int(t / 2), t
  }
  print "cleaning..."; print "done..."
}'
)";

struct tagCommitSpec
{
    unsigned nFrameMs;
    bool bBuildFails = false;
};

int git(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"/usr/bin/git", "-C", dir.file("repo")};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(dir, argv).status;
}

// The repository: the first commit good, then one commit for each
// description after it; their shas, oldest first.
std::vector<std::string> makeRepo(const TempDir& dir, const std::vector<tagCommitSpec>& commits)
{
    std::filesystem::create_directory(dir.file("repo"));
    git(dir, {"init", "-q"});
    writeText(dir.file("repo/prog.in"), kProgram);
    std::vector<std::string> shas;
    for (size_t i = 0; i < commits.size(); ++i)
    {
        writeText(dir.file("repo/frame_ms"), std::to_string(commits[i].nFrameMs) + "\n");
        writeText(dir.file("repo/note"), std::to_string(i) + "\n"); // every commit changes something
        writeText(dir.file("repo/build.sh"), commits[i].bBuildFails ? "echo this commit does not build; exit 1\n"
                                                                    : "mkdir -p out && sed \"s/@MS@/$(cat frame_ms)/\" "
                                                                      "prog.in > out/prog && chmod +x out/prog\n");
        git(dir, {"add", "-A"});
        git(dir, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "commit " + std::to_string(i)});
        const ReportResult head = runCommand(dir, {"/usr/bin/git", "-C", dir.file("repo"), "rev-parse", "HEAD"});
        shas.push_back(head.lines.at(0));
    }
    return shas;
}

std::vector<std::string> bisectArgs(const TempDir& dir, const std::vector<std::string>& shas)
{
    return {VELKOR_BISECT_BINARY, "--repo", dir.file("repo"), "--good", shas.front(), "--bad", shas.back(),
            "--build", "sh build.sh", "--arm", "{build}/out/prog", "--frames", "200", "--seed", "1", "--runs",
            dir.file("runs"), "--json", dir.file("search.json"), "--svg", dir.file("search.svg")};
}

bool hasLineStarting(const ReportResult& result, const std::string& start)
{
    return std::any_of(result.lines.begin(), result.lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

std::vector<tagCommitSpec> levels(std::initializer_list<std::pair<size_t, unsigned>> from, size_t count)
{
    std::vector<tagCommitSpec> commits(count, {200});
    for (const auto& [at, ms] : from)
        for (size_t i = at; i < count; ++i)
            commits[i].nFrameMs = ms;
    return commits;
}
}

TEST(Bisect, NamesTheCommitSkipsWhatDoesNotBuildAndFindsNothingWhereNothingChanged)
{
    struct tagCase
    {
        const char* name;
        std::vector<tagCommitSpec> commits;
        int status;
        std::vector<std::string> starts; // lines that begin so, {N} the sha of commit N
        std::vector<std::string> vExtra = {};
    };
    std::vector<tagCommitSpec> broken = levels({{7, 220}}, 13);
    broken[6].bBuildFails = true;
    const std::vector<tagCase> cases = {
        {"one change", levels({{7, 220}}, 13), 0,
         {"first changed commit: {7} commit 7", "  against its parent: ", "  it explains "}},
        {"its parent does not build", broken, 0,
         {"the change is one of these (the others failed to build or to run):", "  {6} commit 6", "  {7} commit 7"}},
        {"no change", levels({}, 13), 0, {"nothing to find: bad against good "}},
        {"one change, by the median frame time", levels({{7, 220}}, 13), 0,
         {"first changed commit: {7} commit 7", "  against its parent: 1."},
         {"--metric", "median_ms"}},
        // 2.5 % at commit 4, then 7.3 % at 9: the larger found, the smaller said to be elsewhere.
        {"two changes", levels({{4, 205}, {9, 220}}, 13), 0, {"first changed commit: {9} commit 9"}},
    };
    for (const tagCase& c : cases)
    {
        TempDir dir;
        const std::vector<std::string> shas = makeRepo(dir, c.commits);
        std::vector<std::string> args = bisectArgs(dir, shas);
        args.insert(args.end(), c.vExtra.begin(), c.vExtra.end());
        const ReportResult result = runCommand(dir, args);
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.error;
        for (std::string start : c.starts)
        {
            for (size_t i = 0; i < shas.size(); ++i)
            {
                const std::string mark = "{" + std::to_string(i) + "}";
                if (const size_t at = start.find(mark); at != std::string::npos)
                    start.replace(at, mark.size(), shas[i]);
            }
            EXPECT_TRUE(hasLineStarting(result, start)) << c.name << ": no line " << start;
        }
        if (std::string(c.name) == "one change")
        {
            // Every run went to the store, labelled with its commit, which
            // varies along one series.
            const ReportResult history = runStore(dir, {"history", "--store", dir.file("runs/results.sqlite")});
            EXPECT_EQ(history.status, 0) << history.error;
            EXPECT_EQ(history.lines.at(0).substr(0, 63), "history of average rate (frames/s) (higher is better): 1 series");
            // The JSON names the commit; the plot draws each commit measured and marks it.
            const nlohmann::json json = nlohmann::json::parse(readText(dir.file("search.json")));
            EXPECT_EQ(json["verdict"], "found");
            EXPECT_EQ(json["culprit"]["commit"], shas[7]);
            EXPECT_EQ(json["culprit"]["against_parent"]["against"], shas[6]);
            EXPECT_EQ(svgValue(dir, "search.svg", "count(//*[local-name()='circle'])"),
                      std::to_string(json["comparisons"].size() + 1));
            EXPECT_EQ(svgValue(dir, "search.svg", "count(//*[local-name()='text'][starts-with(., '" +
                                                      shas[7].substr(0, 12) + " commit 7')])"),
                      "1");
        }
        if (std::string(c.name) == "two changes")
        {
            EXPECT_TRUE(std::any_of(result.lines.begin(), result.lines.end(), [](const std::string& line) {
                return line.find("clearly less than all of it") != std::string::npos;
            })) << "each change is about half of the whole";
        }
    }
}

// Stopped mid-step, by Ctrl-C (status 130, its manifest whole) or killed
// with SIGKILL, the search goes on from its folder: no decided step is
// measured again, and the answer is the same.
TEST(Bisect, ResumedAfterAStopMeasuresNoDecidedStepAgain)
{
    for (const int sig : {SIGINT, SIGKILL})
    {
        TempDir dir;
        const std::vector<std::string> shas = makeRepo(dir, levels({{7, 220}}, 13));
        std::string folder;
        {
            ChildProcess search(bisectArgs(dir, shas), dir.path());
            ASSERT_TRUE(search.readUntil("step 3: " + shas[9].substr(0, 12) + " commit 9 against good " +
                                             shas[0].substr(0, 12),
                                         120000));
            folder = search.lines.at(0).substr(std::string("search in ").size());
            search.signal(sig);
            const int status = search.wait();
            if (sig == SIGINT)
            {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
                const nlohmann::json manifest = nlohmann::json::parse(readText(folder + "/bisect.json"));
                EXPECT_EQ(manifest["verdict"], "interrupted");
                EXPECT_EQ(manifest["comparisons"].size(), 2u);
            }
        }
        const ReportResult resumed = runCommand(dir, {VELKOR_BISECT_BINARY, "--resume", folder});
        EXPECT_EQ(resumed.status, 0) << resumed.error;
        EXPECT_FALSE(hasLineStarting(resumed, "step 1:")) << "a decided step measured again";
        EXPECT_FALSE(hasLineStarting(resumed, "step 2:")) << "a decided step measured again";
        EXPECT_TRUE(hasLineStarting(resumed, "step 3: " + shas[9].substr(0, 12)));
        EXPECT_TRUE(hasLineStarting(resumed, "first changed commit: " + shas[7]));
        EXPECT_TRUE(hasLineStarting(resumed, "build of " + shas[0].substr(0, 12) + ": built before"))
            << "a commit built once is not built again";
    }
}

// A build stopped by Ctrl-C is remembered neither way: the search ends with
// 130, and goes on by building that commit again, to the same answer; a
// build is remembered with its command, so another --build builds again.
TEST(Bisect, AStoppedBuildIsBuiltAgain)
{
    TempDir dir;
    const std::vector<std::string> shas = makeRepo(dir, levels({{7, 220}}, 13));
    const std::string started = dir.file("started"), go = dir.file("go");
    std::vector<std::string> args = bisectArgs(dir, shas);
    const auto build = std::find(args.begin(), args.end(), "--build") + 1;
    *build = "if [ -e " + go + " ]; then sh build.sh; else touch " + started + "; exec sleep 600; fi";
    std::string folder;
    {
        ChildProcess search(args, dir.path());
        ASSERT_TRUE(search.readLine(folder, 60000));
        folder = folder.substr(std::string("search in ").size());
        for (int i = 0; i < 1200 && !std::filesystem::exists(started); ++i)
            usleep(100000);
        ASSERT_TRUE(std::filesystem::exists(started)) << "the first build never began";
        search.signal(SIGINT);
        const int status = search.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        search.readToEnd(10000);
        EXPECT_TRUE(std::find(search.lines.begin(), search.lines.end(),
                              "build of " + shas[0].substr(0, 12) +
                                  ": stopped; it is built again when the search goes on") != search.lines.end());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs/bisect-builds/" + shas[0] + ".built")));
    writeText(go, "");
    const ReportResult resumed = runCommand(dir, {VELKOR_BISECT_BINARY, "--resume", folder});
    EXPECT_EQ(resumed.status, 0) << resumed.error;
    const std::string builtAgain = "build of " + shas[0].substr(0, 12) + ": built";
    EXPECT_NE(std::find(resumed.lines.begin(), resumed.lines.end(), builtAgain), resumed.lines.end())
        << resumed.lines.at(1);
    EXPECT_TRUE(hasLineStarting(resumed, "first changed commit: " + shas[7]));

    // Another command: built again, not taken from the cache.
    *build = "sh build.sh";
    ChildProcess other(args, dir.path());
    std::string line;
    while (other.readLine(line, 60000) && line.rfind("build of ", 0) != 0)
        ;
    EXPECT_EQ(line, builtAgain);
    other.signal(SIGINT);
    other.wait();
}

// A search of short runs (200 frames of 5 ms: all within the 2 s a loose
// log's warm-up would leave out): the store reads its runs with the search's
// warm-up, as one experiment a step, so each block's ratio in the store is
// the one the search weighed; history and compare find them by the commits
// as the search prints them and as git shortens them.
TEST(Bisect, TheStoreReadsTheSearchsRunsAsItWeighedThem)
{
    TempDir dir;
    std::vector<tagCommitSpec> commits(5, {5});
    commits[3].nFrameMs = commits[4].nFrameMs = 10;
    const std::vector<std::string> shas = makeRepo(dir, commits);
    const ReportResult search = runCommand(dir, bisectArgs(dir, shas));
    ASSERT_EQ(search.status, 0) << search.error;
    ASSERT_TRUE(hasLineStarting(search, "first changed commit: " + shas[3])) << allOutput(search);
    const std::string store = dir.file("runs/results.sqlite");
    const ReportResult history = runStore(dir, {"history", "--store", store, "--json", "-"});
    ASSERT_EQ(history.status, 0) << history.error << allOutput(search);
    const nlohmann::json points = nlohmann::json::parse(outputText(history))["series"].at(0)["points"];
    // Each stored run's figure by its step, block and arm, and each step's
    // commits, baseline first.
    std::map<std::string, std::map<int, std::array<double, 2>>> stored;
    std::map<std::string, std::array<std::string, 2>> stepCommits;
    for (const nlohmann::json& point : points)
    {
        const int arm = point["arm"] == "baseline" ? 0 : 1;
        stored[point["experiment"]][point["block"].get<int>()][arm] = point["value"];
        stepCommits[point["experiment"]][arm] = point["labels"]["commit"];
    }
    const nlohmann::json manifest = nlohmann::json::parse(readText(dir.file("search.json")));
    nlohmann::json comparisons = manifest["comparisons"];
    const nlohmann::json confirmed = manifest["culprit"]["against_parent"];
    ASSERT_EQ(confirmed["commit"], shas[3]);
    comparisons.push_back(confirmed);
    size_t blocks = 0;
    for (const nlohmann::json& comparison : comparisons)
    {
        const std::array<std::string, 2> commits = {comparison["against"], comparison["commit"]};
        const auto step = std::find_if(stepCommits.begin(), stepCommits.end(),
                                       [&](const auto& entry) { return entry.second == commits; });
        ASSERT_NE(step, stepCommits.end()) << "no stored experiment of " << commits[1] << "\n" << outputText(history);
        const std::vector<double> ratios = comparison["log_ratios"];
        ASSERT_EQ(ratios.size(), stored[step->first].size()) << step->first;
        for (size_t block = 0; block < ratios.size(); ++block, ++blocks)
        {
            const std::array<double, 2>& arms = stored[step->first].at(int(block + 1));
            EXPECT_NEAR(std::log(arms[1] / arms[0]), ratios[block], 1e-9) << step->first << " block " << block + 1;
        }
    }
    EXPECT_GT(blocks, 0u);
    // The culprit against its parent: the blocks of the step that compared
    // them, paired as the search paired them, to the same ratio.
    for (const size_t length : {12, 7})
    {
        const ReportResult compare =
            runStore(dir, {"compare", "--store", store, "commit=" + shas[2].substr(0, length),
                           "commit=" + shas[3].substr(0, length), "--json", dir.file("compare.json")});
        EXPECT_EQ(compare.status, 0) << compare.error;
        const std::string text = outputText(compare);
        EXPECT_NE(text.find("warm-up: the first 20 frames of each run left out"), std::string::npos) << text;
        EXPECT_NE(text.find("paired: each candidate run against the baseline run of its experiment's block (" +
                            std::to_string(confirmed["blocks"].get<size_t>()) + " blocks)"),
                  std::string::npos)
            << text;
        const nlohmann::json rows = nlohmann::json::parse(readText(dir.file("compare.json")))["comparison"];
        const auto primary = std::find_if(rows.begin(), rows.end(), [](const nlohmann::json& row) { return row["primary"] == true; });
        ASSERT_NE(primary, rows.end());
        EXPECT_NEAR((*primary)["ratio"].get<double>(), confirmed["ratio"].get<double>(), 1e-12);
    }
}

// A manifest that does not hold as a whole is refused before any of it is
// used: one line, status 1, no output written, at once. The search kept in
// the fixtures, each time damaged in one place.
TEST(Bisect, ManifestsThatDoNotHoldAreRefused)
{
    const nlohmann::json kept =
        nlohmann::json::parse(readText(std::string(VELKOR_BISECT_FIXTURES) + "/velkor-search/bisect.json"));
    struct tagCase
    {
        const char* name;
        std::function<void(nlohmann::json&)> damage;
        std::string reason;
    };
    const tagCase cases[] = {
        {"a log ratio beyond any measurement", [](nlohmann::json& m) { m["comparisons"][1]["log_ratios"][0] = 800; },
         "a block of it has a log ratio that no measurement gives (not a finite number within +-20)"},
        {"no commits", [](nlohmann::json& m) { m["commits"] = nlohmann::json::array(); },
         "its \"commits\" is not a list of the good commit and at least one after it"},
        {"one commit", [](nlohmann::json& m) { m["commits"] = nlohmann::json::array({m["commits"][0]}); },
         "its \"commits\" is not a list of the good commit and at least one after it"},
        {"a commit not in the list", [](nlohmann::json& m) { m["comparisons"][2]["commit"] = std::string(40, 'a'); },
         "it names commit \"" + std::string(40, 'a') + "\", which is not in its list"},
        {"a step out of order", [](nlohmann::json& m) { std::swap(m["comparisons"][1], m["comparisons"][2]); },
         "it compares e732748948ae, which the search would not have measured then"},
        {"a culprit its steps do not find", [](nlohmann::json& m) { m["culprit"]["commit"] = m["commits"][3]["sha"]; },
         "it names a culprit that its comparisons do not find"},
        {"no blocks at all", [](nlohmann::json& m) { m["most_blocks"] = 0; }, "its \"least_blocks\" is not a whole number up to 0"},
        {"a threshold that is no number", [](nlohmann::json& m) { m["threshold"] = "2%"; },
         "its \"threshold\" is not a number from 0.000001 to 1.000000"},
        {"not a manifest", [](nlohmann::json& m) { m = nlohmann::json::array(); }, "FOLDER/bisect.json is not JSON"},
    };
    for (const tagCase& c : cases)
    {
        TempDir dir;
        std::filesystem::create_directories(dir.file("runs/search"));
        nlohmann::json manifest = kept;
        c.damage(manifest);
        writeText(dir.file("runs/search/bisect.json"), manifest.dump(2));
        const ReportResult result = runCommand(
            dir, {VELKOR_BISECT_BINARY, "--resume", dir.file("runs/search"), "--svg", "s.svg", "--json", "s.json"});
        EXPECT_EQ(result.status, 1) << c.name;
        std::string reason = c.reason;
        if (const size_t at = reason.find("FOLDER"); at != std::string::npos)
            reason.replace(at, 6, dir.file("runs/search"));
        EXPECT_EQ(result.error, "velkor-bisect: not a velkor search: " + reason + "\n") << c.name;
        EXPECT_TRUE(result.lines.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("s.svg")) || std::filesystem::exists(dir.file("s.json"))) << c.name;
    }
}

namespace
{
// Every process whose command line holds `secret`, as "pid: command".
std::vector<std::string> commandLinesHolding(const std::string& secret)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        // Read as the system call gives it: a process may end while it is read.
        const int file = open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        std::string line(1 << 16, '\0');
        const ssize_t got = file < 0 ? -1 : read(file, line.data(), line.size());
        if (file >= 0)
            close(file);
        line.resize(got > 0 ? size_t(got) : 0);
        if (line.find(secret) != std::string::npos)
        {
            std::replace(line.begin(), line.end(), '\0', ' ');
            found.push_back(entry.path().filename().string() + ": " + line);
        }
    }
    return found;
}
}

// A password-protected store named in VELKOR_STORE: velkor-bisect, and the
// scripts around it and scripts/run, hand it to every velkor-store they start
// through its environment, so that it shows in no process's command line
// (which any user reads) and in no file they write; and the runs are stored.
TEST(Bisect, NoPasswordOnACommandLineOrInAFile)
{
    const std::string password = "S3cret-Pw9";
    velkor::CPostgresServer server(serversEndWithTheTest(), password);
    ASSERT_EQ(server.failure(), "");
    TempDir dir;
    const std::vector<std::string> shas = makeRepo(dir, levels({{2, 220}}, 4));
    const std::string store = server.url() + "&password=" + password;
    std::atomic<bool> done(false);
    std::vector<std::string> seen;
    std::thread watcher([&] {
        while (!done)
            for (const std::string& process : commandLinesHolding(password))
                if (seen.size() < 10)
                    seen.push_back(process);
    });
    const auto run = [&](const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
        ChildProcess process(argv, dir.path(), environment);
        process.readToEnd(300000);
        const int status = process.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " " << status << "\n"
                                                                     << process.standardError();
    };
    std::vector<std::string> search = bisectArgs(dir, shas);
    run(search, {"VELKOR_STORE=" + store});
    const std::vector<std::string> scripted = {VELKOR_SOURCE_DIR "/scripts/bisect", "--repo", dir.file("repo"), "--good",
                                               shas.front(), "--bad", shas.back(), "--build", "sh build.sh", "--arm",
                                               "{build}/out/prog", "--frames", "200", "--seed", "2"};
    run(scripted, {"VELKOR_STORE=" + store, "VELKOR_BUILD_DIR=" VELKOR_BUILD_DIR, "VELKOR_RUNS_DIR=" + dir.file("scripted")});
    run({VELKOR_SOURCE_DIR "/scripts/run", "1"}, {"VELKOR_STORE=" + store, "VELKOR_BUILD_DIR=" VELKOR_BUILD_DIR,
                                                  "VELKOR_RUNS_DIR=" + dir.file("run"), "VELKOR_PLATFORM=device",
                                                  "GALLIUM_NOOP=1"});
    done = true;
    watcher.join();
    EXPECT_TRUE(seen.empty()) << seen.front();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    {
        if (entry.is_regular_file())
        {
            EXPECT_EQ(readText(entry.path().string()).find(password), std::string::npos) << entry.path();
        }
    }
    // Each run found its store: two searches' runs and one timed run.
    const ReportResult history = runStore(dir, {"history", "--store", store});
    EXPECT_EQ(history.error.find(password), std::string::npos);
    EXPECT_TRUE(history.status == 0 || history.status == 4) << history.error;
    ASSERT_FALSE(history.lines.empty());
    EXPECT_EQ(history.lines[0].rfind("history of average rate (frames/s) (higher is better): ", 0), 0u)
        << history.lines[0];
}

// A merge-heavy history: --first-parent lists the commits along the main
// line only (a merged branch's own commits left out); --dry-run measures
// nothing and says how many steps to expect.
TEST(Bisect, FirstParentFollowsTheMainLine)
{
    TempDir dir;
    const std::vector<std::string> shas = makeRepo(dir, levels({}, 3));
    const auto commitAll = [&](const std::string& message) {
        git(dir, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qam", message});
    };
    git(dir, {"checkout", "-qb", "side", shas[1]});
    writeText(dir.file("repo/note"), "side\n");
    commitAll("on the side");
    git(dir, {"checkout", "-q", "-"});
    git(dir, {"-c", "user.name=t", "-c", "user.email=t@t", "merge", "-q", "--no-ff", "-X", "ours", "-m", "the merge",
              "side"});
    writeText(dir.file("repo/note"), "after\n");
    commitAll("after the merge");
    const ReportResult head = runCommand(dir, {"/usr/bin/git", "-C", dir.file("repo"), "rev-parse", "HEAD"});
    const auto listed = [&](bool firstParent) {
        std::vector<std::string> args = {VELKOR_BISECT_BINARY, "--repo", dir.file("repo"), "--good", shas[0],
                                         "--bad", head.lines.at(0), "--dry-run"};
        if (firstParent)
            args.push_back("--first-parent");
        const ReportResult result = runCommand(dir, args);
        EXPECT_EQ(result.status, 0) << result.error;
        std::vector<std::string> subjects;
        for (const std::string& line : result.lines)
            if (line.rfind("  ", 0) == 0)
                subjects.push_back(line.substr(15));
        return subjects;
    };
    EXPECT_EQ(listed(true), (std::vector<std::string>{"commit 1", "commit 2", "the merge", "after the merge"}));
    const std::vector<std::string> all = listed(false);
    EXPECT_NE(std::find(all.begin(), all.end(), "on the side"), all.end()) << "the ancestry path takes the branch";
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs"))) << "a dry run makes nothing";
}

// The rule on seeded ranges of 64 commits: a wrong commit is rare at every
// size of change; at two blocks' noise some searches stay undecided rather
// than guess.
TEST(Bisect, SimulatedSearchesNameTheRightCommit)
{
    for (const double change : {2.0, 5.0, 10.0})
    {
        const velkor::tagSearchFigures figures = velkor::simulateSearch(change, 0.02, 400, 1);
        EXPECT_LE(figures.fWrong, 0.01) << change;
        EXPECT_GE(figures.fFound, change >= 5 ? 0.99 : 0.9) << change;
    }
}
