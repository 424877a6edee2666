// The figures of sets and comparisons, computed once for every output.
#include "HandWorkedLog.h"
#include "report/output/SetText.h"
#include "report/results/SetResult.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace velkor;

namespace
{
// A run with only its average rate and frame-time figures set.
tagRunFigures run(const std::string& name, double fps, double medianMs = 100)
{
    // fP99Ms and vSystem are left unset, so runs built here bring no p99 row and no system
    // difference into a comparison.
    tagRunFigures figures;
    figures.strName = name;
    figures.nFrames = 100;
    figures.fAverageFps = fps;
    figures.fMedianMs = medianMs;
    figures.fMaxMs = medianMs;
    // A fifth of the median for each phase: the default 100 ms gives 20 ms. Runs that differ only
    // in rate therefore tie in all their times.
    for (std::optional<double>& phase : figures.fPhaseMedianMs)
        phase = medianMs / 5;
    return figures;
}

// Names count from 1 in the order of the rates, so rates[2] belongs to "run-3"; the expected
// warnings rely on this.
std::vector<tagRunFigures> runs(const std::vector<double>& rates)
{
    std::vector<tagRunFigures> list;
    for (size_t i = 0; i < rates.size(); ++i)
        list.push_back(run("run-" + std::to_string(i + 1), rates[i]));
    return list;
}

std::vector<tagSetWarning> warningsOf(const std::vector<double>& rates)
{
    return setResultOf("set", {}, runs(rates)).vWarnings;
}

// A run read from a log in memory, as a set keeps it.
tagRunFigures figuresOfLog(const std::string& name, const std::string& log, bool keepDistribution = false)
{
    CRunAnalysis analysis({});
    // The stream reads straight from log's buffer, so log must outlive it. The cast only satisfies
    // fmemopen's signature, as mode "r" writes nothing.
    FILE* input = fmemopen(const_cast<char*>(log.data()), log.size(), "r");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot compile in a
    // function that returns figures.
    EXPECT_FALSE(analysis.read(input, nullptr));
    fclose(input);
    return figuresOf(analysis, name, keepDistribution);
}
}

TEST(SetResult, WarningsNameTheRuns)
{
    // llvmpipe's two regimes: 3.1 and 5.3 frames/s.
    const std::vector<tagSetWarning> clusters = warningsOf({3.1, 5.2, 3.2, 5.3, 3.0, 5.4});
    // ASSERT stops the test here, before clusters[0] would index an empty vector.
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].eKind, ESetWarning::Clusters);
    EXPECT_EQ(clusters[0].vLowRuns, (std::vector<std::string>{"run-1", "run-3", "run-5"}));
    EXPECT_NE(warningText(clusters[0]).find("run-1, run-3, run-5 (3.00 to 3.20) and run-2, run-4, run-6 (5.20 to 5.40)"),
              std::string::npos)
        << warningText(clusters[0]);

    EXPECT_TRUE(warningsOf({5.0, 5.1, 4.9, 5.05, 4.95}).empty());

    // The other four runs have a median of 5.025, far above 3.0. Exactly one warning is expected,
    // so the slow first run must not be reported as an outlier too.
    const std::vector<tagSetWarning> cold = warningsOf({3.0, 5.0, 5.1, 4.9, 5.05});
    ASSERT_EQ(cold.size(), 1u);
    EXPECT_EQ(cold[0].eKind, ESetWarning::FirstRun);
    EXPECT_EQ(cold[0].vRuns, std::vector<std::string>{"run-1"});

    // 2.5 is half the median of 5.0, but in third place, so it counts as an outlier and not as a
    // cold start.
    const std::vector<tagSetWarning> outlier = warningsOf({5.0, 5.1, 2.5, 4.9, 5.05, 5.0});
    ASSERT_EQ(outlier.size(), 1u);
    EXPECT_EQ(outlier[0].eKind, ESetWarning::Outlier);
    EXPECT_EQ(outlier[0].vRuns, std::vector<std::string>{"run-3"});

    // Equal rates leave only the system to warn about, and the shared swap_interval must not
    // appear among the differences.
    std::vector<tagRunFigures> elsewhere = runs({5.0, 5.0});
    elsewhere[0].vSystem = {{"gl.renderer", "llvmpipe"}, {"swap_interval", "1"}};
    elsewhere[1].vSystem = {{"gl.renderer", "AMD Radeon"}, {"swap_interval", "1"}};
    const std::vector<tagSetWarning> system = setResultOf("set", {}, elsewhere).vWarnings;
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(system[0].eKind, ESetWarning::System);
    ASSERT_EQ(system[0].vDifferences.size(), 1u);
    EXPECT_EQ(differenceText(system[0].vDifferences[0]), "gl.renderer: llvmpipe | AMD Radeon");
}

