// velkor-report on folders of runs: sets and comparisons as a user asks for them.
#include "PeakMemory.h"
#include "ReportRun.h"
#include "report/output/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>

using namespace velkor;

// Folders of runs as scripts/run --repeat leaves them.
class RunFolders : public ::testing::Test
{
protected:
    // Runs of `frames` frames; run r takes totals scaled by factors[r].
    void writeSet(const std::string& folder, const std::vector<double>& factors, const std::string& renderer = "llvmpipe")
    {
        std::filesystem::create_directory(dir.file(folder));
        for (size_t r = 0; r < factors.size(); ++r)
        {
            std::vector<unsigned> totals;
            for (unsigned t : {200u, 210u, 190u, 205u, 195u})
                totals.push_back(unsigned(t * factors[r]));
            writeText(dir.file(folder + "/run-0" + std::to_string(r + 1) + ".log"), syntheticLog(150, totals, renderer));
        }
        writeText(dir.file(folder + "/notes.txt"), "not a run\n");
    }
    TempDir dir;
};

TEST_F(RunFolders, SetTableAndItsWarnings)
{
    writeSet("same", {1.0, 1.01, 0.99, 1.0, 1.02});
    const ReportResult set = runReport(dir, {"same", "--json", "set.json", "--svg", "set.svg"});
    EXPECT_EQ(set.status, 0) << set.error;
    ASSERT_GE(set.lines.size(), 3u);
    EXPECT_EQ(set.lines[0], "velkor-report: a set of 5 runs: same");
    EXPECT_EQ(set.lines[1], "renderer: llvmpipe (Mesa/X.org)");
    EXPECT_EQ(std::count_if(set.lines.begin(), set.lines.end(),
                            [](const std::string& line) { return line.rfind("warning", 0) == 0; }),
              0);
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("set.json")));
    EXPECT_EQ(json["mode"], "set");
    EXPECT_EQ(json["runs"].size(), 5u);
    EXPECT_EQ(json["runs"][0]["name"], "run-01");
    // 150 frames of about 200 ms: the first 2 seconds (10 frames) are warm-up.
    EXPECT_EQ(json["runs"][0]["skipped"], 10);
    EXPECT_EQ(json["over_runs"]["median_ms"]["runs"], 5);
    EXPECT_EQ(xmllint(dir, {"--noout", "set.svg"}), "");
    EXPECT_EQ(svgValue(dir, "set.svg", "count(//*[@class='run'])"), "5");
    // One set: each run in a colour of its own, named in the legend.
    EXPECT_EQ(svgValue(dir, "set.svg", "count(//*[@class='run'][not(@stroke = preceding::*[@class='run']/@stroke)])"), "5");
    EXPECT_EQ(svgValue(dir, "set.svg", "string(//*[@class='legend']/*[local-name()='text'][5])"), "run-05");
    EXPECT_EQ(svgValue(dir, "set.svg", "string(//*[@class='axes']/@data-scale)"), "linear");
    // Its own outputs written into the folder as *.log are no runs of it the next time.
    ASSERT_EQ(runReport(dir, {"same", "--json", "same/summary.log", "--svg", "same/plot.log"}).status, 0);
    const ReportResult again = runReport(dir, {"same"});
    EXPECT_EQ(again.lines, set.lines);

    writeSet("bimodal", {1.0, 1.7, 1.02, 1.72, 0.99, 1.69});
    const ReportResult bimodal = runReport(dir, {"bimodal"});
    EXPECT_EQ(bimodal.status, 0);
    const auto warning = std::find_if(bimodal.lines.begin(), bimodal.lines.end(),
                                      [](const std::string& line) { return line.rfind("warning: the runs fall into two clusters", 0) == 0; });
    ASSERT_NE(warning, bimodal.lines.end());
    EXPECT_NE(warning->find("run-02, run-04, run-06"), std::string::npos) << *warning;
}

