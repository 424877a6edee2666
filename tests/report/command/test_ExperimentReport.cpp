// velkor-report given an experiment's folder: a paired analysis by block,
// checked on hand-made runs whose figures are known beforehand.
#include "ReportRun.h"
#include "TempDir.h"
#include "format/ExperimentFormat.h"
#include "format/TraceFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace velkor;

namespace
{
std::string frames(int count, int renderMs, int swapMs)
{
    std::string log;
    for (int i = 0; i < count; ++i)
        log += "Times : clr:0, bind:0, cpu:0, render:" + std::to_string(renderMs) + ", swap:" +
               std::to_string(swapMs) + ", tot:" + std::to_string(renderMs + swapMs) + "\n";
    return log + "cleaning...\ndone...\n";
}

// Six blocks: the baseline's frames take 100 ms, the candidate's 80 - b ms
// in block b, so the candidate's rate is 100 / (80 - b) times the
// baseline's: every block faster, each by a different amount.
// The trace of frames(30, renderMs, swapMs), the GPU taking `gpuUs` each frame.
std::string tracedFrames(int renderMs, int swapMs, int gpuUs)
{
    const int totalMs = renderMs + swapMs;
    std::string trace = "# velkor frame trace\n# trace_format : 3\n" + std::string(g_strTraceColumnsUnpresented) + "\n";
    for (int f = 1; f <= 30; ++f)
        trace += std::to_string(f) + "," + std::to_string(1000 * totalMs * (f - 1)) + ",0,0,0," +
                 std::to_string(1000 * renderMs) + "," + std::to_string(1000 * swapMs) + "," +
                 std::to_string(1000 * totalMs) + "," + std::to_string(gpuUs) + "\n";
    return trace + "# trace_end : 30\n";
}

// With `traced`, every run has a trace too, the GPU taking 20 ms a frame in
// the baseline and 10 + b ms in block b of the candidate. `system` opens
// every log. `totalsMs`, block by block and arm by arm, sets each run's
// frame time instead.
void writeExperiment(const TempDir& dir, int blocks, const std::vector<double>& otherCpu = {}, bool traced = false,
                     const std::string& system = "", const std::vector<int>& totalsMs = {})
{
    using nlohmann::json;
    json manifest = {{"schema_version", g_nManifestVersion}, {"seed", 5}, {"blocks_planned", blocks}};
    manifest["arms"] = {{"baseline", {{"command", ""}}}, {"candidate", {{"command", "LP_NUM_THREADS=1"}}}};
    json runs = json::array();
    for (int b = 1; b <= blocks; ++b)
        for (int arm = 0; arm < kArmCount; ++arm)
        {
            const std::string name = "block-0" + std::to_string(b) + "-" + g_strArmNames[arm] + ".log";
            const int total = totalsMs.empty() ? 0 : totalsMs[size_t(2 * (b - 1) + arm)];
            writeText(dir.file(name), system + (total                   ? frames(30, total / 2, total - total / 2)
                                                : arm == kArmBaseline ? frames(30, 50, 50)
                                                                      : frames(30, 40, 40 - b)));
            const double other = otherCpu.empty() ? 1.0 : otherCpu[size_t(2 * (b - 1) + arm)];
            const std::string trace = traced ? "block-0" + std::to_string(b) + "-" + g_strArmNames[arm] + ".trace.csv" : "";
            if (traced)
                writeText(dir.file(trace), arm == kArmBaseline ? tracedFrames(50, 50, 20000)
                                                               : tracedFrames(40, 40 - b, 1000 * (10 + b)));
            runs.push_back({{"block", b},
                            {"arm", g_strArmNames[arm]},
                            {"log", name},
                            {"trace", traced ? nlohmann::json(trace) : nlohmann::json()},
                            {"monotonic_start_s", 60.0 * (2 * (b - 1) + arm)},
                            {"exit_status", 0},
                            {"interrupted", false},
                            {"failed", false},
                            {"environment_summary",
                             {{"other_cpu_mean_percent", other}, {"other_cpu_over_10_percent_share", other > 10 ? 1.0 : 0.0}}}});
        }
    manifest["runs"] = runs;
    writeText(dir.file(g_strManifestFile), manifest.dump());
}

// The Hodges-Lehmann estimate of the ratios, enumerated: the median of the
// means of every pair of the log ratios, each with itself included.
double hodgesLehmann(const std::vector<double>& ratios)
{
    std::vector<double> walsh;
    for (size_t i = 0; i < ratios.size(); ++i)
        for (size_t j = i; j < ratios.size(); ++j)
            walsh.push_back((std::log(ratios[i]) + std::log(ratios[j])) / 2);
    std::sort(walsh.begin(), walsh.end());
    const size_t m = walsh.size();
    return std::exp(m % 2 ? walsh[m / 2] : (walsh[m / 2 - 1] + walsh[m / 2]) / 2);
}
}

