/*
 * Condenses the reports of several runs into figures that can be compared, and words warnings
 * about runs that don't fit together. figuresOf reduces one report; spreadOf describes how values
 * vary across runs. spreadWarnings looks first for two clusters and only then for a slow first run
 * or single outliers, using medians so that one odd run doesn't hide itself. runWarnings checks
 * what the figures don't show: differing systems, reported problems and runs without frames.
 * Values and names are passed as parallel vectors, so they must have the same length and order.
 */
#include "RunSet.h"

#include "ReportWriters.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace
{
// A run lies far out when it differs from the others' median by this many
// robust standard deviations (1.4826 x the median absolute deviation) and
// by more than kFarFraction of that median.
const double kFarDeviations = 3.5;
// This floor matters when the other runs are nearly equal: their deviation is then close to 0 and
// a tiny difference would count as far.
const double kFarFraction = 0.10;
// Two clusters: the widest gap between sorted runs is this many times the
// spread inside either side, and more than kClusterFraction of the median.
const double kClusterGapRatio = 2.0;
const double kClusterFraction = 0.10;

// Takes a copy because sorting reorders it. Needs at least one value; an even count averages the
// middle two, so 1, 2, 4 and 10 give 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The factor 1.4826 makes the median absolute deviation comparable to a standard deviation for
// normally distributed values. Unlike the latter, it barely moves when one value is extreme.
double robustDeviation(const std::vector<double>& values, double centre)
{
    std::vector<double> deviations;
    for (double v : values)
        deviations.push_back(std::fabs(v - centre));
    return 1.4826 * median(deviations);
}

std::string join(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    return text;
}

// `others` must not be empty and must leave out `value`, which would otherwise pull the centre
// towards itself. For 59, 60, 61 and 62 the centre is 60.5 and the deviation 1.4826, so the limits
// are 5.19 and 6.05: 54 is far, 55 is not.
bool isFar(double value, const std::vector<double>& others)
{
    const double centre = median(others);
    const double deviation = robustDeviation(others, centre);
    const double distance = std::fabs(value - centre);
    return distance > kFarDeviations * deviation && distance > kFarFraction * std::fabs(centre);
}
}


tagRunFigures figuresOf(const CFrameReport& report, const std::string& name)
{
    const CFrameStatistics& statistics = report.m_stStatistics;
    tagRunFigures run;
    run.strName = name;
    run.nFrames = statistics.frames();
    run.nSkipped = report.m_nSkipped;
    run.vSystem = report.m_vSystem;
    run.vProblems = report.m_vProblems;
    run.stTotals = statistics.phase(kPhaseTotal);
    run.nUnitUs = statistics.unitUs();
    // The summary and quantiles below need at least one value, so a run without frames returns
    // with just its name, system, problems and counts filled in.
    if (!run.nFrames)
        return run;
    const std::optional<double> average = statistics.averageFps();
    // An infinite rate is stored as 0, since infinity would turn the means and differences taken
    // across runs into infinities or NaN.
    run.fAverageFps = average && std::isfinite(*average) ? *average : 0.0;
    const tagColumnSummary total = statistics.summary(kPhaseTotal);
    run.fMedianMs = total.fMedian;
    // Position 2 in g_stQuantiles is p99; it is empty for a run of fewer than 100 frames.
    run.fP99Ms = total.vQuantiles[2];
    run.fMaxMs = total.fMax;
    // Stops before the total, whose median is already in fMedianMs.
    for (int phase = 0; phase < kPhaseTotal; ++phase)
        run.fPhaseMedianMs[phase] = statistics.milliseconds(statistics.phase(phase).quantile(1, 2));
    return run;
}

tagSpread spreadOf(const std::vector<double>& values)
{
    // The minimum and maximum below would dereference the end of an empty vector.
    if (values.empty())
        return {0, 0, 0, 0};
    const double average = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double squares = 0;
    for (double v : values)
        squares += (v - average) * (v - average);
    // Divides by n - 1, as the runs are a sample; a single run has no spread and gives 0. For 50,
    // 60 and 70 the deviation is 10 and the last figure returned is 10 / 60, about 0.17.
    const double deviation = values.size() > 1 ? std::sqrt(squares / double(values.size() - 1)) : 0.0;
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end()), average != 0 ? deviation / std::fabs(average) : 0.0};
}

