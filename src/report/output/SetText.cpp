/*
 * Words the results of a set and of a comparison for a person to read. writeSetSummary prints the
 * system, a table of runs, the spread of each metric over the runs and the warnings;
 * writeComparison prints the headline verdict first and then the compared rows, their legend and
 * the warnings of both sets. The helpers for metric names, warnings, differences and resolution
 * limits also serve the JSON output, and metric names the plot title, so a change of wording there
 * shows in several outputs.
 */
#include "report/output/SetText.h"

#include "format/TraceFormat.h"
#include "report/output/ComparisonText.h"
#include "report/output/SystemText.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

namespace velkor
{

namespace
{
// The values of a cluster: one run's, or the least to the greatest.
std::string range(size_t runs, double least, double greatest)
{
    // One run gives "60.12"; several give "60.12 to 61.00".
    return fixed(least, 2) + (runs == 1 ? "" : " to " + fixed(greatest, 2));
}

// Decimals enough for a fast GPU's frame times: under a millisecond, to the
// microsecond.
std::string msText(double value, int decimals)
{
    // With one decimal asked for, 0.1234 gives "0.123" and 16.68 gives "16.7". An exact zero keeps
    // the decimals asked for, since more would say nothing.
    return fixed(value, value != 0 && std::fabs(value) < 1 ? 3 : decimals);
}

std::string optionalMs(const std::optional<double>& value)
{
    return value ? msText(*value, 1) : "-";
}

std::vector<std::string> metricNames(const std::vector<tagMetricId>& metrics)
{
    std::vector<std::string> names;
    for (const tagMetricId& metric : metrics)
        names.push_back(metricName(metric));
    return names;
}
}

std::string metricName(const tagMetricId& metric)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // metric added without a name.
    switch (metric.eKind)
    {
    case EMetric::AverageRate: return "average rate (frames/s)";
    case EMetric::MedianTime: return "median frame time (ms)";
    case EMetric::P90Time: return "p90 frame time (ms)";
    case EMetric::P99Time: return "p99 frame time (ms)";
    case EMetric::GpuMedian: return "GPU median (ms)";
    // nPhase is used as an index without a check, so it must be a valid position in
    // g_strPhaseNames. The other metrics do not read it.
    case EMetric::PhaseMedian: return std::string(g_strPhaseNames[metric.nPhase]) + " median (ms)";
    }
    return "";
}

// A side without a value reads "(none)", so a property found on one system only gives a line such
// as "name: value | (none)".
std::string differenceText(const tagSystemDifference& d)
{
    return d.strName + ": " + (d.strFirst.empty() ? "(none)" : displayText(d.strFirst)) + " | " +
           (d.strSecond.empty() ? "(none)" : displayText(d.strSecond));
}

// These short words are the "kind" of a warning in the JSON output, where programs may match on
// them. The longer warningText can be reworded more freely.
const char* warningKind(const tagSetWarning& warning)
{
    switch (warning.eKind)
    {
    case ESetWarning::Clusters: return "clusters";
    case ESetWarning::FirstRun: return "first-run";
    case ESetWarning::Outlier: return "outlier";
    case ESetWarning::System: return "system";
    case ESetWarning::Problems: return "problems";
    case ESetWarning::NoFrames: return "no-frames";
    case ESetWarning::FewFrames: return "few-frames";
    case ESetWarning::Blank: return "blank";
    }
    return "";
}

