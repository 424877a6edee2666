/*
 * Turns the results of one set of runs, or of two sets compared, into ordered JSON documents. Both
 * builders start from jsonHeader(), so its keys lead, and then add their own in reading order.
 * comparisonJson embeds two complete setJson documents, which keep their own headers, runs and
 * warnings, and adds what concerns the pair. Several figures that a run or set lacks become null
 * instead of a misleading number.
 */
#include "report/output/SetJson.h"

#include "report/output/ComparisonJson.h"
#include "report/output/Json.h"
#include "report/output/SetText.h"
#include "report/output/SystemText.h"
#include "report/reading/DisplayText.h"

namespace velkor
{

namespace
{
using json = nlohmann::ordered_json;

json warningsJson(const std::vector<tagSetWarning>& warnings)
{
    json list = json::array();
    for (const tagSetWarning& warning : warnings)
        list.push_back({{"kind", warningKind(warning)}, {"text", warningText(warning)}, {"runs", warning.vRuns}});
    return list;
}

json spreadJson(const tagMetricSpread& spread)
{
    // A metric without values becomes null, so its key still appears under "over_runs".
    if (spread.vValues.empty())
        return nullptr;
    const tagSpread& s = spread.stSpread;
    // "cv" stays a fraction here: 0.05 is what the text summary prints as 5.0%.
    return {{"median", s.fMedian}, {"min", s.fMin}, {"max", s.fMax}, {"cv", s.fCv}, {"runs", spread.vValues.size()}};
}
}

json setJson(const tagSetResult& set)
{
    json runs = json::array();
    // A run without frames is still listed, with null for its average and maximum; p99 can also be
    // null for a run that has frames.
    for (const tagRunFigures& run : set.vRuns)
        runs.push_back({{"name", displayText(run.strName)},
                        {"frames", run.nFrames},
                        {"skipped", run.nSkipped},
                        {"average_fps", run.nFrames ? json(run.fAverageFps) : json(nullptr)},
                        {"median_ms", rateJson(run.fMedianMs)},
                        {"p99_ms", run.fP99Ms ? json(*run.fP99Ms) : json(nullptr)},
                        {"max_ms", run.nFrames ? json(run.fMaxMs) : json(nullptr)},
                        {"system", systemJson(run.vSystem)},
                        {"problems", problemsJson(run.vProblems)}});
    json figures = json::object();
    for (const tagMetricSpread& spread : set.vSpreads)
        figures[metricKey(spread.stMetric)] = spreadJson(spread);
    json result = jsonHeader();
    result["mode"] = "set";
    result["name"] = displayText(set.strName);
    result["warm_up"] = warmUpText(set.stWarmUp, true);
    result["runs"] = runs;
    result["over_runs"] = figures;
    result["warnings"] = warningsJson(set.vWarnings);
    json gaps = json::array();
    for (const tagResolutionGap& gap : set.vBelowResolution)
        gaps.push_back({{"metric", metricKey(gap.stMetric)}, {"runs", gap.nRuns}});
    result["below_resolution"] = gaps;
    return result;
}

json comparisonJson(const tagComparisonResult& comparison)
{
    std::vector<std::string> differences;
    for (const tagSystemDifference& difference : comparison.vSystemDifferences)
        differences.push_back(differenceText(difference));
    json result = jsonHeader();
    result["mode"] = "comparison";
    result["primary"] = metricKey(comparison.stPrimary);
    result["baseline"] = setJson(comparison.stBaseline);
    result["candidate"] = setJson(comparison.stCandidate);
    result["system_differences"] = differences;
    // The key exists only for a comparison paired by blocks, even when the count is 0.
    if (comparison.ePairing == EPairing::Blocks)
        result["unpaired_runs"] = comparison.nUnpairedRuns;
    // Holds only the warning about the pair; each set's own are inside "baseline" and "candidate".
    // Its empty "runs" keeps the entry in the shape warningsJson gives.
    json warnings = json::array();
    if (comparison.bMixedResolution)
        warnings.push_back({{"kind", "resolution"}, {"text", mixedResolutionText()}, {"runs", json::array()}});
    result["warnings"] = warnings;
    result["comparison"] = comparedRowsJson(comparison.vRows);
    json notCompared = json::array();
    for (const tagMetricId& metric : comparison.vBelowResolution)
        notCompared.push_back(metricKey(metric));
    // The coarser unit of the two sets decides the reason, which is written even when no metric is
    // listed.
    result["not_compared"] = {
        {"metrics", notCompared},
        {"reason", belowResolutionText(std::max(comparison.stBaseline.nUnitUs, comparison.stCandidate.nUnitUs))}};
    return result;
}

} // namespace velkor