TEST(ExperimentReport, PairedVerdictOfHandMadeBlocks)
{
    TempDir dir;
    writeExperiment(dir, 6);
    const ReportResult result =
        runReport(dir, {".", "--skip-seconds", "0", "--json", "paired.json", "--svg", "paired.svg"});
    ASSERT_EQ(result.status, 0) << result.error;
    std::vector<double> ratios, inverse;
    for (int b = 1; b <= 6; ++b)
    {
        ratios.push_back(100.0 / (80 - b));
        inverse.push_back((80.0 - b) / 100);
    }
    const double ratio = hodgesLehmann(ratios);
    char headline[128];
    snprintf(headline, sizeof headline, "headline, average rate (frames/s): faster (+%.1f%%)", 100 * (ratio - 1));
    EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), headline), result.lines.end()) << headline;

    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("paired.json")));
    EXPECT_EQ(json["blocks_complete"], 6);
    const nlohmann::json& rate = json["rows"][0];
    EXPECT_EQ(rate["metric"], "average_fps");
    EXPECT_TRUE(rate["primary"].get<bool>());
    // All six blocks one way: the least p six pairs can give, 2/64. With 6
    // blocks the interval runs from the least to the greatest ratio.
    EXPECT_DOUBLE_EQ(rate["p_value"].get<double>(), 2.0 / 64.0);
    EXPECT_TRUE(rate["p_value_exact"].get<bool>());
    EXPECT_NEAR(rate["ratio"].get<double>(), ratio, 1e-12);
    EXPECT_NEAR(rate["ratio_low"].get<double>(), 100.0 / 79.0, 1e-12);
    EXPECT_NEAR(rate["ratio_high"].get<double>(), 100.0 / 74.0, 1e-12);
    EXPECT_EQ(rate["verdict"], "faster");
    // The other figures are tested together: the median and p90 frame times,
    // render and swap (phases of 0 ms have no ratio, 30 frames no p99, logs
    // no GPU). Render's equal ratios tie, so its p (0.0196, normal with the
    // tie correction) is the smallest; the median's and p90's own 2/64 come
    // next and Holm makes them 3 x 2/64.
    std::vector<std::string> metrics;
    for (const nlohmann::json& row : json["rows"])
        metrics.push_back(row["metric"]);
    EXPECT_EQ(metrics, (std::vector<std::string>{"average_fps", "median_ms", "p90_ms", "render_median_ms", "swap_median_ms"}));
    for (const nlohmann::json& row : {json["rows"][1], json["rows"][2]})
    {
        EXPECT_DOUBLE_EQ(row["p_value"].get<double>(), 2.0 / 64.0) << row["metric"];
        EXPECT_DOUBLE_EQ(row["p_value_holm"].get<double>(), 3 * 2.0 / 64.0) << row["metric"];
        EXPECT_NEAR(row["ratio"].get<double>(), hodgesLehmann(inverse), 1e-12) << row["metric"];
        EXPECT_EQ(row["verdict"], "same") << row["metric"];
    }

    // The plot: a point per block and per run, the interval drawn, the verdict written.
    auto count = [&](const std::string& what) {
        return svgValue(dir, "paired.svg", "count(//*[local-name()='" + what + "])");
    };
    EXPECT_EQ(count("circle'][@class='block'"), "6");
    EXPECT_EQ(count("circle'][@class='run'"), "12");
    EXPECT_EQ(count("rect'][@class='interval'"), "1");
    // Ratios on a logarithmic axis whose ticks are 1 and pairs about it; the
    // runs' rates on a linear one.
    EXPECT_EQ(svgValue(dir, "paired.svg", "string((//*[@class='value-axis'])[1]/@data-scale)"), "log");
    EXPECT_EQ(svgValue(dir, "paired.svg", "count((//*[@class='value-axis'])[1]/*[local-name()='text'][. = '1'])"), "1");
    EXPECT_EQ(svgValue(dir, "paired.svg", "string((//*[@class='value-axis'])[2]/@data-scale)"), "linear");
    EXPECT_NE(readText(dir.file("paired.svg")).find(headline + std::string("headline, average rate (frames/s): ").size()),
              std::string::npos);
}

