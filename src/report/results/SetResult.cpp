/*
 * Gathers the runs of a set into one result: the figures kept of each run, the spread of each set
 * metric over them, and warnings about runs that disagree or say too little. figuresOf reduces a
 * CRunAnalysis to a tagRunFigures, and setResultOf takes a list of these and fills the set step by
 * step. The unit and the resolution gaps have to be filled in before the warnings, which read them
 * through resolutionMs and belowResolution. A tagMetricId says which figure is meant throughout,
 * and metricValue looks it up in a run.
 */
#include "report/results/SetResult.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace velkor
{

namespace
{
tagSetWarning warningOf(ESetWarning kind, std::vector<std::string> runs)
{
    tagSetWarning warning;
    warning.eKind = kind;
    warning.vRuns = std::move(runs);
    return warning;
}
}

// Runs without frames or without this metric are passed over, so an index into the values is not
// an index into set.vRuns. `names` gets the matching run name for each value; it is appended to,
// not cleared, and has to come in empty for the indices to agree.
std::vector<double> valuesOf(const tagSetResult& set, const tagMetricId& metric, std::vector<std::string>* names)
{
    std::vector<double> values;
    for (const tagRunFigures& run : set.vRuns)
        if (run.nFrames)
            if (const std::optional<double> value = metricValue(run, metric))
            {
                values.push_back(*value);
                if (names)
                    names->push_back(run.strName);
            }
    return values;
}

double resolutionMs(const tagSetResult& set)
{
    return double(set.nUnitUs) / 1000.0;
}

namespace
{
// The clusters hold indices into `values` that are looked up in `names`, so both lists must be
// parallel, as valuesOf fills them.
std::optional<tagSetWarning> clusterWarning(const std::vector<double>& values, const std::vector<std::string>& names,
                                            const tagMetricId& metric, double resolution)
{
    const std::optional<tagClusters> clusters = findClusters(values, resolution);
    if (!clusters)
        return std::nullopt;
    tagSetWarning warning = warningOf(ESetWarning::Clusters, names);
    warning.stMetric = metric;
    for (size_t k : clusters->vLow)
        warning.vLowRuns.push_back(names[k]);
    for (size_t k : clusters->vHigh)
        warning.vHighRuns.push_back(names[k]);
    warning.fLowMin = clusters->fLowMin;
    warning.fLowMax = clusters->fLowMax;
    warning.fHighMin = clusters->fHighMin;
    warning.fHighMax = clusters->fHighMax;
    return warning;
}

// The spread of the average rate: two clusters; or a slow first run and runs far from the others.
void addRateWarnings(std::vector<tagSetWarning>& warnings, const tagSetResult& set)
{
    std::vector<std::string> names;
    const std::vector<double> rates = valuesOf(set, {EMetric::AverageRate}, &names);
    // Rates counted in whole milliseconds of frames shorter than that carry
    // an error of their own, which clusters would only find again.
    const bool counted = belowResolution(set, {EMetric::MedianTime});
    std::optional<tagSetWarning> split;
    // The resolution is 0 because a rate is not a time in the set's unit; addClusters, which looks
    // at times, passes that unit in milliseconds.
    if (!counted && (split = clusterWarning(rates, names, {EMetric::AverageRate}, 0)))
    {
        warnings.push_back(*split);
        // The runs of one cluster can lie far from the median of the others, and would be reported
        // again as outliers.
        return;
    }
    if (const std::optional<tagFarRun> first = slowFirstRun(rates))
    {
        // names[0] is the first run that has a rate. If the set's first run has no frames, this is
        // a later one.
        tagSetWarning warning = warningOf(ESetWarning::FirstRun, {names[0]});
        warning.fValue = first->fValue;
        warning.fMedian = first->fOthersMedian;
        warnings.push_back(warning);
    }
    for (const tagFarRun& far : farRuns(rates))
    {
        tagSetWarning warning = warningOf(ESetWarning::Outlier, {names[far.nIndex]});
        warning.fValue = far.fValue;
        warning.fMedian = far.fOthersMedian;
        warnings.push_back(warning);
    }
}

// Clusters of the figures after the average rate: llvmpipe's two speeds show
// in how a frame's time splits between render and swap more than in its rate.
void addClusters(std::vector<tagSetWarning>& warnings, const tagSetResult& set)
{
    // setMetrics leaves out the P90 and the GPU's median, so no clusters are looked for in those
    // two.
    for (const tagMetricId& metric : setMetrics())
    {
        if (metric.eKind == EMetric::AverageRate || belowResolution(set, metric))
            continue;
        std::vector<std::string> names;
        const std::vector<double> values = valuesOf(set, metric, &names);
        // Times with a median under 1 ms over the runs are passed over: a phase at 0.4 ms is not
        // searched, one at 1.0 ms is. The test for empty comes first so that spreadOf is never
        // called without values.
        if (!values.empty() && spreadOf(values).fMedian >= 1.0)
            if (std::optional<tagSetWarning> split = clusterWarning(values, names, metric, resolutionMs(set)))
                warnings.push_back(*split);
    }
}

// Warnings about differing systems come first, then those of single runs in run order, and last
// the two that gather several runs into one warning.
void addRunWarnings(std::vector<tagSetWarning>& warnings, const std::vector<tagRunFigures>& runs)
{
    // Later runs are compared with the first one, not with each other: if the second and third
    // both differ from it, there are two warnings. Starting at 1 also keeps runs[0] from being
    // read in an empty list.
    for (size_t i = 1; i < runs.size(); ++i)
    {
        tagSetWarning warning = warningOf(ESetWarning::System, {runs[0].strName, runs[i].strName});
        warning.vDifferences = systemDifferences(runs[0].vSystem, runs[i].vSystem);
        if (!warning.vDifferences.empty())
            warnings.push_back(warning);
    }
    std::vector<std::string> few, blank;
    size_t withFrames = 0;
    for (const tagRunFigures& run : runs)
    {
        withFrames += run.nFrames > 0;
        if (drewNothing(run.vSystem))
            blank.push_back(run.strName);
        // A run with no frames is not called short; it gets the NoFrames warning below instead.
        if (run.nFrames && run.nFrames < quantileOf(kQuantileP99).nFramesNeeded)
            few.push_back(run.strName);
        if (!run.vProblems.empty())
        {
            tagSetWarning warning = warningOf(ESetWarning::Problems, {run.strName});
            // Only the first problem is quoted, and the flag tells that there are more.
            warning.strProblem = run.vProblems[0].strLine;
            warning.bMoreProblems = run.vProblems.size() > 1;
            warnings.push_back(warning);
        }
        if (!run.nFrames)
            warnings.push_back(warningOf(ESetWarning::NoFrames, {run.strName}));
    }
    if (!few.empty())
    {
        tagSetWarning warning = warningOf(ESetWarning::FewFrames, few);
        // Measured against the runs with frames, since the others cannot be in `few`: with 3 short
        // runs and 1 empty one the flag is set. A single short run does not set it. The blank runs
        // below are measured against the whole list, because drewNothing is asked of runs without
        // frames too.
        warning.bEveryRun = few.size() == withFrames && few.size() > 1;
        warnings.push_back(warning);
    }
    if (!blank.empty())
    {
        tagSetWarning warning = warningOf(ESetWarning::Blank, blank);
        warning.bEveryRun = blank.size() == runs.size() && blank.size() > 1;
        warnings.push_back(warning);
    }
}
}

// Two metrics must not share a key, because metricOfKey finds a metric by comparing these strings.
std::string metricKey(const tagMetricId& metric)
{
    switch (metric.eKind)
    {
    case EMetric::AverageRate: return "average_fps";
    case EMetric::MedianTime: return "median_ms";
    case EMetric::P90Time: return "p90_ms";
    case EMetric::P99Time: return "p99_ms";
    case EMetric::GpuMedian: return "gpu_median_ms";
    case EMetric::PhaseMedian: return std::string(g_strPhaseNames[metric.nPhase]) + "_median_ms";
    }
    return "";
}

// Searches only the list it is given: "p90_ms" is found among experimentMetrics() but not among
// setMetrics(), which has no P90.
std::optional<tagMetricId> metricOfKey(const std::string& key, const std::vector<tagMetricId>& metrics)
{
    for (const tagMetricId& metric : metrics)
        if (metricKey(metric) == key)
            return metric;
    return std::nullopt;
}

std::vector<tagMetricId> setMetrics()
{
    std::vector<tagMetricId> list = {{EMetric::AverageRate}, {EMetric::MedianTime}, {EMetric::P99Time}};
    // Stops before kPhaseTotal, whose median is already in the list as MedianTime.
    for (int phase = 0; phase < kPhaseTotal; ++phase)
        list.push_back({EMetric::PhaseMedian, phase});
    return list;
}

std::vector<tagMetricId> experimentMetrics()
{
    std::vector<tagMetricId> list = setMetrics();
    // Index 2 puts the P90 between the median and the P99, so this line depends on the order in
    // which setMetrics begins.
    list.insert(list.begin() + 2, {EMetric::P90Time});
    list.push_back({EMetric::GpuMedian});
    return list;
}

namespace
{
// Whether a run's unit cannot carry `metric`, each figure by its own value:
// a p99 the unit carries stays where the median it does not carry is left
// out. The rate and the GPU's median always stand.
bool belowResolution(const tagMetricId& metric, const tagColumnFigures& column)
{
    switch (metric.eKind)
    {
    case EMetric::P90Time: return column.vQuantileBelowResolution[kQuantileP90];
    case EMetric::P99Time: return column.vQuantileBelowResolution[kQuantileP99];
    case EMetric::MedianTime:
    case EMetric::PhaseMedian: return column.bBelowResolution;
    case EMetric::AverageRate:
    case EMetric::GpuMedian: return false;
    }
    return false;
}
}

// A run without counted frames returns early with its name, system, problems, unit and skipped
// count; its other figures are left unset, which is why valuesOf tests nFrames before it reads
// one.
tagRunFigures figuresOf(const CRunAnalysis& analysis, const std::string& name, bool keepDistribution)
{
    const CFrameStatistics& statistics = analysis.statistics();
    tagRunFigures run;
    run.strName = name;
    run.nFrames = statistics.frames();
    run.vSystem = analysis.contents().vSystem;
    run.vProblems = analysis.contents().vProblems;
    run.nUnitUs = statistics.unitUs();
    const tagRunResult result = analysis.result(name);
    run.nSkipped = result.nSkipped;
    if (!run.nFrames)
        return run;
    // A missing or infinite rate becomes 0.0, which keeps infinities out of the spread and the
    // comparisons of a set.
    run.fAverageFps = result.fAverageFps && std::isfinite(*result.fAverageFps) ? *result.fAverageFps : 0.0;
    const tagColumnFigures& total = result.vPhases[kPhaseTotal];
    run.fMedianMs = total.fMedian;
    run.fP90Ms = total.vQuantiles[kQuantileP90];
    run.fP99Ms = total.vQuantiles[kQuantileP99];
    if (result.stGpu)
        run.fGpuMedianMs = result.stGpu->fMedian;
    run.fMaxMs = total.fMax;
    for (int phase = 0; phase < kPhaseTotal; ++phase)
        run.fPhaseMedianMs[phase] = result.vPhases[size_t(phase)].fMedian;
    // nPhase chooses the column that is tested, for metrics of the whole frame too, so their
    // answer rests on the nPhase a tagMetricId has when none is given.
    for (const tagMetricId& metric : experimentMetrics())
        if (belowResolution(metric, result.vPhases[size_t(metric.nPhase)]))
            run.vBelowResolution.push_back(metric);
    if (keepDistribution)
    {
        // The distribution is copied out as pairs of value and count, so the run can keep it after
        // the analysis is gone. Without keepDistribution these fields are not filled.
        const CValueHistogram& totals = statistics.phase(kPhaseTotal);
        totals.forEach([&](U64 value, U64 count) { run.vTotals.push_back({value, count}); });
        run.nAxisStartTotal = statistics.axisStartTotal();
        run.nAxisTotal = totals.quantile(g_nAxisNumerator, g_nAxisDenominator);
    }
    return run;
}

std::optional<double> metricValue(const tagRunFigures& run, const tagMetricId& metric)
{
    switch (metric.eKind)
    {
    case EMetric::AverageRate: return run.fAverageFps;
    case EMetric::MedianTime: return run.fMedianMs;
    case EMetric::P90Time: return run.fP90Ms;
    case EMetric::P99Time: return run.fP99Ms;
    // figuresOf fills the phases below kPhaseTotal, so nPhase has to be one of them; the whole
    // frame's median is MedianTime.
    case EMetric::PhaseMedian: return run.fPhaseMedianMs[metric.nPhase];
    case EMetric::GpuMedian: return run.fGpuMedianMs;
    }
    return std::nullopt;
}

// Both lists are merged by name, so their order does not matter, and the differences come out
// sorted by name. A name in one list only has an empty string on the other side: {a=1} against
// {a=1, b=2} gives b with "" and "2", if systemNameCompared accepts b. A name repeated within a
// list keeps its last value.
std::vector<tagSystemDifference> systemDifferences(const std::vector<tagSystemValue>& first,
                                                   const std::vector<tagSystemValue>& second)
{
    std::map<std::string, std::pair<std::string, std::string>> values;
    for (const tagSystemValue& entry : first)
        values[entry.strName].first = entry.strValue;
    for (const tagSystemValue& entry : second)
        values[entry.strName].second = entry.strValue;
    std::vector<tagSystemDifference> differences;
    for (const auto& [name, pair] : values)
        if (pair.first != pair.second && systemNameCompared(name))
            differences.push_back({name, pair.first, pair.second});
    return differences;
}

// One run that cannot carry the metric is enough, since setResultOf records a gap for any count
// above 0.
bool belowResolution(const tagSetResult& set, const tagMetricId& metric)
{
    return std::any_of(set.vBelowResolution.begin(), set.vBelowResolution.end(),
                       [&](const tagResolutionGap& gap) { return gap.stMetric == metric; });
}

// The pointer leads into vRuns and is good only as long as that vector is neither changed nor
// destroyed. It is null when no run has system values.
const tagRunFigures* tagSetResult::firstWithSystem() const
{
    for (const tagRunFigures& run : vRuns)
        if (!run.vSystem.empty())
            return &run;
    return nullptr;
}

tagSetResult setResultOf(const std::string& name, const tagWarmUp& warmUp, std::vector<tagRunFigures> runs)
{
    tagSetResult set;
    set.strName = name;
    set.stWarmUp = warmUp;
    set.vRuns = std::move(runs);
    for (const tagRunFigures& run : set.vRuns)
    {
        set.nRunsWithFrames += run.nFrames > 0;
        // The coarsest unit stands for the set: runs in units of 1 us and 1000 us are judged at
        // 1000 us.
        set.nUnitUs = std::max(set.nUnitUs, run.nUnitUs);
    }
    for (const tagMetricId& metric : experimentMetrics())
    {
        // This `runs` is a count and hides the parameter, which has already been moved from; the
        // runs themselves are in set.vRuns.
        const size_t runs = size_t(std::count_if(set.vRuns.begin(), set.vRuns.end(), [&](const tagRunFigures& run) {
            return std::find(run.vBelowResolution.begin(), run.vBelowResolution.end(), metric) !=
                   run.vBelowResolution.end();
        }));
        if (runs)
            set.vBelowResolution.push_back({metric, runs});
    }
    for (const tagMetricId& metric : setMetrics())
    {
        tagMetricSpread spread{metric, valuesOf(set, metric), {}};
        // A metric with no values keeps an empty spread but still gets its entry, so vSpreads
        // follows setMetrics one for one.
        if (!spread.vValues.empty())
            spread.stSpread = spreadOf(spread.vValues);
        set.vSpreads.push_back(spread);
    }
    // The first argument is a member of the second: these functions append to set.vWarnings while
    // they read other members of the set, and must not read the warnings themselves.
    addRateWarnings(set.vWarnings, set);
    addClusters(set.vWarnings, set);
    addRunWarnings(set.vWarnings, set.vRuns);
    return set;
}

} // namespace velkor
