#pragma once

#include "report/results/ComparedRow.h"
#include "report/results/SetResult.h"

#include <vector>

namespace velkor
{

// The candidate set against the baseline set, run against run, every figure
// that both have. One primary figure carries the headline at its own
// p-value; the others are decided together (decideTogether).
struct tagComparisonResult
{
    tagSetResult stBaseline;
    tagSetResult stCandidate;
    tagMetricId stPrimary;
    std::vector<tagComparedRow> vRows;
    // Figures not compared: whole milliseconds cannot carry them in a run of either set.
    std::vector<tagMetricId> vBelowResolution;
    std::vector<tagSystemDifference> vSystemDifferences;
    // The sets' figures are of different resolution: whole milliseconds of
    // logs in one, microseconds of traces in the other.
    bool bMixedResolution = false;
    // Blocks: each candidate run against the baseline run of its block (the
    // sets' runs in the same order), as the experiment that made them.
    EPairing ePairing = EPairing::Runs;
    size_t nUnpairedRuns = 0; // of either set, left out for want of a partner
};

tagComparisonResult comparisonOf(tagSetResult baseline, tagSetResult candidate,
                                 const tagMetricId& primary = {EMetric::AverageRate});
// The sets' runs paired in their order, run i of each a block; runs without
// a partner were left out before, `unpaired` of them.
tagComparisonResult pairedComparisonOf(tagSetResult baseline, tagSetResult candidate, const tagMetricId& primary,
                                       size_t unpaired);

} // namespace velkor