TEST_F(RunFolders, ComparisonDetectsAShiftAndWarnsOfOtherSystems)
{
    writeSet("baseline", {1.0, 1.01, 0.99, 1.0, 1.02});
    writeSet("same", {1.01, 0.99, 1.0, 1.02, 1.0});
    writeSet("slower", {1.05, 1.06, 1.04, 1.05, 1.07});
    writeSet("elsewhere", {1.0, 1.01, 0.99, 1.0, 1.02}, "AMD Radeon");

    const ReportResult same = runReport(dir, {"--baseline", "baseline", "--candidate", "same"});
    EXPECT_EQ(same.status, 0) << same.error;
    const auto row = [](const ReportResult& result, const std::string& metric) {
        for (const std::string& line : result.lines)
            if (line.rfind(metric, 0) == 0)
                return line;
        return std::string();
    };
    EXPECT_EQ(row(same, "median frame time (ms)").substr(row(same, "median frame time (ms)").size() - 3), "  ~");

    const ReportResult slower =
        runReport(dir, {"--baseline", "baseline", "--candidate", "slower", "--json", "compare.json", "--svg", "compare.svg"});
    EXPECT_EQ(slower.status, 0) << slower.error;
    // The primary figure carries the headline at its own p; the other figures are tested
    // together: the median, p99, render and swap (clr, bind and cpu take under a
    // millisecond, which the logs cannot carry). Among four, the median's p is
    // adjusted up, and still makes a verdict.
    const auto startsWith = [](const std::string& line, const std::string& start) { return line.rfind(start, 0) == 0; };
    EXPECT_TRUE(std::any_of(slower.lines.begin(), slower.lines.end(), [&](const std::string& line) {
        return startsWith(line, "headline, average rate (frames/s): slower (-");
    }));
    EXPECT_NE(row(slower, "average rate (frames/s) *").find("  slower (-"), std::string::npos)
        << row(slower, "average rate (frames/s) *");
    EXPECT_NE(row(slower, "median frame time (ms)").find("  slower (+"), std::string::npos)
        << row(slower, "median frame time (ms)");
    EXPECT_TRUE(contains(slower.lines, "not compared: clr median (ms), bind median (ms), cpu median (ms) (values under "
                                       "20 ms, which whole milliseconds cannot carry; a trace has the microseconds "
                                       "(VELKOR_TRACE=FILE; scripts/run and scripts/compare keep one))"));
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("compare.json")));
    EXPECT_EQ(json["mode"], "comparison");
    EXPECT_EQ(json["primary"], "average_fps");
    EXPECT_EQ(json["comparison"][0]["significant"], true);
    EXPECT_TRUE(json["comparison"][0]["p_value_holm"].is_null());
    EXPECT_EQ(json["comparison"][1]["metric"], "median_ms");
    EXPECT_EQ(json["comparison"][1]["significant"], true);
    EXPECT_GT(json["comparison"][1]["p_value_holm"].get<double>(), json["comparison"][1]["p_value"].get<double>());
    EXPECT_LT(json["comparison"][1]["p_value_holm"].get<double>(), 0.05);
    EXPECT_EQ(json["comparison"].size(), 5u);
    EXPECT_EQ(json["not_compared"]["metrics"], nlohmann::json({"clr_median_ms", "bind_median_ms", "cpu_median_ms"}));
    EXPECT_GT(json["comparison"][1]["ratio_low"].get<double>(), 1.0);

    // --metric makes another figure the headline; the rate joins the others.
    const ReportResult byMedian = runReport(dir, {"--baseline", "baseline", "--candidate", "slower", "--metric", "median_ms"});
    EXPECT_NE(row(byMedian, "median frame time (ms) *").find("  slower (+"), std::string::npos)
        << row(byMedian, "median frame time (ms) *");
    EXPECT_NE(row(byMedian, "average rate (frames/s)").find("  slower (-"), std::string::npos)
        << row(byMedian, "average rate (frames/s)");
    const ReportResult unknown = runReport(dir, {"--baseline", "baseline", "--candidate", "slower", "--metric", "fps"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.error.rfind("velkor-report: --metric fps: the figures are average_fps, median_ms, p99_ms, ", 0), 0u)
        << unknown.error;
    EXPECT_TRUE(json["system_differences"].empty());
    EXPECT_EQ(xmllint(dir, {"--noout", "compare.svg"}), "");
    EXPECT_EQ(svgValue(dir, "compare.svg", "count(//*[@class='set'])"), "2");
    EXPECT_EQ(svgValue(dir, "compare.svg", "count(//*[@class='run'])"), "10");
    // Frames 200 times shorter: a logarithmic axis, from the decade of the
    // shortest to the one past the longest, keeps both sets apart from its ends.
    writeSet("faster", {0.005, 0.005, 0.005, 0.005, 0.005});
    EXPECT_EQ(runReport(dir, {"--baseline", "baseline", "--candidate", "faster", "--skip-seconds", "0", "--svg",
                              "faster.svg"})
                  .status,
              0);
    EXPECT_EQ(svgValue(dir, "faster.svg", "string(//*[@class='axes']/@data-scale)"), "log");
    const std::string ticks = "//*[@class='axes']/*[local-name()='text'][@text-anchor='middle'][not(@transform)]";
    EXPECT_EQ(svgValue(dir, "faster.svg", "string(" + ticks + "[1])"), "1");
    EXPECT_EQ(svgValue(dir, "faster.svg", "string(" + ticks + "[last() - 1])"), "1000");

    // Traces of a fast GPU: the median is left out, the p99 it carries compared.
    for (const auto& [folder, slow] : {std::pair{"fast", 44ull}, std::pair{"fast-tail", 60ull}})
    {
        std::filesystem::create_directory(dir.file(folder));
        for (int r = 1; r <= 3; ++r)
            writeText(dir.file(std::string(folder) + "/run-0" + std::to_string(r) + ".trace.csv"), fastTrace(slow + r));
    }
    const ReportResult tail = runReport(dir, {"--baseline", "fast", "--candidate", "fast-tail", "--skip-seconds", "0"});
    EXPECT_EQ(tail.status, 0) << tail.error;
    EXPECT_EQ(row(tail, "p99 frame time (ms)").substr(0, 54), "p99 frame time (ms)           0.0460    0.0620   1.348")
        << joined(tail.lines);
    EXPECT_EQ(row(tail, "not compared: ").substr(0, 51), "not compared: median frame time (ms), clr median (m");

    const ReportResult elsewhere = runReport(dir, {"--baseline", "baseline", "--candidate", "elsewhere"});
    EXPECT_EQ(elsewhere.status, 0);
    const auto loud = std::find(elsewhere.lines.begin(), elsewhere.lines.end(),
                                "WARNING: THE SETS WERE MEASURED ON DIFFERENT SYSTEMS; the comparison mixes the change "
                                "with that:");
    ASSERT_NE(loud, elsewhere.lines.end());
    EXPECT_EQ(*(loud + 1), "  gl.renderer: llvmpipe | AMD Radeon");

    // The same binary in two speeds, taken in turns: no verdict, and the runs of each speed are named, set by set.
    writeSet("turns-a", {1.0, 1.7, 1.0, 1.7, 1.0});
    writeSet("turns-b", {1.7, 1.0, 1.7, 1.0, 1.7});
    const ReportResult turns = runReport(dir, {"--baseline", "turns-a", "--candidate", "turns-b"});
    EXPECT_EQ(row(turns, "median frame time (ms)").substr(row(turns, "median frame time (ms)").size() - 3), "  ~");
    for (const char* expected : {"warning (baseline): the runs fall into two clusters of average rate (frames/s): "
                                 "run-02, run-04 (",
                                 "warning (candidate): the runs fall into two clusters of average rate (frames/s): "
                                 "run-01, run-03, run-05 ("})
        EXPECT_NE(std::find_if(turns.lines.begin(), turns.lines.end(),
                               [&](const std::string& line) { return line.rfind(expected, 0) == 0; }),
                  turns.lines.end())
            << expected;

    // A clean, uniform speed-up: a verdict, and no warning that cries wolf.
    writeSet("faster", {0.8, 0.808, 0.792, 0.8, 0.816});
    const ReportResult faster = runReport(dir, {"--baseline", "baseline", "--candidate", "faster"});
    EXPECT_NE(row(faster, "average rate (frames/s)").find("faster (+"), std::string::npos);
    EXPECT_EQ(std::count_if(faster.lines.begin(), faster.lines.end(),
                            [](const std::string& line) { return line.rfind("warning", 0) == 0; }),
              0);

    // Three runs a side can never reach p < 0.05: no p and no interval, only the figures.
    writeSet("three", {1.0, 1.01, 0.99});
    writeSet("three-slower", {1.3, 1.31, 1.29});
    const ReportResult few = runReport(dir, {"--baseline", "three", "--candidate", "three-slower", "--json", "few.json"});
    std::istringstream cells(row(few, "median frame time (ms)"));
    std::vector<std::string> fields{std::istream_iterator<std::string>(cells), std::istream_iterator<std::string>()};
    // median frame time (ms), baseline, candidate, ratio, then the interval and p.
    ASSERT_GE(fields.size(), 13u) << row(few, "median frame time (ms)");
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 7, fields.end()),
              (std::vector<std::string>{"-", "-", "~", "(too", "few", "runs", "to", "tell)"}));
    const nlohmann::json fewJson = nlohmann::json::parse(readText(dir.file("few.json")));
    EXPECT_TRUE(fewJson["comparison"][1]["p_value"].is_null());
    EXPECT_TRUE(fewJson["comparison"][1]["ratio_low"].is_null());

    EXPECT_EQ(runReport(dir, {"--baseline", "baseline"}).status, 2) << "a comparison needs both sets";
}