// Which fields of the warning are read depends on its kind. The kinds that name a single run take
// vRuns[0] unchecked, so whoever makes the warning must fill it in. The text summaries pass the
// finished sentence through displayText before printing it.
std::string warningText(const tagSetWarning& w)
{
    switch (w.eKind)
    {
    // Each cluster lists its runs with their range, so a cluster of one run shows a single value.
    case ESetWarning::Clusters:
        return "the runs fall into two clusters of " + metricName(w.stMetric) + ": " + joined(w.vLowRuns) + " (" +
               range(w.vLowRuns.size(), w.fLowMin, w.fLowMax) + ") and " + joined(w.vHighRuns) + " (" + range(w.vHighRuns.size(), w.fHighMin, w.fHighMax) +
               "); something outside the benchmark differs between runs (on llvmpipe, the speed a process settles "
               "in), so compare like with like or run more";
    case ESetWarning::FirstRun:
        return "the first run (" + w.vRuns[0] + ") was much slower than the others (" + fixed(w.fValue, 2) +
               " against a median of " + fixed(w.fMedian, 2) +
               "): a cold start (caches, shader compilation) may explain it; discard it or add a warm-up run";
    case ESetWarning::Outlier:
        return "run " + w.vRuns[0] + " lies far from the others (" + fixed(w.fValue, 2) + " against a median of " +
               fixed(w.fMedian, 2) + "): something disturbed it (other load, throttling); look at it or run again";
    // The only kind that needs two names in vRuns: the two runs whose systems differ.
    case ESetWarning::System:
    {
        std::vector<std::string> differences;
        for (const tagSystemDifference& difference : w.vDifferences)
            differences.push_back(differenceText(difference));
        return "runs " + w.vRuns[0] + " and " + w.vRuns[1] + " were measured on different systems: " +
               joined(differences);
    }
    case ESetWarning::Problems:
        return "velkor reported problems in run " + w.vRuns[0] + ": " + w.strProblem +
               (w.bMoreProblems ? " (and more)" : "");
    case ESetWarning::NoFrames: return "run " + w.vRuns[0] + " has no frames and is left out";
    case ESetWarning::FewFrames:
        // Three wordings: every run, which needs no names; one run; or several joined. The frame
        // count comes from the p99 quantile's own requirement, so the message follows if that
        // changes.
        return (w.bEveryRun ? "every run has" : w.vRuns.size() == 1 ? "run " + w.vRuns[0] + " has"
                                                                    : "runs " + joined(w.vRuns) + " have") +
               " fewer than " + std::to_string(quantileOf(kQuantileP99).nFramesNeeded) +
               " frames after the warm-up: too few for a p99, which is left out; measure longer or leave out "
               "less";
    // Chooses between the same three subjects as above, but the verb fits all of them and stands
    // once after the choice.
    case ESetWarning::Blank:
        return (w.bEveryRun ? "every run" : w.vRuns.size() == 1 ? "run " + w.vRuns[0] : "runs " + joined(w.vRuns)) +
               " drew nothing: " + g_strBlankFramesText;
    }
    return "";
}

std::string mixedResolutionText()
{
    return "one set's figures come from whole milliseconds (logs), the other's from microseconds (traces): a "
           "difference below a millisecond may be the resolution";
}

void writeSetSummary(std::ostream& out, const tagSetResult& set)
{
    out << "velkor-report: a set of " << plural(set.vRuns.size(), "run") << ": " << displayText(set.strName) << "\n";
    // Only the first run with system details is printed here. Differences between runs are worded
    // by the System warning instead.
    if (const tagRunFigures* first = set.firstWithSystem())
        for (const std::string& line : systemLines(first->vSystem))
            out << line << "\n";
    out << "warm-up: " << warmUpText(set.stWarmUp, true) << "\n";
    CTextTable table({24, 8, 10, 9, 9, 9});
    table.row({"run", "frames", "average", "median", "p99", "max"});
    for (const tagRunFigures& run : set.vRuns)
    {
        const std::string name = displayText(run.strName);
        // A name over 23 characters is cut to 20 and three dots, 23 in all, one less than its
        // column of 24, so that it does not touch the next one.
        std::vector<std::string> cells = {name.size() > 23 ? name.substr(0, 20) + "..." : name,
                                          std::to_string(run.nFrames)};
        // A run without frames gets only its name and a count of 0. A run with frames shows "-"
        // for a median or p99 it lacks.
        if (run.nFrames)
            cells.insert(cells.end(), {fixed(run.fAverageFps, 2), optionalMs(run.fMedianMs), optionalMs(run.fP99Ms),
                                       msText(run.fMaxMs, 1)});
        table.row(cells);
    }
    table.write(out);
    out << "(average in frames/s; median, p99 and max frame time in ms)\n";
    out << "over runs: median (least to greatest), coefficient of variation\n";
    for (const tagMetricSpread& spread : set.vSpreads)
    {
        // A metric without values has no spread to print; setJson writes null for it instead.
        if (spread.vValues.empty())
            continue;
        const tagSpread& s = spread.stSpread;
        // setw holds for the next item only, but std::left stays on the stream, so std::right is
        // set again straight after the name. The cv is a fraction and is multiplied by 100 for the
        // percent sign.
        out << "  " << std::left << std::setw(26) << metricName(spread.stMetric) << std::right
            << rightAligned(msText(s.fMedian, 2), 9) << "  (" << msText(s.fMin, 2) << " to " << msText(s.fMax, 2)
            << "), cv " << fixed(100.0 * s.fCv, 1) << "%\n";
    }
    if (!set.vBelowResolution.empty())
    {
        std::vector<std::string> gaps;
        const std::vector<tagMetricId> shown = setMetrics();
        // Names only the metrics that setMetrics() returns, with the number of runs affected;
        // setJson lists all the gaps.
        for (const tagResolutionGap& gap : set.vBelowResolution)
            if (std::find(shown.begin(), shown.end(), gap.stMetric) != shown.end())
                gaps.push_back(metricName(gap.stMetric) + " in " + plural(gap.nRuns, "run"));
        out << "left out: " << joined(gaps) << " (" << belowResolutionText(set.nUnitUs) << ")\n";
    }
    for (const tagSetWarning& warning : set.vWarnings)
        out << "warning: " << displayText(warningText(warning)) << "\n";
}

