#pragma once

#include "store/statistics/Gate.h"

#include <cstdint>
#include <string>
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

// The tables of docs/store.md: false alarms, steps found, regressions fixed.
std::string gateFiguresText(size_t count, const tagGateRules& rules = {});

} // namespace velkor
