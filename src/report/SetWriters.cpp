/*
 * Turns sets of runs into a text summary, JSON and an SVG plot, for one set or for a candidate
 * against a baseline. metrics() supplies the table of figures and valuesOf() pulls one figure out
 * of the runs that have frames; the text and JSON writers both build on these two, so a figure
 * added to the table reaches both. For a comparison, compareSets() comes first and its rows go to
 * writeComparison() and comparisonJson(). No state is kept between calls, but the vectors of run
 * pointers point into the caller's sets, which must stay unchanged while they are in use.
 */
#include "SetWriters.h"

#include "Comparison.h"
#include "PlotScale.h"
#include "ReportText.h"
#include "ReportWriters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>

namespace
{
using json = nlohmann::ordered_json;

// A figure compared over runs.
struct tagMetric
{
    std::string strName;
    // Key in the JSON output, so renaming one changes the format that g_nSchemaVersion numbers.
    std::string strKey;
    bool bHigherIsBetter;
    // Empty when the run lacks the figure; valuesOf() then leaves the run out instead of counting
    // it as zero.
    std::function<std::optional<double>(const tagRunFigures&)> value;
};

// The average rate has to stay at index 0: warningsOf() takes metrics()[0] as the rate, and
// addClusters() starts at 1 to skip it.
std::vector<tagMetric> metrics()
{
    // fP99Ms is optional already and is passed on as it is, so a run can have a rate and a median
    // but no p99.
    std::vector<tagMetric> list = {
        {"average rate (frames/s)", "average_fps", true, [](const tagRunFigures& r) { return std::optional(r.fAverageFps); }},
        {"median frame time (ms)", "median_ms", false, [](const tagRunFigures& r) { return std::optional(r.fMedianMs); }},
        {"p99 frame time (ms)", "p99_ms", false, [](const tagRunFigures& r) { return r.fP99Ms; }},
    };
    // Stops before kPhaseTotal, as the whole frame has its median above. The lambda captures phase
    // by value because it is called after the loop variable is gone. Phase 3 gives "render median
    // (ms)" with the key "render_median_ms".
    for (int phase = 0; phase < kPhaseTotal; ++phase)
        list.push_back({std::string(g_strPhaseNames[phase]) + " median (ms)",
                        std::string(g_strPhaseNames[phase]) + "_median_ms", false,
                        [phase](const tagRunFigures& r) { return std::optional(r.fPhaseMedianMs[phase]); }});
    return list;
}

// Runs without frames are left out so that their figures, which no frame stands behind, do not
// pull the statistics. The order of vRuns is kept.
std::vector<const tagRunFigures*> runsWithFrames(const tagRunSet& set)
{
    std::vector<const tagRunFigures*> runs;
    // Has to iterate by reference: the pointers must be to the set's own elements, not to a loop
    // copy.
    for (const tagRunFigures& run : set.vRuns)
        if (run.nFrames)
            runs.push_back(&run);
    return runs;
}

// The metric's value in every run that has it, and those runs' names.
std::vector<double> valuesOf(const tagRunSet& set, const tagMetric& metric, std::vector<std::string>* names = nullptr)
{
    std::vector<double> values;
    for (const tagRunFigures* run : runsWithFrames(set))
        if (const std::optional<double> value = metric.value(*run))
        {
            // Value and name are pushed together, so the same index in both vectors means the same
            // run. Names are appended; the caller passes an empty vector.
            values.push_back(*value);
            if (names)
                names->push_back(run->strName);
        }
    return values;
}

// Clusters of the figures after the average rate: llvmpipe's two speeds show
// in how a frame's time splits between render and swap more than in its rate.
void addClusters(std::vector<tagSetWarning>& warnings, const std::vector<const tagRunSet*>& sets, bool nameSets)
{
    const std::vector<tagMetric> list = metrics();
    // Within one set the rate is skipped, since spreadWarnings() already looks for clusters in it.
    // Over two pooled sets that check has not been made, so the rate is included.
    for (size_t m = nameSets ? 0 : 1; m < list.size(); ++m)
    {
        std::vector<double> values;
        std::vector<std::string> names;
        for (const tagRunSet* set : sets)
        {
            std::vector<std::string> setNames;
            const std::vector<double> setValues = valuesOf(*set, list[m], &setNames);
            values.insert(values.end(), setValues.begin(), setValues.end());
            // The set's name in front tells apart runs that are called the same in both sets.
            for (const std::string& name : setNames)
                names.push_back(nameSets ? set->strName + " " + name : name);
        }
        // The empty check must come first, as there is no median of nothing. Figures with a median
        // below 1.0 are passed over: a phase split between 0.2 and 0.4 ms gives no warning
        // although one cluster is double the other.
        if (!values.empty() && spreadOf(values).fMedian >= 1.0)
            if (std::optional<tagSetWarning> split = clusterWarning(values, names, list[m].strName))
                warnings.push_back(*split);
    }
}

std::vector<tagSetWarning> warningsOf(const tagRunSet& set, bool withPhaseClusters)
{
    std::vector<std::string> names;
    const std::vector<double> rates = valuesOf(set, metrics()[0], &names);
    std::vector<tagSetWarning> warnings = spreadWarnings(rates, names);
    if (withPhaseClusters)
        addClusters(warnings, {&set}, false);
    // Gets the full vRuns, not just the runs with frames, because a run without frames is itself
    // something to warn about.
    for (const tagSetWarning& warning : runWarnings(set.vRuns))
        warnings.push_back(warning);
    return warnings;
}

// Runs of both sets that split into two clusters: whatever split them is
// mixed into the comparison.
std::vector<tagSetWarning> pooledWarnings(const tagRunSet& baseline, const tagRunSet& candidate)
{
    std::vector<tagSetWarning> warnings;
    addClusters(warnings, {&baseline, &candidate}, true);
    return warnings;
}

std::string optionalMs(const std::optional<double>& value)
{
    return value ? fixed(*value, 1) : "-";
}

// A figure that no run has becomes null, not an object of zeros. "runs" counts the values behind
// the spread, which can be fewer than the runs of the set.
json spreadJson(const std::vector<double>& values)
{
    if (values.empty())
        return nullptr;
    const tagSpread spread = spreadOf(values);
    return {{"median", spread.fMedian}, {"min", spread.fMin}, {"max", spread.fMax}, {"cv", spread.fCv},
            {"runs", values.size()}};
}

json warningsJson(const std::vector<tagSetWarning>& warnings)
{
    // Made an array up front so that a list without warnings is written as [] and not as null.
    json list = json::array();
    for (const tagSetWarning& warning : warnings)
        list.push_back({{"kind", warning.strKind}, {"text", warning.strText}, {"runs", warning.vRuns}});
    return list;
}

// One run stands for its whole set; null when no run has a system block. The pointer leads into
// set.vRuns.
const tagRunFigures* firstWithSystem(const tagRunSet& set)
{
    for (const tagRunFigures& run : set.vRuns)
        if (!run.vSystem.empty())
            return &run;
    return nullptr;
}

// Compares one run of each set. Differences between runs inside a set are left to runWarnings().
std::vector<std::string> setSystemDifferences(const tagRunSet& baseline, const tagRunSet& candidate)
{
    const tagRunFigures* a = firstWithSystem(baseline);
    const tagRunFigures* b = firstWithSystem(candidate);
    // A set without any system block counts as an empty list of entries.
    return systemDifferences(a ? a->vSystem : std::vector<tagSystemEntry>(),
                             b ? b->vSystem : std::vector<tagSystemEntry>());
}
}

