/*
 * Flattens a tagRunResult into a list of dotted keys with one number each, and answers two
 * questions about such keys: which way the figure gets better, and which key a set's metric has.
 * runFigures walks the result and appends to a CFigureList, whose optional overload drops what has
 * no finite number. figureBetter and figureKey rebuild their keys from the same constants and
 * tables, so a key spelled here as a literal in two places, such as "stutter.frames", must be
 * changed in both.
 */
#include "report/results/RunFigures.h"

#include "format/TraceFormat.h"

#include <cmath>

namespace velkor
{

namespace
{
const char kPhases[] = "phases";
const char kGpu[] = "gpu";
const char kPresentation[] = "presentation";
const char kStartup[] = "startup_us";
const char kAverageFps[] = "average_fps";
const char kMedian[] = "median";
// The figures of a column of times that are times themselves.
const char* const kColumnTimes[] = {"min", "mean", "stddev", "cv", kMedian, "max"};

std::string joined(const std::string& path, const std::string& key)
{
    return path + "." + key;
}

class CFigureList
{
public:
    void add(const std::string& key, double value) { m_vFigures.push_back({key, value}); }
    // An empty or infinite value adds no entry, so the average rate of frames of no measurable
    // time leaves no key behind. A plain double takes the other overload and is stored whatever
    // its value.
    void add(const std::string& key, const std::optional<double>& value)
    {
        if (value && !std::isinf(*value))
            add(key, *value);
    }

    // One column becomes one key per figure under `path`: "phases.tot" gives "phases.tot.count",
    // "phases.tot.min" and so on. The phases and the GPU carry a share, the presentation columns
    // do not.
    void addColumn(const std::string& path, const tagColumnFigures& f, bool withShare)
    {
        add(joined(path, "count"), double(f.nCount));
        add(joined(path, "min"), f.fMin);
        add(joined(path, "mean"), f.fMean);
        add(joined(path, "stddev"), f.fStddev);
        add(joined(path, "cv"), f.fCv);
        add(joined(path, kMedian), f.fMedian);
        // isColumnTime reads the same table, so a quantile added to it is both stored and classed
        // as a time with no change here.
        for (const tagQuantile& quantile : g_stQuantiles)
            add(joined(path, quantile.strKey), f.vQuantiles[quantile.eId]);
        add(joined(path, "max"), f.fMax);
        if (withShare)
            add(joined(path, "share"), f.fShare);
    }

