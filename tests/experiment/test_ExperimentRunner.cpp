// The experiment runner's decisions, with arms that run in no time: the
// order of the blocks, a stop, a failed arm, the precision asked for, the
// manifest after every run. Real processes are the business of the runner's
// own tests (test_Experiment.cpp).
#include "GlTestContext.h"
#include "TempDir.h"
#include "experiment/Experiment.h"
#include "format/ExperimentFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <sstream>

using namespace velkor;

namespace
{
// What one fake run does.
struct tagFakeRun
{
    double fFrameMs = 50;
    bool bFail = false;
    bool bStop = false; // the user stops the experiment during this run
};

// Writes each run's log as velkor would, at once, as the script says.
class CFakeArms : public IArmRunner
{
public:
    explicit CFakeArms(std::function<tagFakeRun(unsigned, EArm)> script) : m_fnScript(std::move(script)) {}

    bool start(bool) override { return true; }

    tagArmOutcome run(const tagArmRequest& request, const tagRunLimits& limits, double) override
    {
        const tagFakeRun fake = m_fnScript(request.nBlock, request.eArm);
        m_vCalls.push_back({request.nBlock, request.eArm});
        m_vManifestRunsBefore.push_back(manifestRuns(request.strLog));
        tagArmOutcome outcome;
        std::string log = "gl.renderer : fake\n";
        const int ms = int(std::lround(fake.fFrameMs));
        for (unsigned long long f = 0; f < (limits.nFrames ? limits.nFrames : 30); ++f)
            log += "Times : clr:0, bind:0, cpu:0, render:" + std::to_string(ms / 2) + ", swap:" +
                   std::to_string(ms - ms / 2) + ", tot:" + std::to_string(ms) + "\n";
        if (fake.bFail)
        {
            log = "X failed to open display.\nError initializing NVidia window system\n";
            outcome.nExitStatus = 1;
        }
        writeText(request.strLog, log + (fake.bFail ? "" : "cleaning...\ndone...\n"));
        if (fake.bStop)
        {
            g_bExperimentStop = 1;
            outcome.bInterrupted = true;
            outcome.nExitStatus = 130;
        }
        return outcome;
    }

    std::vector<std::pair<unsigned, EArm>> m_vCalls;
    std::vector<size_t> m_vManifestRunsBefore; // the runs the manifest held as each run began

private:
    static size_t manifestRuns(const std::string& logPath)
    {
        const std::string folder = logPath.substr(0, logPath.rfind('/'));
        const nlohmann::json manifest = nlohmann::json::parse(readText(folder + "/" + g_strManifestFile));
        return manifest[manifest::kRuns].size();
    }

    std::function<tagFakeRun(unsigned, EArm)> m_fnScript;
};

struct tagOutcome
{
    int nStatus;
    nlohmann::json stManifest;
    std::string strOutput;
};

tagOutcome runWith(CFakeArms& arms, const TempDir& dir, tagExperimentOptions options)
{
    options.strFolder = dir.path();
    options.stLimits.nFrames = 20;
    options.nWarmUpFrames = 2;
    g_bExperimentStop = 0;
    testing::internal::CaptureStdout();
    const int status = CExperiment(options, arms).run();
    const std::string output = testing::internal::GetCapturedStdout();
    g_bExperimentStop = 0;
    return {status, nlohmann::json::parse(readText(dir.file(g_strManifestFile))), output};
}

tagExperimentOptions optionsOf(unsigned blocks, unsigned long long seed)
{
    tagExperimentOptions options;
    options.nBlocks = blocks;
    options.nSeed = seed;
    return options;
}
}

// Each block runs both arms, in an order drawn from the seed; the same seed
// gives the same orders; the manifest is written before every run and holds
// the runs before it.
TEST(ExperimentRunner, BlocksInTheSeedsOrderAndTheManifestAfterEachRun)
{
    auto steady = [](unsigned, EArm) { return tagFakeRun{}; };
    TempDir first, second;
    CFakeArms a(steady), b(steady);
    const tagOutcome one = runWith(a, first, optionsOf(10, 7));
    const tagOutcome two = runWith(b, second, optionsOf(10, 7));
    EXPECT_EQ(one.nStatus, 0);
    EXPECT_EQ(one.stManifest["end"], "complete");
    EXPECT_EQ(one.stManifest["orders"], two.stManifest["orders"]);
    ASSERT_EQ(a.m_vCalls.size(), 20u);
    std::set<std::string> seen;
    for (size_t i = 0; i < a.m_vCalls.size(); ++i)
    {
        EXPECT_EQ(a.m_vCalls[i].first, i / 2 + 1);
        EXPECT_EQ(g_strArmNames[a.m_vCalls[i].second], one.stManifest["orders"][i / 2][i % 2]);
        EXPECT_EQ(a.m_vManifestRunsBefore[i], i);
        seen.insert(one.stManifest["orders"][i / 2][0]);
    }
    EXPECT_EQ(seen.size(), 2u) << "ten blocks do not all start with one arm";
    EXPECT_EQ(one.stManifest["runs"].size(), 20u);
    EXPECT_EQ(one.stManifest["warmup_frames"], 2);
}