// A set keeps each run's figures, not its distributions: a thousand traces
// cost about what one does, and a plot of them only their distinct values.
TEST_F(RunFolders, AThousandRunsStayBounded)
{
    std::filesystem::create_directory(dir.file("many"));
    for (int r = 0; r < 1000; ++r)
    {
        std::string trace = "# velkor frame trace\n# trace_format : 2\n"
                            "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us\n";
        unsigned long long start = 0;
        for (int f = 1; f <= 60; ++f)
        {
            // Frames below 65.536 ms: each run a distribution of its own in the exact counts.
            const unsigned long long render = 20000 + unsigned(r * 37 + f * 101) % 40000, total = render + 1000;
            trace += std::to_string(f) + "," + std::to_string(start) + ",1000,0,0," + std::to_string(render) + ",0," +
                     std::to_string(total) + "," + std::to_string(render / 2) + "\n";
            start += total;
        }
        char name[32];
        snprintf(name, sizeof name, "many/run-%04d.trace.csv", r);
        writeText(dir.file(name), trace);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"many", "--json", "many.json"}, {"many", "--svg", "many.svg"}})
    {
        const ReportResult result = runReport(dir, args);
        EXPECT_EQ(result.status, 0) << result.error;
        if (!kMemoryIsSanitized)
        {
            EXPECT_LT(result.peakMegabytes, 40.0) << args[1];
        }
    }
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("many.json")));
    EXPECT_EQ(json["runs"].size(), 1000u);
    const long withFrames = std::count_if(json["runs"].begin(), json["runs"].end(),
                                          [](const nlohmann::json& run) { return run["frames"] > 0; });
    EXPECT_GT(withFrames, 500);
    EXPECT_EQ(svgValue(dir, "many.svg", "count(//*[@class='run'])"), std::to_string(withFrames));
}

