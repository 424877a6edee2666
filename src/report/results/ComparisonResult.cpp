#include "report/results/ComparisonResult.h"

namespace velkor
{

tagComparisonResult comparisonOf(tagSetResult baseline, tagSetResult candidate, const tagMetricId& primary)
{
    tagComparisonResult comparison;
    comparison.stBaseline = std::move(baseline);
    comparison.stCandidate = std::move(candidate);
    comparison.stPrimary = primary;
    for (const tagMetricId& metric : setMetrics())
    {
        if (belowResolution(comparison.stBaseline, metric) || belowResolution(comparison.stCandidate, metric))
        {
            comparison.vBelowResolution.push_back(metric);
            continue;
        }
        const std::vector<double> base = valuesOf(comparison.stBaseline, metric);
        const std::vector<double> cand = valuesOf(comparison.stCandidate, metric);
        if (base.empty() || cand.empty())
            continue;
        comparison.vRows.push_back(unpairedRow(metric, base, cand));
        comparison.vRows.back().bPrimary = metric == primary;
    }
    decideTogether(comparison.vRows);
    const tagRunFigures* a = comparison.stBaseline.firstWithSystem();
    const tagRunFigures* b = comparison.stCandidate.firstWithSystem();
    comparison.vSystemDifferences = systemDifferences(a ? a->vSystem : std::vector<tagSystemValue>(),
                                                      b ? b->vSystem : std::vector<tagSystemValue>());
    comparison.bMixedResolution = resolutionMs(comparison.stBaseline) != resolutionMs(comparison.stCandidate);
    return comparison;
}

} // namespace velkor
