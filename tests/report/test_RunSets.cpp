// Sets of runs and comparisons: the statistics on synthetic numbers whose
// verdicts are worked out beforehand, then velkor-report on folders of runs.
#include "Comparison.h"
#include "ReportRun.h"
#include "RunSet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace
{
const std::vector<std::string> kNames = {"run-1", "run-2", "run-3", "run-4", "run-5", "run-6"};

// `count` may be at most 6, the size of kNames; a larger one would run past its end.
std::vector<std::string> names(size_t count)
{
    return std::vector<std::string>(kNames.begin(), kNames.begin() + long(count));
}

// Two-sided p-value by trying every split of the pooled values: the
// yardstick for the exact distribution.
double bruteForcePValue(const std::vector<double>& first, const std::vector<double>& second)
{
    std::vector<double> pooled = first;
    pooled.insert(pooled.end(), second.begin(), second.end());
    const size_t m = first.size(), n = pooled.size();
    // Computes U for one split: each pair of a value from the first group and one from the second
    // counts 1 if the second is larger and one half if they are equal. Complete separation of five
    // against five gives 25.
    auto u = [&](const std::vector<bool>& inFirst) {
        double count = 0;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                if (inFirst[i] && !inFirst[j])
                    count += pooled[j] > pooled[i] ? 1.0 : (pooled[j] == pooled[i] ? 0.5 : 0.0);
        return count;
    };
    // The pooled vector starts with the first sample, so marking its first m places reproduces the
    // split that was observed.
    std::vector<bool> observed(n, false);
    std::fill(observed.begin(), observed.begin() + long(m), true);
    // m x (n - m) / 2 is the mean of U when the groups do not differ. Measuring the distance from
    // it in both directions makes the p-value two-sided.
    const double centre = double(m * (n - m)) / 2, distance = std::fabs(u(observed) - centre);
    std::vector<bool> split(n, false);
    // next_permutation visits every arrangement only when it starts from the smallest one, with
    // all false before all true. Five against five gives 252 splits.
    std::fill(split.end() - long(m), split.end(), true);
    double extreme = 0, total = 0;
    do
    {
        total += 1;
        // The small tolerance keeps splits exactly as far out as the observed one in the count
        // despite rounding. The observed split is among them, so the result is never zero.
        extreme += std::fabs(u(split) - centre) >= distance - 1e-9;
    } while (std::next_permutation(split.begin(), split.end()));
    return extreme / total;
}

// Five runs with about 1% of noise between them.
const std::vector<double> kBaseline = {100.2, 99.1, 101.3, 98.7, 100.9};
}

