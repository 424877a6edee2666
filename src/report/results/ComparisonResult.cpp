/*
 * Compares two sets of runs figure by figure, either unpaired or block by block. Both entry points
 * first move the sets into the result, then let addRows make and decide the rows through a
 * callback, and last compare the systems. The callbacks read the sets inside the result, since the
 * parameters have been moved from by then.
 */
#include "report/results/ComparisonResult.h"

namespace velkor
{

namespace
{
// The rows of every figure both sets can carry, each made by `row` (empty:
// not a figure of both), decided together.
template <typename MakeRow>
void addRows(tagComparisonResult& comparison, const std::vector<tagMetricId>& metrics, MakeRow row)
{
    for (const tagMetricId& metric : metrics)
    {
        // One set that cannot resolve the figure is enough to leave it out. This comes before the
        // row is made, so the figure does not count in the Holm adjustment either.
        if (belowResolution(comparison.stBaseline, metric) || belowResolution(comparison.stCandidate, metric))
        {
            comparison.vBelowResolution.push_back(metric);
            continue;
        }
        if (std::optional<tagComparedRow> made = row(metric))
        {
            // Has to be set before decideTogether below, which would otherwise adjust the primary
            // row along with the rest.
            made->bPrimary = metric == comparison.stPrimary;
            comparison.vRows.push_back(*made);
        }
    }
    decideTogether(comparison.vRows);
}

// Each run's value of the figure, in the set's order; empty where it has none.
std::vector<std::optional<double>> runValues(const tagSetResult& set, const tagMetricId& metric)
{
    // A run without frames keeps its place as an empty value. Dropping it would shift the later
    // runs and pair them with runs of other blocks.
    std::vector<std::optional<double>> values;
    for (const tagRunFigures& run : set.vRuns)
        values.push_back(run.nFrames ? metricValue(run, metric) : std::nullopt);
    return values;
}

void compareSystems(tagComparisonResult& comparison)
{
    // A set without any system entries gives null and is compared as an empty list.
    const tagRunFigures* a = comparison.stBaseline.firstWithSystem();
    const tagRunFigures* b = comparison.stCandidate.firstWithSystem();
    comparison.vSystemDifferences = systemDifferences(a ? a->vSystem : std::vector<tagSystemValue>(),
                                                      b ? b->vSystem : std::vector<tagSystemValue>());
    comparison.bMixedResolution = resolutionMs(comparison.stBaseline) != resolutionMs(comparison.stCandidate);
}

tagComparisonResult sidesOf(tagSetResult baseline, tagSetResult candidate, const tagMetricId& primary)
{
    tagComparisonResult comparison;
    comparison.stBaseline = std::move(baseline);
    comparison.stCandidate = std::move(candidate);
    comparison.stPrimary = primary;
    return comparison;
}
}

tagComparisonResult comparisonOf(tagSetResult baseline, tagSetResult candidate, const tagMetricId& primary)
{
    tagComparisonResult comparison = sidesOf(std::move(baseline), std::move(candidate), primary);
    addRows(comparison, setMetrics(), [&](const tagMetricId& metric) -> std::optional<tagComparedRow> {
        const std::vector<double> base = valuesOf(comparison.stBaseline, metric);
        const std::vector<double> cand = valuesOf(comparison.stCandidate, metric);
        // An unpaired row needs at least one value on both sides.
        if (base.empty() || cand.empty())
            return std::nullopt;
        return unpairedRow(metric, base, cand);
    });
    compareSystems(comparison);
    return comparison;
}

tagComparisonResult pairedComparisonOf(tagSetResult baseline, tagSetResult candidate, const tagMetricId& primary,
                                       size_t unpaired)
{
    tagComparisonResult comparison = sidesOf(std::move(baseline), std::move(candidate), primary);
    comparison.ePairing = EPairing::Blocks;
    // Recorded for the reader of the result; the pairing itself goes by position alone.
    comparison.nUnpairedRuns = unpaired;
    // The figures an experiment compares, so that its primary one is among them.
    addRows(comparison, experimentMetrics(), [&](const tagMetricId& metric) -> std::optional<tagComparedRow> {
        tagComparedRow row = pairedRow(metric, runValues(comparison.stBaseline, metric),
                                       runValues(comparison.stCandidate, metric));
        // The primary figure keeps its row even when no block has both values. Such a row has too
        // few blocks, so its verdict is Same.
        if (row.vBlockRatios.empty() && !(metric == comparison.stPrimary))
            return std::nullopt;
        return row;
    });
    compareSystems(comparison);
    return comparison;
}

} // namespace velkor
