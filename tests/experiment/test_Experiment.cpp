// velkor-experiment and velkor-report's paired analysis, run as a user runs
// them: real velkor processes on the test's X server.
#include "ChildProcess.h"
#include "GlTestContext.h"
#include "ReportRun.h"
#include "TempDir.h"
#include "format/ExperimentFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

using namespace velkor;

namespace
{
const int kTimeoutMs = 240000;

struct ExperimentRun
{
    int status;
    std::vector<std::string> lines;
    std::string error;
    std::string folder;
};

std::string folderOf(const std::vector<std::string>& lines)
{
    const std::string prefix = "experiment in ";
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return "";
}

ExperimentRun runExperiment(const TempDir& dir, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment = {})
{
    std::vector<std::string> argv = {VELKOR_EXPERIMENT_BINARY, "--runs", dir.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess experiment(argv, dir.path(), environment);
    experiment.readToEnd(kTimeoutMs);
    const int status = experiment.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, experiment.lines, experiment.standardError(),
            folderOf(experiment.lines)};
}

nlohmann::json manifestOf(const std::string& folder)
{
    return nlohmann::json::parse(readText(folder + "/" + g_strManifestFile));
}

// Waits in short steps until `happened`; false once the suite's time for
// a run has gone by without it.
bool waitUntil(const std::function<bool()>& happened)
{
    for (int waited = 0; !happened(); waited += 10)
    {
        if (waited >= kTimeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += " " + name;
    return text;
}

size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}
}

// Two blocks of equal work: each run a fresh velkor of 8 frames, the order
// of each block drawn from the seed, the machine sampled beside each run,
// the manifest naming every file; the same seed gives the same orders. The
// analysis leaves out each run's first frame, however fast the frames are.
TEST(Experiment, BlocksOfEqualWorkAndTheirManifest)
{
    TempDir dir;
    const std::vector<std::string> args = {"--force", "--blocks", "2", "--frames", "8", "--seed", "11",
                                           "--baseline", "", "--candidate", "LP_NUM_THREADS=1"};
    const ExperimentRun run = runExperiment(dir, args);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.folder.empty());
    // Too few blocks for any verdict, forced, is still said before the first run.
    EXPECT_EQ(run.error.substr(0, run.error.find('\n') + 1),
              "velkor-experiment: --blocks 2: with 5 blocks or fewer the signed-rank test can never reach p < 0.05: "
              "the analysis will say ~ whatever the difference\n");
    EXPECT_EQ(countPrefix(run.lines, "block 1 of 2, "), 2u);
    EXPECT_EQ(countPrefix(run.lines, "block 2 of 2, "), 2u);
    EXPECT_EQ(countPrefix(run.lines, "headline, average rate (frames/s): ~ (too few blocks: the smallest p with 2 "
                                     "blocks is 0.500)"),
              1u);
    EXPECT_EQ(countPrefix(run.lines, "warm-up: the first frame of each run left out"), 1u);

    const nlohmann::json manifest = manifestOf(run.folder);
    EXPECT_EQ(manifest["schema_version"], g_nManifestVersion);
    EXPECT_EQ(manifest["seed"], 11);
    EXPECT_EQ(manifest["frames"], 8);
    EXPECT_EQ(manifest["warmup_frames"], 1);
    EXPECT_EQ(manifest["arms"]["candidate"]["environment"]["LP_NUM_THREADS"], "1");
    EXPECT_EQ(manifest["arms"]["baseline"]["system"]["surface.width"], "1440");
    ASSERT_EQ(manifest["runs"].size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        const nlohmann::json& entry = manifest["runs"][i];
        EXPECT_EQ(entry["block"], i / 2 + 1);
        EXPECT_EQ(entry["arm"], manifest["orders"][i / 2][i % 2]);
        EXPECT_EQ(entry["frames"], 8);
        EXPECT_EQ(entry["exit_status"], 0);
        EXPECT_FALSE(entry["interrupted"].get<bool>());
        const std::string samples = readText(run.folder + "/" + entry["samples"].get<std::string>());
        EXPECT_EQ(samples.rfind(g_strSampleColumns, 0), 0u) << samples;
        EXPECT_GE(std::count(samples.begin(), samples.end(), '\n'), 2);
        EXPECT_TRUE(entry["environment_summary"]["other_cpu_mean_percent"].is_number());
    }
    // No such files here; an absent source is null, never 0.
    if (!std::filesystem::exists("/sys/class/thermal/thermal_zone0"))
    {
        EXPECT_TRUE(manifest["runs"][0]["environment_summary"]["temperature_rise_c"].is_null());
    }