// Compares the exact p-value with full enumeration, on samples that are separated, interleaved, of
// unequal size and unsorted. None of them has ties, which the exact method requires here.
TEST(MannWhitney, ExactAgainstEverySplit)
{
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
        {{1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}},
        {{1, 2, 4}, {3, 5, 6, 7}},
        {{5, 1, 9, 3}, {2, 8, 4, 6, 7, 10}},
    };
    for (const auto& [first, second] : cases)
    {
        const tagMannWhitney test = mannWhitney(first, second);
        EXPECT_TRUE(test.bExact);
        EXPECT_NEAR(test.fPValue, bruteForcePValue(first, second), 1e-12);
    }
    const tagMannWhitney separated = mannWhitney({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10});
    EXPECT_EQ(separated.fU, 25);
    // Only the two fully separated splits of 252 lie this far out, about 0.008, which is also the
    // least p-value these sizes can give.
    EXPECT_NEAR(separated.fPValue, 2.0 / 252, 1e-12);
    EXPECT_NEAR(separated.fLeastPValue, 2.0 / 252, 1e-12);
    // Three against three has 20 splits, so even complete separation gives no less than 2/20 =
    // 0.1.
    EXPECT_NEAR(mannWhitney({1, 2, 3}, {4, 5, 6}).fLeastPValue, 0.1, 1e-12);

    // Ties: the normal approximation; all values equal say nothing.
    const tagMannWhitney tied = mannWhitney({0, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_FALSE(tied.bExact);
    EXPECT_EQ(tied.fPValue, 1.0);
}

TEST(Comparison, VerdictsOnSyntheticSets)
{
    // One distribution, two draws: no significant difference.
    const tagMetricComparison same = compareMetric(kBaseline, {99.8, 100.6, 98.9, 101.1, 100.1}, false);
    // "~" is the verdict when no significant difference is found. The interval of the ratio agrees
    // with it by including 1.0.
    EXPECT_EQ(same.strVerdict, "~");
    EXPECT_FALSE(same.bSignificant);
    EXPECT_GT(same.stTest.fPValue, 0.5);
    ASSERT_TRUE(same.stRatio);
    EXPECT_LT(same.stRatio->fLow, 1.0);
    EXPECT_GT(same.stRatio->fHigh, 1.0);

    // 5% slower frames, five runs a side: detected, and the sign is right.
    std::vector<double> slower;
    // The baseline's own values in another order, each times 1.05. The smallest, 98.7 x 1.05 =
    // 103.6, is above the largest baseline value, 101.3, so the sets separate completely and p is
    // 2/252.
    for (double v : {101.3, 98.7, 100.2, 100.9, 99.1})
        slower.push_back(v * 1.05);
    const tagMetricComparison time = compareMetric(kBaseline, slower, false);
    EXPECT_TRUE(time.bSignificant);
    EXPECT_EQ(time.strVerdict, "slower (+5.0%)");
    // The ratio is candidate over baseline, so a value above 1 means larger numbers. Whether that
    // reads as slower or faster depends on the last argument of compareMetric.
    EXPECT_NEAR(time.stRatio->fRatio, 1.05, 1e-12);
    EXPECT_GT(time.stRatio->fLow, 1.0);
    EXPECT_LT(time.stRatio->fHigh, 1.1);
    EXPECT_NEAR(time.stTest.fPValue, 2.0 / 252, 1e-12);
    // The same numbers as a rate: higher is faster.
    EXPECT_EQ(compareMetric(kBaseline, slower, true).strVerdict, "faster (+5.0%)");
    // With the sets swapped the ratio is 1 / 1.05 = 0.952, hence -4.8% and not -5.0%.
    EXPECT_EQ(compareMetric(slower, kBaseline, true).strVerdict, "slower (-4.8%)");

    // Three runs a side cannot reach p < 0.05 whatever they hold.
    const tagMetricComparison few = compareMetric({1, 2, 3}, {10, 20, 30}, false);
    // The least p-value for these sizes is 0.1, so the flag tells "too few runs to say" apart from
    // "no difference found", although both show "~".
    EXPECT_TRUE(few.bTooFewRuns);
    EXPECT_EQ(few.strVerdict, "~");

    // A baseline of zeros has no ratio, and all-equal values no difference.
    const tagMetricComparison zeros = compareMetric({0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, false);
    EXPECT_FALSE(zeros.stRatio);
    EXPECT_EQ(zeros.strVerdict, "~");
}

// The bounds come from resampling, yet equal inputs must give exactly equal bounds, so that
// repeating a report does not change its figures. That rules out a seed that varies from call to
// call.
TEST(Comparison, BootstrapIsReproducible)
{
    const auto first = bootstrapRatio(kBaseline, {90, 95, 92, 97, 91});
    const auto second = bootstrapRatio(kBaseline, {90, 95, 92, 97, 91});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fLow, second->fLow);
    EXPECT_EQ(first->fHigh, second->fHigh);
    EXPECT_LT(first->fLow, first->fRatio);
    EXPECT_GT(first->fHigh, first->fRatio);
    // An empty side has nothing to resample and gives no result instead of an interval.
    EXPECT_FALSE(bootstrapRatio({}, {1}));
}

TEST(RunSet, WarningsNameTheRuns)
{
    // llvmpipe's two regimes: 3.1 and 5.3 frames/s.
    const std::vector<tagSetWarning> clusters = spreadWarnings({3.1, 5.2, 3.2, 5.3, 3.0, 5.4}, names(6));
    // Exactly one warning is expected: two groups of three are reported as clusters and not also
    // as outliers. The text lists the slow group first, with the range of each.
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].strKind, "clusters");
    EXPECT_NE(clusters[0].strText.find("run-1, run-3, run-5 (3.00 to 3.20) and run-2, run-4, run-6 (5.20 to 5.40)"),
              std::string::npos)
        << clusters[0].strText;

    // Values within about 2% of each other must pass in silence, or each ordinary set would carry
    // a warning.
    EXPECT_TRUE(spreadWarnings({5.0, 5.1, 4.9, 5.05, 4.95}, names(5)).empty());

    const std::vector<tagSetWarning> cold = spreadWarnings({3.0, 5.0, 5.1, 4.9, 5.05}, names(5));
    // A single low value in first place is reported as a first run, not as an outlier. The same
    // kind of dip at run-3 below is an outlier.
    ASSERT_EQ(cold.size(), 1u);
    EXPECT_EQ(cold[0].strKind, "first-run");
    EXPECT_EQ(cold[0].vRuns, std::vector<std::string>{"run-1"});

    const std::vector<tagSetWarning> outlier = spreadWarnings({5.0, 5.1, 2.5, 4.9, 5.05, 5.0}, names(6));
    ASSERT_EQ(outlier.size(), 1u);
    EXPECT_EQ(outlier[0].strKind, "outlier");
    EXPECT_EQ(outlier[0].vRuns, std::vector<std::string>{"run-3"});

    const tagSpread spread = spreadOf({4, 5, 6});
    EXPECT_EQ(spread.fMedian, 5);
    EXPECT_EQ(spread.fMin, 4);
    EXPECT_EQ(spread.fMax, 6);
    // This deviation divides by n - 1, unlike the one in the histogram: (1 + 0 + 1) / 2 = 1, and 1
    // / 5 = 0.2. Dividing by 3 would give about 0.163.
    EXPECT_DOUBLE_EQ(spread.fCv, 0.2);

    // Only entries whose values differ are listed, first set before second; the equal
    // swap_interval is left out.
    EXPECT_EQ(systemDifferences({{"gl.renderer", "llvmpipe"}, {"swap_interval", "1"}},
                                {{"gl.renderer", "AMD Radeon"}, {"swap_interval", "1"}}),
              std::vector<std::string>{"gl.renderer: llvmpipe | AMD Radeon"});
}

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
            // Totals are cut to whole milliseconds after scaling, so 205 x 1.01 = 207.05 becomes
            // 207.
            std::vector<unsigned> totals;
            for (unsigned t : {200u, 210u, 190u, 205u, 195u})
                totals.push_back(unsigned(t * factors[r]));
            // The fixed "run-0" prefix keeps the names in numeric order for up to nine runs.
            writeText(dir.file(folder + "/run-0" + std::to_string(r + 1) + ".log"), syntheticLog(150, totals, renderer));
        }
        // A file that is no log lies in each folder, so the run counts checked below also show
        // that it is passed over.
        writeText(dir.file(folder + "/notes.txt"), "not a run\n");
    }
    // GoogleTest builds a new fixture for each test, so both tests can create a folder named
    // "same" without meeting each other's files.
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
    // rfind with position 0 tests for a prefix only. A spread of a few percent must not lead to
    // any warning.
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

    // Runs 2, 4 and 6 take about 1.7 times as long as the others, two groups far wider apart than
    // the scatter within them.
    writeSet("bimodal", {1.0, 1.7, 1.02, 1.72, 0.99, 1.69});
    const ReportResult bimodal = runReport(dir, {"bimodal"});
    EXPECT_EQ(bimodal.status, 0);
    const auto warning = std::find_if(bimodal.lines.begin(), bimodal.lines.end(),
                                      [](const std::string& line) { return line.rfind("warning: the runs fall into two clusters", 0) == 0; });
    // Has to be an ASSERT, because the next line dereferences the iterator.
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
    // Returns the first line that starts with the metric's name, or an empty string if there is
    // none.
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
    // The signs differ but the verdict agrees: slower means a longer frame time and a lower rate.
    EXPECT_NE(row(slower, "median frame time (ms)").find("slower (+"), std::string::npos)
        << row(slower, "median frame time (ms)");
    EXPECT_NE(row(slower, "average rate (frames/s)").find("slower (-"), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("compare.json")));
    EXPECT_EQ(json["mode"], "comparison");
    EXPECT_EQ(json["comparison"][1]["metric"], "median_ms");
    EXPECT_EQ(json["comparison"][1]["significant"], true);
    // The lower bound of the interval is above 1, in line with the entry being significant.
    EXPECT_GT(json["comparison"][1]["ratio_ci95"][0].get<double>(), 1.0);
    EXPECT_TRUE(json["system_differences"].empty());
    EXPECT_EQ(xmllint(dir, {"--noout", "compare.svg"}), "");
    EXPECT_EQ(svgValue(dir, "compare.svg", "count(//*[@class='set'])"), "2");
    // Five runs from each of the two sets, each drawn once.
    EXPECT_EQ(svgValue(dir, "compare.svg", "count(//*[@class='run'])"), "10");

    // The factors equal those of the baseline and only the renderer differs. That brings a loud
    // warning, but the comparison is still made and the status stays 0.
    const ReportResult elsewhere = runReport(dir, {"--baseline", "baseline", "--candidate", "elsewhere"});
    EXPECT_EQ(elsewhere.status, 0);
    const auto loud = std::find(elsewhere.lines.begin(), elsewhere.lines.end(),
                                "WARNING: THE SETS WERE MEASURED ON DIFFERENT SYSTEMS; the comparison mixes the change "
                                "with that:");
    ASSERT_NE(loud, elsewhere.lines.end());
    // The differences follow the warning directly, one step past the line found above, with the
    // baseline's value first.
    EXPECT_EQ(*(loud + 1), "  gl.renderer: llvmpipe | AMD Radeon");

    // The same binary in two speeds, taken in turns: no verdict, and the runs of each speed are named.
    writeSet("turns-a", {1.0, 1.7, 1.0, 1.7, 1.0});
    // The mirror image of turns-a: the slow runs are 2 and 4 there and 1, 3 and 5 here. The values
    // of the two sets overlap, so the test finds no difference although the medians are far apart.
    writeSet("turns-b", {1.7, 1.0, 1.7, 1.0, 1.7});
    const ReportResult turns = runReport(dir, {"--baseline", "turns-a", "--candidate", "turns-b"});
    EXPECT_EQ(row(turns, "median frame time (ms)").substr(row(turns, "median frame time (ms)").size() - 3), "  ~");
    // The clusters are sought over both sets together, so each run is named with its folder;
    // "run-01" alone would fit either set.
    const auto pooled = std::find_if(turns.lines.begin(), turns.lines.end(), [](const std::string& line) {
        return line.rfind("warning (both sets): the runs fall into two clusters of average rate (frames/s): ", 0) == 0;
    });
    ASSERT_NE(pooled, turns.lines.end());
    EXPECT_NE(pooled->find("turns-a run-02, turns-a run-04, turns-b run-01, turns-b run-03, turns-b run-05 ("),
              std::string::npos)
        << *pooled;

    // Incomplete arguments end with status 2, distinct from the 0 of a comparison that ran,
    // whatever its verdict.
    EXPECT_EQ(runReport(dir, {"--baseline", "baseline"}).status, 2) << "a comparison needs both sets";
}
