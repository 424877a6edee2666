/*
 * Turns one run's result into the JSON summary: where it came from, its totals, a column of
 * figures per phase, presentation, lows, stutter and the input's faults. runJson adds the keys in
 * the order a reader sees them and uses the helpers above it for values that may be absent or
 * whole. Some absent figures are null under their key, while others leave the key out, so both
 * forms are part of the document's shape. The unit of the frames decides whether milliseconds are
 * written as whole numbers or with a fraction.
 */
#include "report/output/RunJson.h"

#include "format/TraceFormat.h"
#include "report/output/Json.h"
#include "report/reading/DisplayText.h"

namespace velkor
{

namespace
{
using json = nlohmann::ordered_json;

// Beyond this, a double no longer holds every whole number.
const double kExactDoubleLimit = 9007199254740992.0;

// Whole milliseconds of a log stay whole numbers while a double holds them exactly.
json milliseconds(bool fine, double value)
{
    // The range is checked before the cast, since converting a negative or too large double to U64
    // is undefined. A NaN fails both comparisons and stays a double. As an integer, 16 is written
    // "16" and not "16.0".
    if (!fine && value >= 0 && value < kExactDoubleLimit)
        return U64(value);
    return value;
}

const char kPhasesKey[] = "phases";
const char kAverageFpsKey[] = "average_fps";
const char kMedianKey[] = "median";
const char kGpuKey[] = "gpu";

json optionalMilliseconds(bool fine, const std::optional<double>& value)
{
    // Zero is a real figure and is kept; only a missing value becomes null.
    return value ? milliseconds(fine, *value) : json(nullptr);
}

json optionalNumber(const std::optional<double>& value)
{
    return value ? json(*value) : json(nullptr);
}

// The figures the unit cannot carry are null, and the column says why.
json columnJson(bool fine, const tagColumnFigures& f)
{
    json column = {{"count", f.nCount},
                   {"min", milliseconds(fine, f.fMin)},
                   {"mean", f.fMean},
                   {"stddev", optionalNumber(f.fStddev)},
                   {"cv", optionalNumber(f.fCv)},
                   {kMedianKey, optionalMilliseconds(fine, f.fMedian)}};
    // The key and the value's index both come from the quantile's own entry, so the order of
    // g_stQuantiles sets only the order of the keys.
    for (const tagQuantile& quantile : g_stQuantiles)
    {
        const std::optional<double>& value = f.vQuantiles[quantile.eId];
        column[quantile.strKey] = value ? milliseconds(fine, *value) : json(nullptr);
    }
    column["max"] = milliseconds(fine, f.fMax);
    column["share"] = f.fShare;
    column["exact"] = f.bExact;
    column["below_resolution"] = f.bBelowResolution;
    return column;
}
}

json runJson(const tagRunResult& run)
{
    const tagRunContents& contents = run.stContents;
    const bool trace = contents.bTrace;
    // Figures finer than whole milliseconds, as the unit of the frames gives
    // them: a trace's, or frames replayed from a store.
    const bool fine = run.nUnitUs < 1000;
    json summary = jsonHeader();
    summary["source"] = displayText(run.strSource);
    // The unit is in microseconds: 1000 gives 1.0 ms and 100 gives 0.1 ms.
    summary["resolution_ms"] = double(run.nUnitUs) / 1000.0;
    summary["system"] = systemJson(contents.vSystem);
    summary["problems"] = problemsJson(contents.vProblems);
    // A stage that is listed without a time is null, while a stage that is not listed has no key.
    // Without stages the object is {}.
    json startup = json::object();
    for (const tagStartupStage& stage : contents.vStartup)
        startup[stage.strName + g_strStageSuffix] = stage.nMicroseconds ? json(*stage.nMicroseconds) : json(nullptr);
    summary["startup_us"] = startup;
    summary["warm_up"] = {{"frames", run.stWarmUp.nFrames}, {"seconds", run.stWarmUp.fSeconds}};
    summary["frames"] = run.nFrames;
    summary["skipped"] = run.nSkipped;
    // nDuration counts units of nUnitUs microseconds: 600000 units of 1000 make 6e8 microseconds,
    // so 600 seconds.
    summary["duration_s"] = double(run.nDuration) * double(run.nUnitUs) / 1e6;
    summary["total_ms"] = milliseconds(fine, run.fTotalMs);
    summary["total_error_ms"] = run.fTotalErrorMs;
    summary[kAverageFpsKey] = rateJson(run.fAverageFps);
    // The key appears only when the figure exists, even if its value is 0.
    if (run.fUntimedMs)
        summary["between_frames_ms"] = *run.fUntimedMs;
    json phases = json::object();
    // Without frames there are no figures to report, so phases stays an empty object and the key
    // is still present.
    if (run.nFrames)
    {
        for (int phase = 0; phase < kPhaseCount; ++phase)
            phases[g_strPhaseNames[phase]] = columnJson(fine, run.vPhases[size_t(phase)]);
        // The GPU column sits beside the phases under its own key, and only when the run has GPU
        // figures.
        if (run.stGpu)
            phases[kGpuKey] = columnJson(fine, *run.stGpu);
    }
    summary[kPhasesKey] = phases;
    // This key is left out at zero, whereas gpu_past_its_frame below is written even at zero once
    // there are GPU figures.
    if (run.nSilentGpuFrames)
        summary["gpu_timer_silent_frames"] = run.nSilentGpuFrames;
    if (run.stGpu)
        summary["gpu_past_its_frame"] = run.nGpuPastItsFrame;
    if (const std::optional<tagPresentationFigures>& shown = run.stPresentation)
    {
        // Intervals and delays are no share of the frames' time.
        auto optionalColumn = [&](const std::optional<tagColumnFigures>& figures) {
            if (!figures)
                return json(nullptr);
            json column = columnJson(fine, *figures);
            column.erase("share");
            return column;
        };
        // stamped_by_display is null when no presentation carried flags, because 0 would claim
        // that the display stamped none. A missing interval or delay column is null too.
        summary["presentation"] = {{"clock", shown->strClock},
                                   {"presented", shown->stCounts.nPresented},
                                   {"discarded", shown->stCounts.nDiscarded},
                                   {"not_reported", shown->stCounts.nUnreported},
                                   {"stamped_by_display", shown->stCounts.nWithFlags
                                                              ? json(shown->stCounts.nStampedByDisplay)
                                                              : json(nullptr)},
                                   {"interval", optionalColumn(shown->stInterval)},
                                   {"swap_to_presented", optionalColumn(shown->stSwapToPresent)}};
    }
    // Each low supplies its own three keys. The legacy key repeats the mean, copied from the
    // summary so that the two cannot differ.
    for (const tagLowFigures& low : run.vLows)
    {
        summary[low.pLow->strMeanKey] = rateJson(low.fMeanFps);
        summary[low.pLow->strQuantileKey] = rateJson(low.fQuantileFps);
        summary[low.pLow->strLegacyKey] = summary[low.pLow->strMeanKey];
    }
    // No stutter result is null, which a reader can tell from a result that counted 0 frames.
    if (run.stStutter)
        summary["stutter"] = {{"threshold_ms", run.stStutter->fThresholdMs},
                              {"frames", run.stStutter->nFrames},
                              {"share", run.stStutter->fShare}};
    else
        summary["stutter"] = nullptr;
    // The parameter is a reference to an array of exactly two, indexed by EInput, so one lambda
    // serves all three kinds of bad line. The count adds both inputs. With only a trace, `first`
    // holds the trace's lines; with only a log, the log's. With both, `first` holds the log's and
    // first_in_trace the trace's, so line numbers of two files are not mixed.
    auto lines = [&](const tagBadLines (&bad)[2]) {
        const tagBadLines& log = bad[int(EInput::Log)];
        const tagBadLines& traceLines = bad[int(EInput::Trace)];
        json entry = {{"count", log.nCount + traceLines.nCount},
                      {"first", trace && !contents.bLog ? traceLines.vFirst : log.vFirst}};
        if (trace && contents.bLog)
        {
            entry["first"] = log.vFirst;
            entry["first_in_trace"] = traceLines.vFirst;
        }
        return entry;
    };
    summary["malformed_lines"] = lines(contents.stMalformed);
    summary["not_adding_lines"] = lines(contents.stNotAdding);
    summary["cut_lines"] = lines(contents.stCut);
    summary["log_cut_short"] = contents.logCutShort();
    summary["trace_cut_short"] = contents.traceCutShort();
    summary["trace_without_frames"] = contents.bTraceWithoutFrames;
    summary["signals_while_cleaning"] = contents.vSignalsWhileCleaning;
    summary["other_lines"] = contents.nIgnored;
    return summary;
}

} // namespace velkor