// A stop ends the run in progress and starts no other; a failed run stops
// the experiment unless it is told to keep going.
TEST(ExperimentRunner, StopsAndFailures)
{
    struct Case
    {
        const char* what;
        std::function<tagFakeRun(unsigned, EArm)> script;
        bool keepGoing;
        int status;
        size_t runs;
        const char* end;
    };
    const Case cases[] = {
        {"stopped in block 2", [](unsigned block, EArm) { return tagFakeRun{50, false, block == 2}; }, false, 130, 3,
         "interrupted"},
        {"the candidate fails in block 3",
         [](unsigned block, EArm arm) { return tagFakeRun{50, block == 3 && arm == kArmCandidate, false}; }, false, 1, 0,
         "failed"},
        {"the candidate fails in block 3, going on",
         [](unsigned block, EArm arm) { return tagFakeRun{50, block == 3 && arm == kArmCandidate, false}; }, true, 0, 12,
         "complete"},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        CFakeArms arms(c.script);
        tagExperimentOptions options = optionsOf(6, 1);
        options.bKeepGoing = c.keepGoing;
        const tagOutcome outcome = runWith(arms, dir, options);
        EXPECT_EQ(outcome.nStatus, c.status) << c.what;
        EXPECT_EQ(outcome.stManifest["end"], c.end) << c.what;
        if (c.runs)
            EXPECT_EQ(outcome.stManifest["runs"].size(), c.runs) << c.what;
        else
        {
            // The block of the failure ends with it: its baseline may have run first.
            const size_t runs = outcome.stManifest["runs"].size();
            EXPECT_TRUE(runs == 5 || runs == 6) << c.what << ": " << runs;
            EXPECT_TRUE(outcome.stManifest["runs"].back()["failed"].get<bool>()) << c.what;
        }
    }
}

// With a precision asked for, blocks are added until the rate's interval,
// as the analysis computes it from the runs' logs after the warm-up, is
// that narrow, or the most blocks have run.
TEST(ExperimentRunner, PrecisionAddsBlocksUntilTheIntervalIsNarrow)
{
    struct Case
    {
        const char* what;
        double spread; // of the candidate's frame time, block to block
        size_t least, most;
    };
    const Case cases[] = {
        {"every block alike: the planned blocks suffice", 0.0, 8, 8},
        {"blocks that differ by up to 6 %: more blocks", 0.06, 9, 40},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        const double spread = c.spread;
        CFakeArms arms([spread](unsigned block, EArm arm) {
            const double wobble = spread * std::sin(double(block) * 2.4);
            return tagFakeRun{arm == kArmCandidate ? 40.0 * (1 + wobble) : 50.0, false, false};
        });
        tagExperimentOptions options = optionsOf(8, 2);
        options.fPrecision = 2.0;
        options.nMaxBlocks = 40;
        const tagOutcome outcome = runWith(arms, dir, options);
        EXPECT_EQ(outcome.nStatus, 0) << c.what;
        const size_t blocks = outcome.stManifest["orders"].size();
        EXPECT_GE(blocks, c.least) << c.what;
        EXPECT_LE(blocks, c.most) << c.what;
        // From six blocks on, the runner says what the interval needs.
        EXPECT_NE(outcome.strOutput.find("the rate's interval is within "), std::string::npos) << c.what;
        // A block added for the precision is counted against the blocks
        // foretold, never past the count it names.
        std::istringstream lines(outcome.strOutput);
        for (std::string line; std::getline(lines, line);)
        {
            unsigned block = 0, of = 0, most = 0;
            if (sscanf(line.c_str(), "block %u of about %u (at most %u)", &block, &of, &most) == 3)
            {
                EXPECT_LE(block, of) << line;
                EXPECT_EQ(most, 40u) << line;
            }
            else if (sscanf(line.c_str(), "block %u of %u,", &block, &of) == 2)
            {
                EXPECT_LE(block, of) << line;
            }
        }
        if (blocks > 8)
        {
            EXPECT_NE(outcome.strOutput.find("block 9 of about "), std::string::npos) << c.what;
        }
        // Where it stopped early, the analysed figure's interval is as narrow as asked.
        if (blocks < 40)
        {
            std::vector<double> logs;
            for (unsigned b = 1; b <= blocks; ++b)
                logs.push_back(std::log(50.0) -
                               std::log(std::lround(40.0 * (1 + spread * std::sin(double(b) * 2.4)))));
            const tagPairedRatio ratio = pairedRatio(logs);
            ASSERT_TRUE(ratio.fLow) << c.what;
            EXPECT_LE(100 * std::max(ratio.fRatio - *ratio.fLow, *ratio.fHigh - ratio.fRatio) / ratio.fRatio, 2.0)
                << c.what;
        }
    }
}