void writeSetSummary(std::ostream& out, const tagRunSet& set)
{
    out << "velkor-report: a set of " << set.vRuns.size() << (set.vRuns.size() == 1 ? " run" : " runs") << ": "
        << displayText(set.strName) << "\n";
    if (const tagRunFigures* first = firstWithSystem(set))
        for (const std::string& line : systemLines(first->vSystem))
            out << line << "\n";
    out << "warm-up: " << set.strWarmUp << "\n";
    out << std::left << std::setw(24) << "run" << std::right << rightAligned("frames", 8) << rightAligned("average", 10)
        << rightAligned("median", 9) << rightAligned("p99", 9) << rightAligned("max", 9) << "\n";
    for (const tagRunFigures& run : set.vRuns)
    {
        const std::string name = displayText(run.strName);
        // setw pads but does not cut, so a long name would push the columns aside. A name of 30
        // bytes becomes its first 20 plus "...", 23 in all, which leaves one space in the column
        // of 24. std::left stays in force on the stream until std::right undoes it.
        out << std::left << std::setw(24) << (name.size() > 23 ? name.substr(0, 20) + "..." : name) << std::right
            << rightAligned(std::to_string(run.nFrames), 8);
        // A run without frames still gets a row, with its name and a count of 0, so that it does
        // not vanish from the summary.
        if (run.nFrames)
            out << rightAligned(fixed(run.fAverageFps, 2), 10) << rightAligned(fixed(run.fMedianMs, 1), 9)
                << rightAligned(optionalMs(run.fP99Ms), 9) << rightAligned(fixed(run.fMaxMs, 1), 9);
        out << "\n";
    }
    out << "(average in frames/s; median, p99 and max frame time in ms)\n";
    out << "over runs: median (least to greatest), coefficient of variation\n";
    for (const tagMetric& metric : metrics())
    {
        const std::vector<double> values = valuesOf(set, metric);
        // Happens for p99 when no run has one, and for all figures when no run has frames.
        if (values.empty())
            continue;
        const tagSpread spread = spreadOf(values);
        // fCv is a fraction: 0.034 is printed as 3.4%.
        out << "  " << std::left << std::setw(26) << metric.strName << std::right << rightAligned(fixed(spread.fMedian, 2), 9)
            << "  (" << fixed(spread.fMin, 2) << " to " << fixed(spread.fMax, 2) << "), cv "
            << fixed(100.0 * spread.fCv, 1) << "%\n";
    }
    for (const tagSetWarning& warning : warningsOf(set, true))
        out << "warning: " << displayText(warning.strText) << "\n";
}