    // Again at the no-op driver, the fastest GPU there is: the same orders,
    // and the same warm-up of one frame however fast the frames are.
    TempDir again;
    const ExperimentRun second = runExperiment(again, args, {"GALLIUM_NOOP=1"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(manifestOf(second.folder)["orders"], manifest["orders"]);
    EXPECT_EQ(countPrefix(second.lines, "warm-up: the first frame of each run left out"), 1u);
}

// Bad commands are refused before any run, each with its reason.
TEST(Experiment, CommandsThatCannotRun)
{
    struct Case
    {
        std::string baseline;
        std::string error;
    };
    const Case cases[] = {
        {"'unbalanced", "velkor-experiment: --baseline ''unbalanced': unbalanced quotes\n"},
        {"$(reboot)", "velkor-experiment: --baseline '$(reboot)': command substitution is not allowed\n"},
        {"A=1 | cat", "velkor-experiment: --baseline 'A=1 | cat': an unquoted | & ; < > ( ) { } or newline\n"},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        const ExperimentRun run = runExperiment(dir, {"--baseline", c.baseline, "--candidate", ""});
        EXPECT_EQ(run.status, 2) << c.baseline;
        EXPECT_EQ(run.error, c.error);
        EXPECT_TRUE(run.lines.empty()) << c.baseline;
    }
    const ExperimentRun missing = runExperiment(dir, {"--baseline", "", "--candidate", "no/such/velkor"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.error, "velkor-experiment: --candidate 'no/such/velkor': no program " + dir.path() +
                                 "/no/such/velkor to run\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind("experiment-", 0), 0u) << "a folder for an experiment that never ran";
}

// A run that fails stops the experiment: its log's last lines are shown,
// and the analysis has no block to call "~".
TEST(Experiment, FailingArmStopsTheExperiment)
{
    TempDir dir;
    const ExperimentRun run =
        runExperiment(dir, {"--blocks", "6", "--frames", "2", "--baseline", "", "--candidate", "VELKOR_PLATFORM=nowhere"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(countPrefix(run.lines, "block 1, candidate: failed (exit status 1); the end of its log "), 1u);
    EXPECT_EQ(countPrefix(run.lines, "  Unknown platform VELKOR_PLATFORM=nowhere: use x11, wayland, device or surfaceless"), 1u);
    EXPECT_EQ(countPrefix(run.lines, "block 2"), 0u);
    EXPECT_EQ(countPrefix(run.lines, "headline"), 1u);
    for (const std::string& line : run.lines)
        EXPECT_EQ(line.find("  ~"), std::string::npos) << line;
    EXPECT_NE(run.error.find("no complete block"), std::string::npos) << run.error;
    EXPECT_TRUE(manifestOf(run.folder)["runs"].back()["failed"].get<bool>());
}

// Ctrl-C stops the current run: velkor finishes the frame in flight and
// cleans up, its files are kept marked interrupted, the finished blocks are
// analysed, the status is 130 and no velkor is left running.
TEST(Experiment, InterruptStopsTheCurrentRun)
{
    TempDir dir;
    const std::string mark = "VELKOR_TEST_MARK=" + dir.path();
    // Runs long enough to have frames past the warm-up on a loaded machine.
    ChildProcess experiment({VELKOR_EXPERIMENT_BINARY, "--runs", dir.path(), "--force", "--blocks", "4", "--seconds", "8",
                             "--baseline", "", "--candidate", ""},
                            dir.path(), {mark});
    std::string line;
    int finished = 0;
    while (finished < 2 && experiment.readLine(line, kTimeoutMs))
    {
        experiment.lines.push_back(line);
        finished += line.rfind("block 1 of 4, ", 0) == 0;
    }
    ASSERT_EQ(finished, 2);
    // The third run has drawn a frame: Ctrl-C lands inside it.
    const std::string folder = folderOf(experiment.lines);
    auto thirdRunHasAFrame = [&] {
        for (const char* arm : {"baseline", "candidate"})
            if (readText(folder + "/block-02-" + arm + ".log").find("\nTimes : ") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(thirdRunHasAFrame)) << "the third run drew no frame";
    experiment.signal(SIGINT);
    experiment.readToEnd(kTimeoutMs);
    const int status = experiment.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const nlohmann::json runs = manifestOf(folder)["runs"];
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[2]["interrupted"].get<bool>());
    const std::vector<std::string> log = splitLines(readText(folder + "/" + runs[2]["log"].get<std::string>()));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), std::vector<std::string>({"cleaning...", "done..."}));
    EXPECT_NE(std::find(log.begin(), log.end(), "Caught signal 2"), log.end());
    EXPECT_EQ(countPrefix(experiment.lines, "velkor-report: experiment " + folder + ": 1 complete of 4 blocks planned"),
              1u);
    EXPECT_EQ(processesWith(mark), std::vector<std::string>());
}

namespace
{
std::vector<std::string> folderNames(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

// The stand-in arm in milliseconds, with its settings.
std::string fakeArm(const std::string& settings = "")
{
    return settings + (settings.empty() ? "" : " ") + VELKOR_FAKE_VELKOR;
}
}

// A usage error is one line and status 2, before any run and any folder.
TEST(Experiment, UsageErrorsBeforeAnyRun)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string error;
    };
    const std::string arms = "--baseline '' --candidate ''";
    const Case cases[] = {
        {{"--frames", "-3"}, "--frames -3: give a whole number from 1 up"},
        {{"--frames", "01"}, "--frames 01: give a whole number from 1 up"},
        {{"--seconds", "nan"}, "--seconds nan: give a number of seconds above 0 and at most a week (604800)"},
        {{"--seconds", "0"}, "--seconds 0: give a number of seconds above 0 and at most a week (604800)"},
        {{"--seconds", "1e300"}, "--seconds 1e300: give a number of seconds above 0 and at most a week (604800)"},
        {{"--blocks", "0"}, "--blocks 0: give a whole number from 1 up"},
        {{"--blocks", "100001"}, "--blocks 100001: give a whole number from 1 to 100000"},
        {{"--blocks", "5"}, "--blocks 5: with 5 blocks or fewer the signed-rank test can never reach p < 0.05: the "
                            "analysis will say ~ whatever the difference; give --blocks 6 or more, or --precision "
                            "(--force runs them)"},
        {{"--max-blocks", "200000"}, "--max-blocks 200000: give a whole number from 1 to 100000"},
        {{"--seconds", "0.001"}, "--seconds 0.001: the first 2 s of each run are its warm-up, which the analysis "
                                 "leaves out; give more than 2 s, or --frames"},
        {{"--seconds", "2"}, "--seconds 2: the first 2 s of each run are its warm-up, which the analysis leaves out; "
                             "give more than 2 s, or --frames"},
        {{"--frames", "10", "--warmup-frames", "10"}, "--warmup-frames 10: leaves none of the 10 frames"},
        {{"--warmup-frames", "1"}, "--warmup-frames leaves out frames of runs of --frames; give --frames too"},
        {{"--seconds", "2", "--frames", "2"}, "--seconds and --frames: give one, a length or a count of frames"},
        {{"--precision", "-1"}, "--precision -1: give a percentage above 0 and at most 100"},
        {{"--metric", "nosuch"}, "--metric nosuch: the figures are average_fps, median_ms, p90_ms, p99_ms, "
                                 "clr_median_ms, bind_median_ms, cpu_median_ms, render_median_ms, swap_median_ms, "
                                 "gpu_median_ms"},
        {{"--runs", "/proc/no/such"}, "--runs /proc/no/such: the experiment's folder cannot be made: No such file or "
                                      "directory"},
        {{"--nosuch"}, "unknown option --nosuch"},
        {{"--block", "6"}, "unknown option --block: did you mean --blocks?"},
        {{"--seconds=3", "--Frames=9"}, "unknown option --Frames: did you mean --frames?"},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--baseline", "", "--candidate", ""});
        const ExperimentRun run = runExperiment(dir, args);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.error, "velkor-experiment: " + c.error + "\n");
        EXPECT_TRUE(run.lines.empty()) << c.error;
        EXPECT_EQ(folderNames(dir), std::vector<std::string>({"stderr.txt"})) << c.error;
    }
    // A shell would expand these in the arm's folder: refused, not guessed.
    for (const auto& [command, error] :
         {std::pair{"A=$HOME", "$ would expand a variable; quote it ('...') or write it out"},
          std::pair{"~/velkor", "~ would expand to a home folder; quote it ('...') or write it out"},
          std::pair{"LABEL=*", "* ? or [ would expand to the names of files in the arm's folder; quote it ('...') or "
                               "write it out"}})
    {
        TempDir dir;
        const ExperimentRun run = runExperiment(dir, {"--baseline", "", "--candidate", command});
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_EQ(run.error, std::string("velkor-experiment: --candidate '") + command + "': " + error + "\n");
    }
    // A misspelt variable would run the arm unchanged and make a false "~";
    // one no program reads is nobody's to judge.
    for (const auto& [command, name, meant] :
         {std::tuple{"LP_NUM_THRADS=1", "LP_NUM_THRADS", "LP_NUM_THREADS"},
          std::tuple{"LP_NUM_THREDAS=1", "LP_NUM_THREDAS", "LP_NUM_THREADS"},
          std::tuple{"lp_num_threads=1", "lp_num_threads", "LP_NUM_THREADS"},
          std::tuple{"GALLIUM_NOOP=1 VBLANK_MODE=0", "VBLANK_MODE", "vblank_mode"},
          std::tuple{"MESA_GL_VERSION_OVERIDE=3.0", "MESA_GL_VERSION_OVERIDE", "MESA_GL_VERSION_OVERRIDE"},
          std::tuple{"VELKOR_PLATFORMS=device", "VELKOR_PLATFORMS", "VELKOR_PLATFORM"}})
    {
        TempDir dir;
        const ExperimentRun run = runExperiment(dir, {"--baseline", "", "--candidate", command});
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_EQ(run.error, std::string("velkor-experiment: --candidate '") + command + "': " + name +
                                 " is no variable velkor, Mesa, EGL or GL reads; did you mean " + meant +
                                 "? (--force runs it as written)\n");
        EXPECT_TRUE(run.lines.empty()) << command;
    }
    for (const char* command : {"LP_NUM_THREADS=1 GALLIUM_NOOP=1 vblank_mode=0", "MY_OWN_SETTING=1 LP=2"})
    {
        TempDir dir;
        const ExperimentRun run = runExperiment(dir, {"--blocks", "2", "--baseline", "", "--candidate", command});
        EXPECT_EQ(run.error.rfind("velkor-experiment: --blocks 2: ", 0), 0u) << command << ": " << run.error;
    }
    TempDir dir;
    EXPECT_EQ(runExperiment(dir, {"--baseline", "", "--candidate", "LABEL='*' A='$HOME'", "--help"}).status, 0);

    // An experiment's folder is no place for another.
    const std::string earlier = dir.file("experiment-20261217-010203");
    std::filesystem::create_directory(earlier);
    writeText(earlier + "/experiment.json", "{}\n");
    const ExperimentRun nested = runExperiment(dir, {"--runs", earlier, "--baseline", "", "--candidate", ""});
    EXPECT_EQ(nested.status, 2);
    EXPECT_EQ(nested.error, "velkor-experiment: --runs " + earlier +
                                ": is an experiment's folder (it holds experiment.json); give the folder that "
                                "experiments go in\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(earlier), std::filesystem::directory_iterator()), 1)
        << "a folder made inside the earlier experiment's";
}

// What the system can refuse the runner, made to happen by a preloaded shim:
// a program that cannot start ends its run with one line and signals
// nothing else; no pidfd, and the runs are waited for all the same; a full
// disk keeps the last manifest written, says so, and stops.
TEST(Experiment, SystemFailuresCostOneLine)
{
    const std::string shim = std::string("LD_PRELOAD=") + VELKOR_PROCESS_FAULTS;
    const std::vector<std::string> args = {"--force", "--blocks", "2", "--frames", "5", "--seed", "3",
                                           "--baseline", fakeArm(), "--candidate", fakeArm("FAKE_MS=40")};
    {
        TempDir dir;
        const ExperimentRun run = runExperiment(dir, args, {shim, "VELKOR_TEST_FAIL_SPAWN=2"});
        EXPECT_EQ(run.status, 1) << run.error;
        EXPECT_EQ(countPrefix(run.lines, "block 1 of 2, "), 1u) << "the first run started";
        EXPECT_EQ(countPrefix(run.lines, "block 1, "), 1u) << "the second could not";
        EXPECT_NE(std::find_if(run.lines.begin(), run.lines.end(),
                               [](const std::string& line) {
                                   return line.find(": could not start: cannot start ") != std::string::npos &&
                                          line.find(": Resource temporarily unavailable") != std::string::npos;
                               }),
                  run.lines.end());
        const nlohmann::json manifest = manifestOf(run.folder);
        EXPECT_EQ(manifest["end"], "failed");
        EXPECT_FALSE(manifest["runs"][1]["start_error"].is_null());
    }
    {
        TempDir dir;
        const ExperimentRun run = runExperiment(dir, args, {shim, "VELKOR_TEST_NO_PIDFD=1"});
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(manifestOf(run.folder)["runs"].size(), 4u);
        EXPECT_EQ(manifestOf(run.folder)["end"], "complete");
    }
    {
        // The manifest is written before the first run and after each: the
        // third is written with the disk full, after the second run. The
        // room kept for it is given up, and it records both runs and why
        // the experiment stopped.
        TempDir dir;
        const ExperimentRun run = runExperiment(dir, args, {shim, "VELKOR_TEST_FULL_AT=3"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.error.find("velkor-experiment: the disk is full: " + run.folder +
                                 "/experiment.json records the runs so far, and the experiment stops\n"),
                  std::string::npos)
            << run.error;
        const nlohmann::json manifest = manifestOf(run.folder);
        EXPECT_EQ(manifest["runs"].size(), 2u);
        EXPECT_EQ(manifest["end"], "disk_full");
        EXPECT_FALSE(std::filesystem::exists(run.folder + "/experiment.json.new"));
        EXPECT_FALSE(std::filesystem::exists(run.folder + "/experiment.json.reserve"));
        EXPECT_EQ(countPrefix(run.lines, "velkor-report: experiment " + run.folder + ": 1 complete of 2 blocks"), 1u);
        EXPECT_EQ(countPrefix(run.lines, "end: the disk filled; the experiment stopped with the runs recorded here"),
                  1u);
    }
    {
        // A quota met as the file is closed: its own error, and the last
        // manifest written stays.
        TempDir dir;
        const ExperimentRun run = runExperiment(dir, args, {shim, "VELKOR_TEST_QUOTA_AT=2"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.error.find("experiment.json cannot be written (Disk quota exceeded); it keeps the last one "
                                 "written, and the experiment stops\n"),
                  std::string::npos)
            << run.error;
        EXPECT_EQ(manifestOf(run.folder)["runs"].size(), 0u);
        EXPECT_FALSE(std::filesystem::exists(run.folder + "/experiment.json.new"));
    }
    {
        // The machine's samples on a full disk: each run says so, and so
        // does its manifest entry.
        TempDir dir;
        const ExperimentRun run = runExperiment(dir, args, {shim, "VELKOR_TEST_FULL_SAMPLES=1"});
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(countPrefix(run.lines, "block 1, baseline: the machine's samples block-01-baseline.env.csv are cut "
                                         "short: No space left on device"),
                  1u);
        const nlohmann::json manifest = manifestOf(run.folder);
        for (const nlohmann::json& entry : manifest["runs"])
            EXPECT_EQ(entry["samples_error"], "cut short: No space left on device");
    }
}

// A runner whose starter ignores SIGCHLD, so that an ended child vanishes
// with its status: the guard's report still gives each run's status, and a
// run whose guard is killed too is said to be lost, never taken for a run
// that exited 0.
TEST(Experiment, ChildrenThatVanish)
{
    const std::string shim = std::string("LD_PRELOAD=") + VELKOR_PROCESS_FAULTS;
    struct Case
    {
        std::string arm;
        std::string line;
    };
    const Case cases[] = {
        {fakeArm("FAKE_MODE=fail"), "block 1, candidate: failed (exit status 1); the end of its log "},
        {fakeArm("FAKE_MODE=orphan"), "block 1, candidate: failed (its process was lost: another process reaped it, "
                                      "so its exit status is unknown); the end of its log "},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        const std::string mark = "VELKOR_TEST_MARK=" + dir.path();
        const ExperimentRun run =
            runExperiment(dir, {"--force", "--blocks", "1", "--frames", "5", "--seed", "1", "--baseline", fakeArm(), "--candidate", c.arm},
                          {shim, "VELKOR_TEST_IGNORE_CHILDREN=1", mark});
        EXPECT_EQ(run.status, 1) << c.arm;
        EXPECT_EQ(countPrefix(run.lines, c.line), 1u) << c.arm << "\n" << run.error;
        EXPECT_EQ(processesWith(mark), std::vector<std::string>()) << c.arm;
    }
}

// Arms whose processes come and go by the hundred while the machine is
// sampled: the sampler reads what is there when it reads it, every run ends
// whole, and the child each arm leaves running ends with its run.
TEST(Experiment, ArmsThatKeepStartingChildren)
{
    TempDir dir;
    const std::string mark = "VELKOR_TEST_MARK=" + dir.path();
    const std::string arm = fakeArm("FAKE_MODE=spawn FAKE_MS=20");
    const ExperimentRun run =
        runExperiment(dir, {"--force", "--blocks", "2", "--frames", "60", "--baseline", arm, "--candidate", arm}, {mark});
    EXPECT_EQ(run.status, 0) << run.error;
    const nlohmann::json manifest = manifestOf(run.folder);
    EXPECT_EQ(manifest["end"], "complete");
    ASSERT_EQ(manifest["runs"].size(), 4u);
    for (const nlohmann::json& entry : manifest["runs"])
    {
        EXPECT_FALSE(entry["failed"].get<bool>());
        EXPECT_EQ(entry["frames"], 60);
    }
    EXPECT_EQ(processesWith(mark), std::vector<std::string>());
}

// A private X server that starts and never names its display: Ctrl-C ends
// the wait for it, the experiment's folder records the stop, and the
// server is gone with the runner.
TEST(Experiment, SilentXServerYieldsToCtrlC)
{
    TempDir dir;
    const std::string mark = "VELKOR_TEST_MARK=" + dir.path();
    const std::string started = dir.file("server-started");
    ChildProcess experiment({VELKOR_EXPERIMENT_BINARY, "--runs", dir.path(), "--force", "--blocks", "1", "--frames", "5",
                             "--baseline", "", "--candidate", ""},
                            dir.path(),
                            {"DISPLAY", "VELKOR_PLATFORM", std::string("LD_PRELOAD=") + VELKOR_PROCESS_FAULTS,
                             std::string("VELKOR_TEST_XVFB=") + VELKOR_SILENT_SERVER, "SILENT_SERVER_STARTED=" + started,
                             mark});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(started); })) << "the server never started";
    experiment.signal(SIGINT);
    experiment.readToEnd(kTimeoutMs);
    const int status = experiment.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(manifestOf(folderOf(experiment.lines))["end"], "interrupted");
    EXPECT_EQ(processesWith(mark), std::vector<std::string>());
}

// The runner's own file replaced while it runs, as a build beside it
// does: its guards and its analysis still start.
TEST(Experiment, ProgramRebuiltWhileItRuns)
{
    TempDir dir;
    const std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(VELKOR_EXPERIMENT_BINARY, bin + "/velkor-experiment");
    std::filesystem::create_symlink(VELKOR_REPORT_BINARY, bin + "/velkor-report");
    const std::string arm = fakeArm("FAKE_MODE=slow FAKE_SECONDS=1");
    ChildProcess experiment({bin + "/velkor-experiment", "--runs", dir.path(), "--force", "--blocks", "2", "--frames", "5",
                             "--baseline", arm, "--candidate", arm},
                            dir.path());
    std::string line;
    while (line.rfind("block 1 of 2, ", 0) != 0 && experiment.readLine(line, kTimeoutMs))
        experiment.lines.push_back(line);
    ASSERT_EQ(line.rfind("block 1 of 2, ", 0), 0u) << experiment.standardError();
    std::filesystem::remove(bin + "/velkor-experiment");
    experiment.readToEnd(kTimeoutMs);
    const int status = experiment.wait();
    ASSERT_TRUE(WIFEXITED(status)) << experiment.standardError();
    EXPECT_EQ(WEXITSTATUS(status), 0) << experiment.standardError();
    EXPECT_EQ(countPrefix(experiment.lines, "block 2 of 2, "), 2u);
    EXPECT_EQ(countPrefix(experiment.lines, "velkor-report: experiment "), 1u);
}

// Its output read by a program that stops reading (| head -n 1): the runner
// takes that as a stop, and its folder records how it ended.
TEST(Experiment, ReaderThatGoesAwayIsAStop)
{
    TempDir dir;
    const std::string mark = "VELKOR_TEST_MARK=" + dir.path();
    const std::string command = std::string("'") + VELKOR_EXPERIMENT_BINARY + "' --runs '" + dir.path() +
                                "' --force --blocks 4 --frames 5 --baseline '" + fakeArm() + "' --candidate '" + fakeArm() +
                                "' | head -n 1";
    ChildProcess pipeline({"/bin/bash", "-c", command}, dir.path(), {mark});
    pipeline.readToEnd(kTimeoutMs);
    pipeline.wait();
    ASSERT_EQ(pipeline.lines.size(), 1u);
    std::vector<std::string> folders;
    for (const std::string& name : folderNames(dir))
        if (name.rfind("experiment-", 0) == 0)
            folders.push_back(dir.file(name));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(manifestOf(folders[0])["end"], "interrupted");
    EXPECT_EQ(processesWith(mark), std::vector<std::string>());
}

// An arm that ignores SIGINT and starts a child of its own, in a run of
// frames: stopped after the run's limit, then killed with its child after
// the grace period; its run failed, and nothing it started is left. The
// other arm may meet the limit too on a slow machine: the experiment goes
// on past it, and only the hung arm is judged.
TEST(Experiment, HungArmIsEndedWithWhatItStarted)
{
    TempDir dir;
    const std::string mark = "VELKOR_TEST_MARK=" + dir.path();
    const ExperimentRun run =
        runExperiment(dir, {"--force", "--blocks", "1", "--frames", "5", "--limit", "1", "--grace", "1", "--keep-going",
                            "--baseline", fakeArm("FAKE_MODE=hang"), "--candidate", fakeArm()},
                      {mark});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(countPrefix(run.lines, "block 1, baseline: failed (stopped by --limit after 1 s, before its 5 frames, "
                                     "then killed after a grace period; exit status 137); the end of its log "
                                     "block-01-baseline.log:"),
              1u)
        << run.error;
    const nlohmann::json manifest = manifestOf(run.folder);
    for (const nlohmann::json& entry : manifest["runs"])
        if (entry["arm"] == "baseline")
        {
            EXPECT_TRUE(entry["killed"].get<bool>());
            EXPECT_TRUE(entry["limited"].get<bool>());
        }
    EXPECT_EQ(processesWith(mark), std::vector<std::string>());

    // One that ends at SIGINT before its frames is stopped by the limit too,
    // whatever its status: it did not do the work the other arm did.
    TempDir slow;
    const ExperimentRun stopped =
        runExperiment(slow, {"--force", "--blocks", "1", "--frames", "5", "--limit", "1", "--keep-going", "--baseline",
                             fakeArm("FAKE_MODE=slow"), "--candidate", fakeArm()});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(countPrefix(stopped.lines, "block 1, baseline: failed (stopped by --limit after 1 s, before its 5 "
                                         "frames; exit status 130); the end of its log block-01-baseline.log:"),
              1u)
        << stopped.error;
}

// The runner killed outright at a moment drawn from the seed, in the middle
// of an experiment whose arms keep starting children: nothing it started is
// left, and its manifest, where it wrote one, says that it was cut short.
class RunnerKilled : public testing::TestWithParam<int>
{
};

TEST_P(RunnerKilled, LeavesNothingRunning)
{
    TempDir dir;
    const std::string mark = "VELKOR_TEST_MARK=" + dir.path();
    const std::string arm = fakeArm("FAKE_MODE=spawn FAKE_MS=2");
    std::mt19937 random{unsigned(GetParam())};
    const int moment = std::uniform_int_distribution<int>(0, 3000)(random);
    ChildProcess experiment({VELKOR_EXPERIMENT_BINARY, "--runs", dir.path(), "--blocks", "1000", "--frames", "20",
                             "--baseline", arm, "--candidate", arm},
                            dir.path(), {mark});
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    experiment.signal(SIGKILL);
    experiment.readToEnd(kTimeoutMs);
    experiment.wait();
    ASSERT_TRUE(waitUntil([&] { return processesWith(mark).empty(); }))
        << "left running after " << moment << " ms:" << joined(processesWith(mark));
    const std::string folder = folderOf(experiment.lines);
    if (folder.empty() || !std::filesystem::exists(folder + "/" + g_strManifestFile))
        return; // killed before its first manifest
    EXPECT_FALSE(manifestOf(folder).contains("end")) << moment << " ms";
    const ReportResult report = runReport(dir, {folder});
    EXPECT_NE(std::find(report.lines.begin(), report.lines.end(),
                        "end: no end recorded: the runner did not finish (it was killed, or is still running)"),
              report.lines.end())
        << moment << " ms";
}

INSTANTIATE_TEST_SUITE_P(Moments, RunnerKilled, testing::Range(1, 21));

// The runner killed outright, or hung up on: its arm (and what that
// started) ends with it. Killed, its manifest records no end, and the
// analysis says so.
TEST(Experiment, ArmsEndWithTheRunner)
{
    for (const int sig : {SIGKILL, SIGHUP})
    {
        TempDir dir;
        const std::string mark = "VELKOR_TEST_MARK=" + dir.path();
        ChildProcess experiment({VELKOR_EXPERIMENT_BINARY, "--runs", dir.path(), "--force", "--blocks", "1", "--seconds", "600",
                                 "--baseline", fakeArm("FAKE_MODE=slow"), "--candidate", fakeArm("FAKE_MODE=slow")},
                                dir.path(), {mark});
        std::string line;
        while (folderOf(experiment.lines).empty() && experiment.readLine(line, kTimeoutMs))
            experiment.lines.push_back(line);
        const std::string folder = folderOf(experiment.lines);
        ASSERT_FALSE(folder.empty());
        // The first arm has started: its log has its first line.
        auto started = [&] {
            for (const char* arm : {"baseline", "candidate"})
                if (readText(folder + "/block-01-" + arm + ".log").find("done...") != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_TRUE(waitUntil(started)) << "no arm started";
        experiment.signal(sig);
        experiment.readToEnd(kTimeoutMs);
        experiment.wait();
        ASSERT_TRUE(waitUntil([&] { return processesWith(mark).empty(); }))
            << "left running:" << joined(processesWith(mark));
        const nlohmann::json manifest = manifestOf(folder);
        if (sig == SIGKILL)
        {
            EXPECT_FALSE(manifest.contains("end"));
            const ReportResult report = runReport(dir, {folder});
            EXPECT_NE(std::find(report.lines.begin(), report.lines.end(),
                                "end: no end recorded: the runner did not finish (it was killed, or is still running)"),
                      report.lines.end());
        }
        else
            EXPECT_EQ(manifest["end"], "interrupted");
    }
}