std::string belowResolutionText(U64 unitUs)
{
    // A unit of 1000 microseconds or more means the values were whole milliseconds, and the advice
    // on traces is added. For finer units the limit is the same number of units, given in
    // microseconds.
    if (unitUs >= 1000)
        return "values under " + std::to_string(kResolvedUnits) + " ms, which whole milliseconds cannot carry; " +
               g_strTraceAdvice;
    return "values under " + std::to_string(kResolvedUnits) + " microseconds, which whole microseconds cannot carry";
}

void writeComparison(std::ostream& out, const tagComparisonResult& comparison)
{
    const tagSetResult& baseline = comparison.stBaseline;
    const tagSetResult& candidate = comparison.stCandidate;
    // The coarser set limits what can be compared: units of 1000 and 1 microseconds give 1000, so
    // the reasons below speak of milliseconds.
    const U64 unitUs = std::max(baseline.nUnitUs, candidate.nUnitUs);
    out << "velkor-report: candidate " << displayText(candidate.strName) << " (" << candidate.nRunsWithFrames
        << " runs) against baseline " << displayText(baseline.strName) << " (" << baseline.nRunsWithFrames
        << " runs)\n";
    // The pairs hold pointers, so the sets are not copied. Only the first system line of each side
    // is shown, and a side without system details is passed over.
    for (const auto& [label, set] : {std::pair{"baseline", &baseline}, std::pair{"candidate", &candidate}})
        if (const tagRunFigures* first = set->firstWithSystem())
            out << label << " " << systemLines(first->vSystem)[0] << "\n";
    if (!comparison.vSystemDifferences.empty())
    {
        out << "WARNING: THE SETS WERE MEASURED ON DIFFERENT SYSTEMS; the comparison mixes the change with that:\n";
        for (const tagSystemDifference& difference : comparison.vSystemDifferences)
            out << "  " << differenceText(difference) << "\n";
    }
    out << "warm-up: " << warmUpText(baseline.stWarmUp, true) << "\n";
    // The note on runs without a partner appears only when there are any.
    if (comparison.ePairing == EPairing::Blocks)
        out << "paired: each candidate run against the baseline run of its experiment's block ("
            << plural(baseline.vRuns.size(), "block") << ")"
            << (comparison.nUnpairedRuns ? "; " + plural(comparison.nUnpairedRuns, "run") + " without one left out" : "")
            << "\n";
    out << "headline, " << metricName(comparison.stPrimary) << ": ";
    const auto primary = std::find_if(comparison.vRows.begin(), comparison.vRows.end(),
                                      [](const tagComparedRow& row) { return row.bPrimary; });
    // Tested before the search result is used, so that a primary metric left out for its
    // resolution gets that reason and not the general "not a figure of both sets". The last branch
    // may dereference `primary` only because the one before has ruled out end().
    if (std::find(comparison.vBelowResolution.begin(), comparison.vBelowResolution.end(), comparison.stPrimary) !=
        comparison.vBelowResolution.end())
        out << "- (" << belowResolutionText(unitUs) << ")\n";
    else if (primary == comparison.vRows.end())
        out << "not a figure of both sets\n";
    else
        out << verdictText(*primary) << "\n";
    writeComparedRows(out, comparison.vRows);
    if (!comparison.vBelowResolution.empty())
        out << "not compared: " << joined(metricNames(comparison.vBelowResolution)) << " ("
            << belowResolutionText(unitUs) << ")\n";
    // The legend has to match how the rows were computed: paired blocks have their own, other
    // comparisons the one on means, bootstrap intervals and adjusted p values.
    if (comparison.ePairing == EPairing::Blocks)
        out << pairedLegend() << "\n";
    else
        out << "baseline and candidate: means over runs; ratio: candidate / baseline, with a 95% bootstrap interval "
               "over runs; p: two-sided Mann-Whitney U over runs, for the figures other than the primary one (*) "
               "adjusted for being tested together (Holm); ~: no significant difference (p >= 0.05, or an interval "
               "that holds 1), or too few runs for one\n";
    // Warnings of each set carry its label, since run names alone would not tell which side they
    // belong to. The mixed resolution warning below concerns the pair and is stored in neither
    // set.
    for (const auto& [label, set] : {std::pair{"baseline", &baseline}, std::pair{"candidate", &candidate}})
        for (const tagSetWarning& warning : set->vWarnings)
            out << "warning (" << label << "): " << displayText(warningText(warning)) << "\n";
    if (comparison.bMixedResolution)
        out << "warning (both sets): " << mixedResolutionText() << "\n";
}

} // namespace velkor