// Also forms both halves of comparisonJson(), so a key changed here changes in both modes.
json setJson(const tagRunSet& set)
{
    json runs = json::array();
    for (const tagRunFigures& run : set.vRuns)
    {
        json problems = json::array();
        for (const tagProblemLine& problem : run.vProblems)
            problems.push_back({{"kind", problemName(problem.eKind)}, {"line", problem.strLine}});
        // Keyed by the entry's name: if a name occurs twice, the later value replaces the earlier
        // one. The order of first insertion is kept.
        json system = json::object();
        for (const tagSystemEntry& entry : run.vSystem)
            system[entry.strName] = entry.strValue;
        // Without frames the figures are null, so a reader can tell a run that measured nothing
        // from one that measured zero. p99 follows its own optional and can be null in a run with
        // frames.
        runs.push_back({{"name", displayText(run.strName)},
                        {"frames", run.nFrames},
                        {"skipped", run.nSkipped},
                        {"average_fps", run.nFrames ? json(run.fAverageFps) : json(nullptr)},
                        {"median_ms", run.nFrames ? json(run.fMedianMs) : json(nullptr)},
                        {"p99_ms", run.fP99Ms ? json(*run.fP99Ms) : json(nullptr)},
                        {"max_ms", run.nFrames ? json(run.fMaxMs) : json(nullptr)},
                        {"system", system},
                        {"problems", problems}});
    }
    json figures = json::object();
    // Each metric gets its key even when its value is null, so the set of keys does not depend on
    // the runs.
    for (const tagMetric& metric : metrics())
        figures[metric.strKey] = spreadJson(valuesOf(set, metric));
    return {{"schema_version", g_nSchemaVersion}, {"tool", "velkor-report"},     {"tool_version", g_strToolVersion},
            {"mode", "set"},                      {"name", displayText(set.strName)}, {"warm_up", set.strWarmUp},
            {"runs", runs},                       {"over_runs", figures},         {"warnings", warningsJson(warningsOf(set, true))}};
}