// A set's p99 is each run's 99th percentile frame time by nearest rank,
// whatever other percentiles the table holds.
TEST(SetResult, P99OfEachRunAndOverRuns)
{
    std::string fast, slow;
    // 200 frames of 1..200 ms: p99 is the 198th value; of 2..400 ms, 396.
    for (unsigned t = 1; t <= 200; ++t)
    {
        // render carries the whole total and the other phases are 0, so the parts add up to tot.
        fast += "Times : clr:0, bind:0, cpu:0, render:" + std::to_string(t) + ", swap:0, tot:" + std::to_string(t) + "\n";
        slow += "Times : clr:0, bind:0, cpu:0, render:" + std::to_string(2 * t) + ", swap:0, tot:" +
                std::to_string(2 * t) + "\n";
    }
    const tagRunFigures a = figuresOfLog("a", fast), b = figuresOfLog("b", slow);
    ASSERT_TRUE(a.fP99Ms && b.fP99Ms);
    EXPECT_EQ(*a.fP99Ms, 198);
    EXPECT_EQ(*b.fP99Ms, 396);
    // Nearest rank takes the 100th of 200 values, not the 100.5 that averaging the middle two
    // would give.
    EXPECT_EQ(*a.fMedianMs, 100);
    EXPECT_TRUE(a.vTotals.empty()) << "a set keeps no distribution unless a plot needs it";
    EXPECT_EQ(figuresOfLog("a", fast, true).vTotals.size(), 200u);

    const tagSetResult set = setResultOf("set", {}, {a, b, figuresOfLog("short", g_strHandWorkedLog)});
    // The position is fixed by the order of the metrics; the next line checks it before the values
    // are read.
    const tagMetricSpread& p99 = set.vSpreads[2];
    ASSERT_EQ(p99.stMetric.eKind, EMetric::P99Time);
    EXPECT_EQ(p99.vValues, (std::vector<double>{198, 396})) << "a run of 3 frames has no p99";
    // Over runs the middle two values are averaged: (198 + 396) / 2 = 297.
    EXPECT_EQ(p99.stSpread.fMedian, 297);
}

TEST(SetResult, ComparisonOfTwoSets)
{
    // Each candidate rate is its baseline rate plus 5, so the slowest candidate, 103.7, still
    // beats the fastest baseline run, 101.3.
    tagSetResult baseline = setResultOf("base", {}, runs({100.2, 99.1, 101.3, 98.7, 100.9}));
    tagSetResult candidate = setResultOf("cand", {}, runs({105.2, 104.1, 106.3, 103.7, 105.9}));
    const tagComparisonResult comparison = comparisonOf(baseline, candidate);
    ASSERT_EQ(comparison.vRows.size(), 2u + kPhaseTotal) << "no p99 in these runs";
    EXPECT_EQ(comparison.vRows[0].stMetric.eKind, EMetric::AverageRate);
    EXPECT_EQ(comparison.vRows[0].eVerdict, EVerdict::Faster);
    EXPECT_EQ(comparison.vRows[0].fHolmPValue, std::nullopt) << "the primary row";
    EXPECT_EQ(comparison.vRows[1].eVerdict, EVerdict::Same) << "equal medians";
    EXPECT_TRUE(comparison.vSystemDifferences.empty());
}
