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
#include <thread>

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
    const std::vector<std::string> args = {"--blocks", "2", "--frames", "8", "--seed", "11",
                                           "--baseline", "", "--candidate", "LP_NUM_THREADS=1"};
    const ExperimentRun run = runExperiment(dir, args);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.folder.empty());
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
    EXPECT_EQ(countPrefix(run.lines, "  Unknown platform VELKOR_PLATFORM=nowhere: use x11, device or surfaceless"), 1u);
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
    ChildProcess experiment({VELKOR_EXPERIMENT_BINARY, "--runs", dir.path(), "--blocks", "4", "--seconds", "8",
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
    for (int waited = 0; !thirdRunHasAFrame(); waited += 10)
    {
        ASSERT_LT(waited, kTimeoutMs) << "the third run drew no frame";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