// The samples are one number per run: two sets of ten runs are compared as ten values against ten,
// however many frames each run had.
std::vector<tagComparedMetric> compareSets(const tagRunSet& baseline, const tagRunSet& candidate)
{
    std::vector<tagComparedMetric> rows;
    for (const tagMetric& metric : metrics())
    {
        const std::vector<double> base = valuesOf(baseline, metric), cand = valuesOf(candidate, metric);
        // A figure missing on either side gets no row, so the table can be shorter than metrics().
        if (!base.empty() && !cand.empty())
            rows.push_back({metric.strName, metric.strKey, compareMetric(base, cand, metric.bHigherIsBetter)});
    }
    return rows;
}

// The rows have to come from compareSets() on these same two sets; the function prints them and
// does not check.
void writeComparison(std::ostream& out, const tagRunSet& baseline, const tagRunSet& candidate,
                     const std::vector<tagComparedMetric>& rows)
{
    // Counts the runs with frames, as those are the ones that entered the means and tests.
    out << "velkor-report: candidate " << displayText(candidate.strName) << " (" << runsWithFrames(candidate).size()
        << " runs) against baseline " << displayText(baseline.strName) << " (" << runsWithFrames(baseline).size()
        << " runs)\n";
    // std::pair turns both literals into const char*, which gives the two pairs one type although
    // the words differ in length; the list could not be deduced otherwise.
    for (const auto& [label, set] : {std::pair{"baseline", &baseline}, std::pair{"candidate", &candidate}})
        if (const tagRunFigures* first = firstWithSystem(*set))
            out << label << " " << systemLines(first->vSystem)[0] << "\n";
    const std::vector<std::string> differences = setSystemDifferences(baseline, candidate);
    // A difference is announced ahead of the table but does not stop the comparison.
    if (!differences.empty())
    {
        out << "WARNING: THE SETS WERE MEASURED ON DIFFERENT SYSTEMS; the comparison mixes the change with that:\n";
        for (const std::string& difference : differences)
            out << "  " << difference << "\n";
    }
    out << "warm-up: " << baseline.strWarmUp << "\n";
    out << std::left << std::setw(26) << "metric" << std::right << rightAligned("baseline", 10) << rightAligned("candidate", 10)
        << rightAligned("ratio", 8) << rightAligned("95% interval", 18) << rightAligned("p", 8) << "  verdict\n";
    for (const tagComparedMetric& row : rows)
    {
        const tagMetricComparison& c = row.stResult;
        // There may be no ratio; both its columns then show a dash while the means and the p-value
        // are still printed.
        const std::string interval =
            c.stRatio ? fixed(c.stRatio->fLow, 3) + " to " + fixed(c.stRatio->fHigh, 3) : std::string("-");
        std::string verdict = c.strVerdict;
        if (c.bTooFewRuns)
            verdict += " (too few runs to tell)";
        out << std::left << std::setw(26) << row.strName << std::right << rightAligned(fixed(c.fBaselineMean, 2), 10)
            << rightAligned(fixed(c.fCandidateMean, 2), 10) << rightAligned(c.stRatio ? fixed(c.stRatio->fRatio, 3) : "-", 8)
            << rightAligned(interval, 18) << rightAligned(fixed(c.stTest.fPValue, 3), 8) << "  " << verdict << "\n";
    }
    out << "baseline and candidate: means over runs; ratio: candidate / baseline, with a 95% bootstrap interval over "
           "runs; p: two-sided Mann-Whitney U over runs; ~: no significant difference (p >= 0.05), or too few runs "
           "for one\n";
    // Clusters in the figures after the rate are not sought within each set here; the pooled
    // search below covers both sets together.
    for (const auto& [label, set] : {std::pair{"baseline", &baseline}, std::pair{"candidate", &candidate}})
        for (const tagSetWarning& warning : warningsOf(*set, false))
            out << "warning (" << label << "): " << displayText(warning.strText) << "\n";
    for (const tagSetWarning& warning : pooledWarnings(baseline, candidate))
        out << "warning (both sets): " << displayText(warning.strText) << "\n";
}