    std::vector<tagRunFigure> m_vFigures;
};

// Adds up the log's and the trace's counts: 3 bad lines in the log and 2 in the trace give 5.
double badLines(const tagBadLines (&bad)[2])
{
    return double(bad[int(EInput::Log)].nCount + bad[int(EInput::Trace)].nCount);
}

// A low has three keys, and runFigures writes a figure under each of them, so all three have to be
// recognised.
bool isLowKey(const std::string& key)
{
    for (const tagLow& low : g_stLows)
        for (const char* name : {low.strMeanKey, low.strQuantileKey, low.strLegacyKey})
            if (key == name)
                return true;
    return false;
}

// Takes the last part of a key, not the whole: "median" and "max" are times, "count" and "share"
// are not.
bool isColumnTime(const std::string& figure)
{
    for (const char* time : kColumnTimes)
        if (figure == time)
            return true;
    for (const tagQuantile& quantile : g_stQuantiles)
        if (figure == quantile.strKey)
            return true;
    return false;
}

// Whether `key` is `prefix` followed by a dot and more.
bool under(const std::string& key, const std::string& prefix)
{
    // The size test comes first so that the character after the prefix exists and something
    // follows the dot. "phases.tot" is under "phases"; "phases", "phases." and "phasesx.y" are
    // not.
    return key.size() > prefix.size() + 1 && key.compare(0, prefix.size(), prefix) == 0 && key[prefix.size()] == '.';
}
}

std::vector<tagRunFigure> runFigures(const tagRunResult& run)
{
    const tagRunContents& contents = run.stContents;
    CFigureList list;
    list.add("resolution_ms", double(run.nUnitUs) / 1000.0);
    // The test is for presence, not for value: a stage measured at 0 us keeps its key, one without
    // a time gets none.
    for (const tagStartupStage& stage : contents.vStartup)
        if (stage.nMicroseconds)
            list.add(joined(kStartup, stage.strName + g_strStageSuffix), double(*stage.nMicroseconds));
    list.add(g_strWarmUpFramesKey, double(run.stWarmUp.nFrames));
    list.add(g_strWarmUpSecondsKey, run.stWarmUp.fSeconds);
    list.add("frames", double(run.nFrames));
    list.add("skipped", double(run.nSkipped));
    // Units times microseconds per unit, over 1e6, is seconds: 5000 units of 1000 us give 5.0.
    // Skipped frames are part of this span, while total_ms covers the counted ones.
    list.add("duration_s", double(run.nDuration) * double(run.nUnitUs) / 1e6);
    list.add("total_ms", run.fTotalMs);
    list.add("total_error_ms", run.fTotalErrorMs);
    list.add(kAverageFps, run.fAverageFps);
    list.add("between_frames_ms", run.fUntimedMs);
    // Without a counted frame the phase columns still hold their initial values, which would be
    // stored as if they had been measured.
    if (run.nFrames)
    {
        for (int phase = 0; phase < kPhaseCount; ++phase)
            list.addColumn(joined(kPhases, g_strPhaseNames[phase]), run.vPhases[size_t(phase)], true);
        if (run.stGpu)
            list.addColumn(joined(kPhases, kGpu), *run.stGpu, true);
    }
    // CRunAnalysis::result sets either the silent count or stGpu, so a run gets at most one of
    // this key and the next.
    if (run.nSilentGpuFrames)
        list.add("gpu_timer_silent_frames", double(run.nSilentGpuFrames));
    if (run.stGpu)
        list.add("gpu_past_its_frame", double(run.nGpuPastItsFrame));
    if (const std::optional<tagPresentationFigures>& shown = run.stPresentation)
    {
        list.add(joined(kPresentation, "presented"), double(shown->stCounts.nPresented));
        list.add(joined(kPresentation, "discarded"), double(shown->stCounts.nDiscarded));
        list.add(joined(kPresentation, "not_reported"), double(shown->stCounts.nUnreported));
        // With no frame that has flags the key is missing rather than 0.
        if (shown->stCounts.nWithFlags)
            list.add(joined(kPresentation, "stamped_by_display"), double(shown->stCounts.nStampedByDisplay));
        if (shown->stInterval)
            list.addColumn(joined(kPresentation, "interval"), *shown->stInterval, false);
        if (shown->stSwapToPresent)
            list.addColumn(joined(kPresentation, "swap_to_presented"), *shown->stSwapToPresent, false);
    }
    // pLow is followed without a test. CRunAnalysis::result sets it for each low, even in a run
    // with no counted frames.
    for (const tagLowFigures& low : run.vLows)
    {
        list.add(low.pLow->strMeanKey, low.fMeanFps);
        list.add(low.pLow->strQuantileKey, low.fQuantileFps);
        // The legacy key repeats the mean, so a lookup by either key finds the same number.
        list.add(low.pLow->strLegacyKey, low.fMeanFps);
    }
    if (run.stStutter)
    {
        list.add("stutter.threshold_ms", run.stStutter->fThresholdMs);
        list.add("stutter.frames", double(run.stStutter->nFrames));
        list.add("stutter.share", run.stStutter->fShare);
    }
    list.add("malformed_lines.count", badLines(contents.stMalformed));
    list.add("not_adding_lines.count", badLines(contents.stNotAdding));
    list.add("cut_lines.count", badLines(contents.stCut));
    list.add("other_lines", double(contents.nIgnored));
    return list.m_vFigures;
}

EBetter figureBetter(const std::string& key)
{
    if (key == kAverageFps || isLowKey(key))
        return EBetter::Higher;
    if (under(key, kStartup) || key == "stutter.frames" || key == "stutter.share")
        return EBetter::Lower;
    // "phases.tot.p99" splits at its last dot into the column "phases.tot" and the figure "p99",
    // and is Lower; "phases.tot.count" has the same column but is Neither. A key without a dot
    // gets an empty column, which makes `timed` false, so its missing dot is never used to cut out
    // a figure.
    const size_t dot = key.rfind('.');
    const std::string column = dot == std::string::npos ? "" : key.substr(0, dot);
    const bool timed = under(column, kPhases) || column == joined(kPresentation, "interval") ||
                       column == joined(kPresentation, "swap_to_presented");
    return timed && isColumnTime(key.substr(dot + 1)) ? EBetter::Lower : EBetter::Neither;
}

// The keys must be spelled as addColumn spells them, or a metric would not be found among a run's
// stored figures. metricKey names the same metrics in another way ("p99_ms"), so the two are not
// interchangeable.
std::string figureKey(const tagMetricId& metric)
{
    auto column = [](const std::string& name, const std::string& figure) {
        return joined(joined(kPhases, name), figure);
    };
    const char* const total = g_strPhaseNames[kPhaseTotal];
    switch (metric.eKind)
    {
    case EMetric::AverageRate: return kAverageFps;
    case EMetric::MedianTime: return column(total, kMedian);
    case EMetric::P90Time: return column(total, quantileOf(kQuantileP90).strKey);
    case EMetric::P99Time: return column(total, quantileOf(kQuantileP99).strKey);
    // nPhase is used as an index without a check; setMetrics gives phases from 0 up to, but not
    // including, kPhaseTotal.
    case EMetric::PhaseMedian: return column(g_strPhaseNames[metric.nPhase], kMedian);
    case EMetric::GpuMedian: return column(kGpu, kMedian);
    }
    return "";
}

} // namespace velkor