// Traced runs add the GPU's median, which --metric can make the headline.
TEST(ExperimentReport, TracedBlocksCompareTheGpu)
{
    TempDir dir;
    writeExperiment(dir, 6, {}, true);
    std::vector<double> ratios;
    for (int b = 1; b <= 6; ++b)
        ratios.push_back((10.0 + b) / 20.0);
    const double ratio = hodgesLehmann(ratios);
    for (const bool primary : {false, true})
    {
        std::vector<std::string> args = {".", "--skip-seconds", "0", "--json", "paired.json"};
        if (primary)
            args.insert(args.end(), {"--metric", "gpu_median_ms"});
        const ReportResult result = runReport(dir, args);
        ASSERT_EQ(result.status, 0) << result.error;
        const nlohmann::json json = nlohmann::json::parse(readText(dir.file("paired.json")));
        const nlohmann::json& gpu = json["rows"].back();
        EXPECT_EQ(gpu["metric"], "gpu_median_ms");
        EXPECT_EQ(gpu["primary"].get<bool>(), primary);
        EXPECT_NEAR(gpu["ratio"].get<double>(), ratio, 1e-12);
        EXPECT_NEAR(gpu["ratio_low"].get<double>(), 11.0 / 20.0, 1e-12);
        EXPECT_NEAR(gpu["ratio_high"].get<double>(), 16.0 / 20.0, 1e-12);
        EXPECT_DOUBLE_EQ(gpu["p_value"].get<double>(), 2.0 / 64.0);
        if (primary)
        {
            char headline[128];
            snprintf(headline, sizeof headline, "headline, GPU median (ms): faster (%.1f%%)", 100 * (ratio - 1));
            EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), headline), result.lines.end()) << headline;
        }
    }
    EXPECT_EQ(runReport(dir, {".", "--metric", "gpu_ms"}).status, 2) << "a figure the experiment does not have";
}