// Sets of logs from a fast GPU: frames of 0 and 1 whole milliseconds. The
// average rate, counted from the ticks inside the frames, is compared; no
// figure of the frames' distribution is, and the report says why.
TEST_F(RunFolders, FastFramesInWholeMillisecondsGiveNoVerdictOnTheirDistribution)
{
    for (const auto& [folder, ones] : {std::pair{"base", 3}, std::pair{"cand", 4}})
    {
        std::filesystem::create_directory(dir.file(folder));
        for (int r = 0; r < 5; ++r)
        {
            std::string log;
            for (int f = 0; f < 6000; ++f)
                log += f % 10 < ones + (r % 2) ? "Times : clr:0, bind:0, cpu:0, render:0, swap:1, tot:1\n"
                                               : "Times : clr:0, bind:0, cpu:0, render:0, swap:0, tot:0\n";
            writeText(dir.file(std::string(folder) + "/run-0" + std::to_string(r + 1) + ".log"),
                      log + "cleaning...\ndone...\n");
        }
    }
    const ReportResult set = runReport(dir, {"base", "--skip-seconds", "0"});
    EXPECT_EQ(set.status, 0) << set.error;
    EXPECT_TRUE(contains(set.lines, "left out: median frame time (ms) in 5 runs, p99 frame time (ms) in 5 runs, clr "
                                    "median (ms) in 5 runs, bind median (ms) in 5 runs, cpu median (ms) in 5 runs, "
                                    "render median (ms) in 5 runs, swap median (ms) in 5 runs (values under 20 ms, "
                                    "which whole milliseconds cannot carry; a trace has the microseconds "
                                    "(VELKOR_TRACE=FILE; scripts/run and scripts/compare keep one))"))
        << joined(set.lines);
    const ReportResult compared =
        runReport(dir, {"--baseline", "base", "--candidate", "cand", "--skip-seconds", "0", "--json", "c.json"});
    EXPECT_EQ(compared.status, 0) << compared.error;
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("c.json")));
    ASSERT_EQ(json["comparison"].size(), 1u);
    EXPECT_EQ(json["comparison"][0]["metric"], "average_fps");
    // Means over runs of 3333.3 and 2500 frames/s (3 and 4 ticks in ten frames)
    // against 2500 and 2000 (4 and 5): 3000 against 2300.
    EXPECT_EQ(json["comparison"][0]["verdict"], "slower");
    EXPECT_NEAR(json["comparison"][0]["change_percent"].get<double>(), 100.0 * (2300.0 / 3000.0 - 1), 1e-9);
    EXPECT_EQ(json["not_compared"]["metrics"].size(), 7u);
    const ReportResult byMedian = runReport(
        dir, {"--baseline", "base", "--candidate", "cand", "--skip-seconds", "0", "--metric", "median_ms"});
    EXPECT_TRUE(contains(byMedian.lines, "headline, median frame time (ms): - (values under 20 ms, which whole "
                                         "milliseconds cannot carry; a trace has the microseconds (VELKOR_TRACE=FILE; "
                                         "scripts/run and scripts/compare keep one))"))
        << joined(byMedian.lines);
}