// Each set is embedded whole, with its own warnings. Those include the phase clusters that
// writeComparison() leaves out for a single set, while the top-level warnings hold the pooled
// clusters alone.
json comparisonJson(const tagRunSet& baseline, const tagRunSet& candidate, const std::vector<tagComparedMetric>& rows)
{
    json table = json::array();
    for (const tagComparedMetric& row : rows)
    {
        const tagMetricComparison& c = row.stResult;
        // The interval is a two-element array, low then high. It and the ratio are null together.
        table.push_back({{"metric", row.strKey},
                         {"baseline_mean", c.fBaselineMean},
                         {"candidate_mean", c.fCandidateMean},
                         {"ratio", c.stRatio ? json(c.stRatio->fRatio) : json(nullptr)},
                         {"ratio_ci95", c.stRatio ? json({c.stRatio->fLow, c.stRatio->fHigh}) : json(nullptr)},
                         {"mann_whitney_u", c.stTest.fU},
                         {"p_value", c.stTest.fPValue},
                         {"p_value_exact", c.stTest.bExact},
                         {"significant", c.bSignificant},
                         {"too_few_runs", c.bTooFewRuns},
                         {"verdict", c.strVerdict}});
    }
    return {{"schema_version", g_nSchemaVersion},
            {"tool", "velkor-report"},
            {"tool_version", g_strToolVersion},
            {"mode", "comparison"},
            {"baseline", setJson(baseline)},
            {"candidate", setJson(candidate)},
            {"system_differences", setSystemDifferences(baseline, candidate)},
            {"warnings", warningsJson(pooledWarnings(baseline, candidate))},
            {"comparison", table}};
}