// Other processes are judged against the experiment's own runs: a run that
// stands out above the usual run is named, a machine busy throughout names
// none and says so on the headline.
TEST(ExperimentReport, InterferenceAgainstTheExperimentsOwnRuns)
{
    struct Case
    {
        const char* what;
        int blocks;
        std::vector<double> otherCpu; // by run, block by block, baseline first
        std::vector<std::string> expected;
    };
    const std::vector<double> quiet(16, 1.0);
    std::vector<double> hog = quiet; // blocks 3 and 4 beside a CPU hog
    for (size_t run = 4; run < 8; ++run)
        hog[run] = 50;
    std::vector<double> secondHalf = quiet; // a build beside blocks 4 to 8: more than half the runs
    for (size_t run = 6; run < 16; ++run)
        secondHalf[run] = 30;
    const Case cases[] = {
        {"one loaded run", 5, {1, 1, 1, 1, 1, 40, 1, 1, 1, 1},
         {"headline, average rate (frames/s): ~ (too few blocks: the smallest p with 5 blocks is 0.062)",
          "warning: interference: other processes took 10 points more of the CPUs than in the experiment's usual run "
          "(1.0 %) in 1 of 10 runs (at worst 40.0 %, block-03-candidate): block-03-candidate"}},
        {"a hog in blocks 3 and 4", 8, hog,
         {"warning: interference: other processes took 10 points more of the CPUs than in the experiment's usual run "
          "(1.0 %) in 4 of 16 runs (at worst 50.0 %, block-03-baseline): block-03-baseline, block-03-candidate, "
          "block-04-baseline, block-04-candidate"}},
        {"a build beside the second half: the usual run is the lower quartile, not the median", 8, secondHalf,
         {"warning: interference: other processes took 10 points more of the CPUs than in the experiment's usual run "
          "(1.0 %) in 10 of 16 runs (at worst 30.0 %, block-04-baseline): block-04-baseline, block-04-candidate, "
          "block-05-baseline, block-05-candidate, block-06-baseline, block-06-candidate, block-07-baseline, "
          "block-07-candidate, block-08-baseline, block-08-candidate"}},
        {"busy throughout", 8, std::vector<double>(16, 60.0),
         {"headline, average rate (frames/s): faster (+32.5%); on a busy machine: other processes took 60.0 % of the "
          "CPUs in the usual run"}},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        writeExperiment(dir, c.blocks, c.otherCpu);
        const ReportResult result = runReport(dir, {".", "--skip-seconds", "0"});
        ASSERT_EQ(result.status, 0) << result.error;
        std::vector<std::string> warnings;
        for (const std::string& line : result.lines)
            if (line.rfind("warning: ", 0) == 0)
                warnings.push_back(line);
        for (const std::string& line : c.expected)
            EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), line), result.lines.end())
                << c.what << ": " << line;
        EXPECT_EQ(warnings.size(), size_t(std::count_if(c.expected.begin(), c.expected.end(), [](const std::string& l) {
                                       return l.rfind("warning: ", 0) == 0;
                                   })))
            << c.what;
    }
}

// "Frames wait for the display's refresh" is said only where a display makes
// them wait: not for a pbuffer, nor where the block says nothing paces them
// (a software renderer, Xvfb).
TEST(ExperimentReport, SwapIntervalIsAFactOnlyWhereADisplayPacesTheSwaps)
{
    const std::string window = "gl.renderer : AMD Radeon\nswap_interval : 1\n";
    const std::pair<std::string, bool> cases[] = {
        {window + "swap_paced : yes\n", true},
        {window + "swap_paced : no\n", false},
        {window + "platform : device\nsurface.kind : pbuffer\n", false},
        {window, true}, // a velkor that did not say: as it always was read
        {"gl.renderer : AMD Radeon\nswap_interval : 0\n", false},
    };
    for (const auto& [system, said] : cases)
    {
        TempDir dir;
        writeExperiment(dir, 6, {}, false, system);
        const ReportResult result = runReport(dir, {".", "--skip-seconds", "0", "--json", "e.json"});
        ASSERT_EQ(result.status, 0) << result.error;
        const bool fact = std::any_of(result.lines.begin(), result.lines.end(), [](const std::string& line) {
            return line.rfind("fact: swap interval 1 in force: frames wait for the display's refresh", 0) == 0;
        });
        EXPECT_EQ(fact, said) << system;
        EXPECT_EQ(nlohmann::json::parse(readText(dir.file("e.json")))["swaps_paced"], said) << system;
    }
}

// An arm whose runs drew nothing (the no-op driver's) is warned of: its
// "faster" times no drawing.
TEST(ExperimentReport, AnArmThatDrewNothingIsWarnedOf)
{
    TempDir dir;
    writeExperiment(dir, 6, {}, false, "gl.renderer : llvmpipe\n");
    for (int b = 1; b <= 6; ++b)
        for (int arm = 0; arm < kArmCount; ++arm)
        {
            const std::string log = dir.file("block-0" + std::to_string(b) + "-" + g_strArmNames[arm] + ".log");
            std::string text = readText(log);
            text.insert(text.find("cleaning..."), arm == kArmCandidate ? "drawn : no\ndrawn.coverage : 0.0\n"
                                                                      : "drawn : yes\ndrawn.coverage : 40.2\n");
            writeText(log, text);
        }
    const ReportResult result = runReport(dir, {".", "--skip-seconds", "0"});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_TRUE(contains(result.lines, "warning: the candidate's runs drew nothing: a frame read back after its "
                                       "frames held no scene, as from a driver that draws nothing (Mesa's no-op "
                                       "driver): its figures time no drawing"))
        << outputText(result);
    EXPECT_TRUE(contains(result.lines, "  drawn: yes | no")) << outputText(result);
}

