#pragma once

#include "store/statistics/Gate.h"

#include <cstdint>
#include <vector>

namespace velkor
{

// Seeded series of a figure where higher is better (a rate about 100), as a
// CI's store would hold them, and what the gate says of them run by run:
// the measure of its false alarms and of how soon it sees a real change.
struct tagSimulatedSeries
{
    size_t nRuns = 150;
    double fSpread = 0.03;   // run-to-run, the sd of the logarithm
    bool bOutliers = false;  // 5 % of runs 10 to 50 % slower
    double fStep = 0;        // -0.06: runs from nStepAt on are 6 % slower
    size_t nStepAt = 0;
    size_t nFixedAt = 0;     // the step ends here; 0: it never does
    // Noise as labs have it: each run's noise carries this share of the
    // one before (AR(1), the spread kept), and runs come in days of
    // nDayRuns that share an offset of fDaySpread.
    double fCorrelation = 0;
    size_t nDayRuns = 0;
    double fDaySpread = 0;
};

std::vector<double> simulatedSeries(const tagSimulatedSeries& shape, uint64_t seed);

// Whether the gate (--fail-on slower) fails after each run of the series.
std::vector<bool> gateFailures(const std::vector<double>& values, const tagGateRules& rules);

// Shares of `count` seeded series, 0 to 1.
struct tagGateFigures
{
    size_t nSeries = 0;
    // Failed after some run.
    double fEverFailed = 0;
    // Failed within the given runs after the step (from its first run on).
    std::vector<double> vFoundWithin;
    // Of those found before the fix: failing still at the fix's first run
    // (not lost at the rule's edge), and passing again within 10 runs of it.
    double fHeldToFix = 0, fPassedAfterFix = 0;
};

tagGateFigures simulateGate(const tagSimulatedSeries& shape, size_t count, const std::vector<size_t>& within,
                            const tagGateRules& rules = {});

// The figures docs/store.md states, each of `count` series: false alarms on
// noise alone over 150 runs, independent, correlated, in days; steps at run
// 61 found within 3, 9 and 20 runs; 3 % and 6 % regressions at 3 % spread
// fixed after 20 and 30 runs.
struct tagSimulatedFigures
{
    tagSimulatedSeries stShape;
    tagGateFigures stFigures;
};

struct tagGateTables
{
    size_t nSeries = 0;
    std::vector<tagSimulatedFigures> vNoise, vSteps, vFixes;
};

tagGateTables gateTables(size_t count, const tagGateRules& rules = {});

} // namespace velkor
