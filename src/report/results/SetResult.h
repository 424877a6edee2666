#pragma once

#include "report/results/RunResult.h"
#include "report/statistics/OverRuns.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkor
{

// A figure compared over runs.
enum class EMetric
{
    AverageRate, // frames/s
    MedianTime,  // ms
    P90Time,     // ms
    P99Time,     // ms
    PhaseMedian, // ms, of nPhase
    GpuMedian,   // ms, of traced runs
};

struct tagMetricId
{
    EMetric eKind;
    int nPhase = kPhaseTotal;
    bool higherIsBetter() const { return eKind == EMetric::AverageRate; }
    bool operator==(const tagMetricId& other) const { return eKind == other.eKind && nPhase == other.nPhase; }
};

// The metric's JSON key, the name --metric takes: "average_fps", "p99_ms",
// "render_median_ms".
std::string metricKey(const tagMetricId& metric);
// The metric of `metrics` that `key` names, if any.
std::optional<tagMetricId> metricOfKey(const std::string& key, const std::vector<tagMetricId>& metrics);

// Every metric of a set, in the order shown.
std::vector<tagMetricId> setMetrics();
// An experiment's rows: its paired blocks afford the tail and the GPU too.
std::vector<tagMetricId> experimentMetrics();

// What a set keeps of each run: its headline figures, and its frame-time
// distribution only when a plot needs it.
struct tagRunFigures
{
    std::string strName;
    U64 nFrames = 0;
    U64 nSkipped = 0;
    double fAverageFps = 0;
    // Empty where the run has too few frames, or its unit cannot carry them.
    std::optional<double> fMedianMs;
    std::optional<double> fP90Ms;
    std::optional<double> fP99Ms;
    std::optional<double> fGpuMedianMs;
    double fMaxMs = 0;
    std::optional<double> fPhaseMedianMs[kPhaseTotal];
    // The figures that whole milliseconds cannot carry in this run.
    std::vector<tagMetricId> vBelowResolution;
    std::vector<tagSystemValue> vSystem;
    std::vector<tagProblem> vProblems;
    U64 nUnitUs = 1000;
    // For a plot, when kept: (total, frames) ascending, and the totals' values
    // near which its axis starts and ends.
    std::vector<std::pair<U64, U64>> vTotals;
    U64 nAxisStartTotal = 1;
    U64 nAxisTotal = 0;
};

tagRunFigures figuresOf(const CRunAnalysis& analysis, const std::string& name, bool keepDistribution);
std::optional<double> metricValue(const tagRunFigures& run, const tagMetricId& metric);

// One entry in which two system blocks differ, of those that make a
// different system (not the start time, the machine's name or the velkor).
struct tagSystemDifference
{
    std::string strName;
    std::string strFirst; // empty: not in the first block
    std::string strSecond;
};
std::vector<tagSystemDifference> systemDifferences(const std::vector<tagSystemValue>& first,
                                                   const std::vector<tagSystemValue>& second);

// Why the runs of a set disagree more than noise explains, or what else is
// wrong with them.
enum class ESetWarning
{
    Clusters, // stMetric's values split into vLowRuns and vHighRuns
    FirstRun, // vRuns[0] far slower than the rest: fValue against fMedian
    Outlier,  // vRuns[0] far from the others: fValue against fMedian
    System,   // vRuns[0] and vRuns[1] measured on different systems: vDifferences
    Problems, // velkor reported problems in vRuns[0]: strProblem, bMoreProblems
    NoFrames, // vRuns[0] has no frames and is left out
    FewFrames, // vRuns have fewer frames after the warm-up than their p99 needs
    Blank,     // vRuns drew nothing (a frame read back after them held no scene)
};

struct tagSetWarning
{
    ESetWarning eKind;
    std::vector<std::string> vRuns;
    tagMetricId stMetric = {EMetric::AverageRate};
    std::vector<std::string> vLowRuns, vHighRuns;
    double fLowMin = 0, fLowMax = 0, fHighMin = 0, fHighMax = 0;
    double fValue = 0, fMedian = 0;
    std::vector<tagSystemDifference> vDifferences;
    std::string strProblem;
    bool bMoreProblems = false;
    bool bEveryRun = false; // vRuns are all the runs with frames
};

// A figure that whole milliseconds cannot carry in some of the runs.
struct tagResolutionGap
{
    tagMetricId stMetric;
    size_t nRuns;
};

struct tagMetricSpread
{
    tagMetricId stMetric;
    std::vector<double> vValues; // of the runs that have the figure
    tagSpread stSpread;          // meaningful with values
};

// A set of runs of one configuration, with its figures over runs.
struct tagSetResult
{
    std::string strName;
    U64 nUnitUs = 1; // the coarsest clock unit among the runs
    tagWarmUp stWarmUp;
    std::vector<tagRunFigures> vRuns;
    size_t nRunsWithFrames = 0;
    std::vector<tagMetricSpread> vSpreads;
    // Figures left out of some runs for their unit: those runs' values are
    // missing from the spread, and no comparison draws a verdict on them.
    std::vector<tagResolutionGap> vBelowResolution;
    // The rate's spread, clusters of the other figures, and the runs' own troubles.
    std::vector<tagSetWarning> vWarnings;
    const tagRunFigures* firstWithSystem() const;
    bool hasFrames() const { return nRunsWithFrames > 0; }
};

tagSetResult setResultOf(const std::string& name, const tagWarmUp& warmUp, std::vector<tagRunFigures> runs);
// Whether whole milliseconds cannot carry the figure in some run of the set.
bool belowResolution(const tagSetResult& set, const tagMetricId& metric);

// The metric's value in every run of the set that has it, and those runs' names.
std::vector<double> valuesOf(const tagSetResult& set, const tagMetricId& metric,
                             std::vector<std::string>* names = nullptr);
// The coarsest step in which the set's runs give a time: a whole
// millisecond for a log, a microsecond for a trace.
double resolutionMs(const tagSetResult& set);

} // namespace velkor