std::optional<tagSetWarning> clusterWarning(const std::vector<double>& values, const std::vector<std::string>& names,
                                            const std::string& what)
{
    const size_t n = values.size();
    // Each cluster must hold at least two runs, so fewer than four can't form two.
    if (n < 4)
        return std::nullopt;
    // Sorts positions rather than values, so that the names can still be found afterwards.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    size_t split = 0;
    double widest = -1;
    // k is the first position of the upper cluster; its range leaves two runs on either side. Of
    // equally wide gaps the lowest wins.
    for (size_t k = 2; k + 2 <= n; ++k)
    {
        const double gap = values[order[k]] - values[order[k - 1]];
        if (gap > widest)
            widest = gap, split = k;
    }
    if (!split)
        return std::nullopt;
    const double lowSpread = values[order[split - 1]] - values[order[0]];
    const double highSpread = values[order[n - 1]] - values[order[split]];
    const double centre = median(values);
    // Both tests must pass. Rates of 50, 51, 70 and 71 have a gap of 19 against spreads of 1 and a
    // median of 60.5, so 19 exceeds both 2 and 6.05 and a warning results.
    if (widest <= kClusterGapRatio * std::max(lowSpread, highSpread) || widest <= kClusterFraction * std::fabs(centre))
        return std::nullopt;
    std::vector<size_t> lowRuns(order.begin(), order.begin() + long(split)), highRuns(order.begin() + long(split), order.end());
    // Back into run order, so the warning lists the names as the runs were made and not by rate.
    std::sort(lowRuns.begin(), lowRuns.end());
    std::sort(highRuns.begin(), highRuns.end());
    std::vector<std::string> low, high;
    for (size_t k : lowRuns)
        low.push_back(names[k]);
    for (size_t k : highRuns)
        high.push_back(names[k]);
    // Takes positions in `order`, where the first and last of a cluster are its least and greatest
    // values.
    auto range = [&](size_t a, size_t b) {
        return fixed(values[order[a]], 2) + (a == b ? "" : " to " + fixed(values[order[b]], 2));
    };
    tagSetWarning warning;
    warning.strKind = "clusters";
    warning.strText = "the runs fall into two clusters of " + what + ": " + join(low) + " (" + range(0, split - 1) +
                      ") and " + join(high) + " (" + range(split, n - 1) +
                      "); something outside the benchmark differs between runs (on llvmpipe, the speed a process "
                      "settles in), so compare like with like or run more";
    // Names the whole set, as neither cluster can be called the wrong one.
    warning.vRuns = names;
    return warning;
}

std::vector<tagSetWarning> spreadWarnings(const std::vector<double>& values, const std::vector<std::string>& names)
{
    std::vector<tagSetWarning> warnings;
    // Clusters are reported alone: within a split set, the checks of single runs below would judge
    // a run against a median that describes neither group.
    if (std::optional<tagSetWarning> split = clusterWarning(values, names, "average rate (frames/s)"))
    {
        warnings.push_back(*split);
        return warnings;
    }
    const size_t n = values.size();
    if (n < 3)
        return warnings;
    const std::vector<double> rest(values.begin() + 1, values.end());
    // The values are rates, so a lower one is slower. With 40, 60 and 61, the rest has a median of
    // 60.5 and 40 lies 20.5 away, far beyond both limits.
    if (values[0] < median(rest) && isFar(values[0], rest))
        warnings.push_back({"first-run",
                            "the first run (" + names[0] + ") was much slower than the others (" + fixed(values[0], 2) +
                                " against a median of " + fixed(median(rest), 2) +
                                "): a cold start (caches, shader compilation) may explain it; discard it or add a "
                                "warm-up run",
                            {names[0]}});
    // The first run is left to the check above. Four runs are needed here so that at least three
    // remain to judge against.
    for (size_t i = 1; i < n && n >= 4; ++i)
    {
        std::vector<double> others = values;
        others.erase(others.begin() + long(i));
        if (isFar(values[i], others))
            warnings.push_back({"outlier",
                                "run " + names[i] + " lies far from the others (" + fixed(values[i], 2) +
                                    " against a median of " + fixed(median(others), 2) +
                                    "): something disturbed it (other load, throttling); look at it or run again",
                                {names[i]}});
    }
    return warnings;
}

std::vector<std::string> systemDifferences(const std::vector<tagSystemEntry>& first,
                                           const std::vector<tagSystemEntry>& second)
{
    // The map joins both systems by name and gives the differences in alphabetical order. A name
    // missing on one side leaves an empty string there, so a missing and an empty value count as
    // equal.
    std::map<std::string, std::pair<std::string, std::string>> values;
    for (const tagSystemEntry& entry : first)
        values[entry.strName].first = entry.strValue;
    for (const tagSystemEntry& entry : second)
        values[entry.strName].second = entry.strValue;
    std::vector<std::string> differences;
    for (const auto& [name, pair] : values)
        if (pair.first != pair.second)
            differences.push_back(name + ": " + (pair.first.empty() ? "(none)" : pair.first) + " | " +
                                  (pair.second.empty() ? "(none)" : pair.second));
    return differences;
}

std::vector<tagSetWarning> runWarnings(const std::vector<tagRunFigures>& runs)
{
    std::vector<tagSetWarning> warnings;
    // Compares with the first run only, so if that one is the odd one out, each run that differs
    // from it gets a warning.
    for (size_t i = 1; i < runs.size(); ++i)
    {
        const std::vector<std::string> differences = systemDifferences(runs[0].vSystem, runs[i].vSystem);
        if (!differences.empty())
            warnings.push_back({"system",
                                "runs " + runs[0].strName + " and " + runs[i].strName +
                                    " were measured on different systems: " + join(differences),
                                {runs[0].strName, runs[i].strName}});
    }
    for (const tagRunFigures& run : runs)
    {
        if (!run.vProblems.empty())
            warnings.push_back({"problems",
                                "velkor reported problems in run " + run.strName + ": " + run.vProblems[0].strLine +
                                    (run.vProblems.size() > 1 ? " (and more)" : ""),
                                {run.strName}});
        // Only words the warning; the run stays in `runs`, and the caller has to leave it out.
        if (!run.nFrames)
            warnings.push_back({"no-frames", "run " + run.strName + " has no frames and is left out", {run.strName}});
    }
    return warnings;
}