void writeDistributionsSvg(std::ostream& out, const std::vector<const tagRunSet*>& sets, const std::string& title)
{
    // The plot spans x from 90 to 990 and y from 80 to 500. SVG's y grows downwards, so a fraction
    // f of the frames lies at 500 - 420 f.
    const int width = 1100, height = 620, left = 90, top = 80, plotWidth = 900, plotHeight = 420;
    const char* const colours[] = {"#4e79a7", "#f28e2b"};
    double highest = 0;
    for (const tagRunSet* set : sets)
        for (const tagRunFigures* run : runsWithFrames(*set))
        {
            // Milliseconds per histogram unit: nUnitUs of 1000 gives 1.0, 100 gives 0.1.
            const double unit = double(run->nUnitUs) / 1000.0;
            const double typical = double(run->stTotals.quantile(995, 1000)) * unit;
            // Caps a run's reach at 1.2 times its 99.5th percentile, so that one stall does not
            // squeeze the curves: with a maximum of 400 ms and a percentile of 50 ms the run asks
            // for 60 ms. The widest run sets the axis.
            highest = std::max(highest, std::min(double(run->stTotals.max()) * unit, 1.2 * typical));
        }
    const tagAxis axis = niceAxis(highest);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
        << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
        << "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<text x=\"" << left
        << "\" y=\"30\" font-size=\"16\">" << xmlText(title) << "</text>\n";
    out << "<g class=\"axes\" font-size=\"12\" fill=\"#333\" shape-rendering=\"crispEdges\">\n";
    for (double f = 0; f <= 1.0001; f += 0.25)
    {
        // The half pixel puts a line one pixel wide on the middle of a pixel row, so it is not
        // spread over two.
        const double y = std::round(top + plotHeight - f * plotHeight) + 0.5;
        out << "<line x1=\"" << left << "\" y1=\"" << y << "\" x2=\"" << left + plotWidth << "\" y2=\"" << y
            << "\" stroke=\"#e4e4e4\"/><text x=\"" << left - 6 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">"
            << number(100 * f, 0) << "%</text>\n";
    }
    // The small tolerance keeps the last label when repeated adding lands v just above fMax.
    for (double v = 0; v <= axis.fMax + axis.fStep * 1e-6; v += axis.fStep)
        out << "<text x=\"" << number(left + v / axis.fMax * plotWidth) << "\" y=\"" << top + plotHeight + 16
            << "\" text-anchor=\"middle\">" << number(v, decimalsFor(axis.fStep)) << "</text>\n";
    out << "<text x=\"" << left + plotWidth / 2 << "\" y=\"" << top + plotHeight + 34
        << "\" text-anchor=\"middle\">frame time, tot (ms)</text>\n<text transform=\"translate(" << left - 56 << ","
        << top + plotHeight / 2 << ") rotate(-90)\" text-anchor=\"middle\">frames at or below (each line a run)</text>\n</g>\n";
    for (size_t s = 0; s < sets.size(); ++s)
    {
        const tagRunSet& set = *sets[s];
        out << "<g class=\"set\" data-set=\"" << xmlText(set.strName) << "\" data-runs=\"" << runsWithFrames(set).size()
            << "\" stroke=\"" << colours[s % 2] << "\" fill=\"none\" stroke-width=\"1.5\" stroke-opacity=\"0.8\">\n";
        for (const tagRunFigures* run : runsWithFrames(set))
        {
            const double unit = double(run->nUnitUs) / 1000.0;
            // The line starts at the lower left corner, where no frame has been counted.
            out << "<polyline class=\"run\" data-run=\"" << xmlText(run->strName) << "\" data-frames=\"" << run->nFrames
                << "\" points=\"" << left << "," << top + plotHeight;
            U64 seen = 0;
            // No x is below left, so -1 makes the first value open a column.
            int lastX = -1;
            std::string pending;
            run->stTotals.forEach([&](U64 value, U64 count) {
                // Values past the axis are drawn at the right edge, so the curve still reaches the
                // top. nFrames is not zero, as runsWithFrames() has filtered the runs.
                const double x = left + std::min(1.0, double(value) * unit / axis.fMax) * plotWidth;
                const double yBefore = top + plotHeight - double(seen) / double(run->nFrames) * plotHeight;
                seen += count;
                const double yAfter = top + plotHeight - double(seen) / double(run->nFrames) * plotHeight;
                // One step per pixel column keeps a long run's line short.
                if (int(x) != lastX)
                {
                    // Writes the end of the previous step, then the foot of this one. With an axis
                    // to 100 ms and 100 frames, 5 of them at 20 ms, the foot is 270,500 and
                    // 270,479 stays pending; a next value at 30 ms writes 270,479 and 360,479.
                    out << pending << " " << number(x) << "," << number(yBefore);
                    lastX = int(x);
                }
                // Overwritten while values fall in the same pixel column, so just the column's
                // last height is kept.
                pending = " " + number(x) + "," + number(yAfter);
            });
            // The last step is still pending after the loop and has to be written here; the line
            // then runs level to the right edge.
            out << pending << " " << left + plotWidth << "," << top << "\"/>\n";
        }
        // Legend entries are 260 pixels apart. Two colours are at hand, so a third set would
        // repeat the first.
        out << "</g>\n<g class=\"legend\" font-size=\"12\"><rect x=\"" << left + 260 * s << "\" y=\"44\" width=\"14\" "
            << "height=\"14\" fill=\"" << colours[s % 2] << "\"/><text x=\"" << left + 260 * s + 20 << "\" y=\"56\">"
            << xmlText(set.strName) << " (" << runsWithFrames(set).size() << " runs)</text></g>\n";
    }
    out << "</svg>\n";
}