// A block the analysis leaves out is named, with its reason; the drift is
// the change over the experiment's own span, which one slow block cannot
// make, and none is given from too few runs.
TEST(ExperimentReport, DroppedBlocksAndDrift)
{
    TempDir dir;
    writeExperiment(dir, 8);
    nlohmann::json manifest = nlohmann::json::parse(readText(dir.file(g_strManifestFile)));
    manifest["runs"][3]["failed"] = true;                   // block 2's candidate
    manifest["runs"][9]["interrupted"] = true;              // block 5's candidate
    writeText(dir.file("block-08-candidate.log"), frames(30, 150, 150)); // block 8's candidate three times slower
    writeText(dir.file(g_strManifestFile), manifest.dump());
    const ReportResult result = runReport(dir, {".", "--skip-seconds", "0", "--json", "e.json"});
    ASSERT_EQ(result.status, 0) << result.error;
    for (const char* line : {"left out: block 2: its candidate's run failed",
                             "left out: block 5: its candidate's run was interrupted"})
        EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), line), result.lines.end()) << line;
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("e.json")));
    EXPECT_EQ(json["dropped_blocks"].size(), 2u);
    // The candidate's rate climbs 100/79 to 100/74 over blocks 1 to 7 (one
    // every two minutes), then falls to a third at block 8: a slope through
    // the pairs of runs, not through the last one.
    const double candidate = json["drift_percent"]["candidate"].get<double>();
    // From 100/79 to 100/73 over the first twelve minutes is +8.2 %; the
    // fifteen minutes of the experiment carry it a little further.
    EXPECT_GT(candidate, 5) << "the slow last block does not turn the trend";
    EXPECT_LT(candidate, 15);
    EXPECT_DOUBLE_EQ(json["drift_percent"]["baseline"].get<double>(), 0.0);

    TempDir few;
    writeExperiment(few, 5);
    ASSERT_EQ(runReport(few, {".", "--skip-seconds", "0", "--json", "e.json"}).status, 0);
    EXPECT_TRUE(nlohmann::json::parse(readText(few.file("e.json")))["drift_percent"]["baseline"].is_null())
        << "five runs an arm carry no drift";
}

// Pooled medians and paired blocks can point different ways: four blocks at
// 10 frames/s where the candidate is 5 % faster, two at 100 where it is half
// as fast. The medians favour the candidate (10.53 against 10), the blocks'
// estimate does not; the analysis says which to read.
TEST(ExperimentReport, MediansThatPointTheOtherWay)
{
    TempDir dir;
    writeExperiment(dir, 6, {}, false, "", {100, 95, 100, 95, 100, 95, 100, 95, 10, 20, 10, 20});
    const ReportResult result = runReport(dir, {".", "--skip-seconds", "0"});
    ASSERT_EQ(result.status, 0) << result.error;
    const auto note = std::find_if(result.lines.begin(), result.lines.end(),
                                   [](const std::string& line) { return line.rfind("note: the medians (", 0) == 0; });
    ASSERT_NE(note, result.lines.end());
    EXPECT_EQ(*note, "note: the medians (10.00 against 10.53) and the ratio (0.725) point different ways: the medians pool "
                     "runs taken at different moments, the ratio compares each block's two runs, taken together; the "
                     "ratio is the comparison");
    writeExperiment(dir, 6);
    const ReportResult agreeing = runReport(dir, {".", "--skip-seconds", "0"});
    EXPECT_TRUE(std::none_of(agreeing.lines.begin(), agreeing.lines.end(),
                             [](const std::string& line) { return line.rfind("note: the medians", 0) == 0; }));
}
