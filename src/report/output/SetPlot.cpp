/*
 * Draws the frame times of one or two sets as an SVG plot of cumulative distributions, one
 * polyline per run with frames. writeDistributionsSvg first works out a time scale shared by all
 * the sets and the height the legend needs, because the writer takes the size up front. It then
 * draws the axes and, for each set, a group of curves followed by its legend. writeComparisonSvg
 * only builds a title from the primary row and passes both sets on.
 */
#include "report/output/SetPlot.h"

#include "report/output/ComparisonText.h"
#include "report/output/PlotScale.h"
#include "report/output/SetText.h"
#include "report/output/SvgWriter.h"
#include "report/output/Text.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
const int kWidth = 1100, kLeft = 90, kTop = 80, kPlotWidth = 900, kPlotHeight = 420;
const int kLegendRow = 17, kLegendColumns = 3, kLegendColumnWidth = 300;
// Two sets in two colours; the runs of one set each in its own.
const char* const kSetColours[] = {"#4e79a7", "#f28e2b"};
const char* const kRunColours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                   "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};

// The pointers refer into the set, which must outlive them. Leaving out runs with no frames or no
// distribution lets later code call vTotals.back() and divide by nFrames.
std::vector<const tagRunFigures*> runsWithFrames(const tagSetResult& set)
{
    std::vector<const tagRunFigures*> runs;
    for (const tagRunFigures& run : set.vRuns)
        if (run.nFrames && !run.vTotals.empty())
            runs.push_back(&run);
    return runs;
}

// From the least typical frame time to past the greatest: the slowest frames
// of a run are cut at 1.2 times its typical one, as the run plot cuts them.
tagScale frameTimes(const std::vector<const tagSetResult*>& sets)
{
    // Starting values that any run replaces. If no run has frames, the lowest stays infinite and
    // is turned into 0 before the scale is made.
    double lowest = INFINITY, highest = 0;
    for (const tagSetResult* set : sets)
        for (const tagRunFigures* run : runsWithFrames(*set))
        {
            const double unit = double(run->nUnitUs) / 1000.0;
            const double typical = double(run->nAxisTotal) * unit;
            // back() is the greatest total only if vTotals is in ascending order. With a 1000 us
            // unit, a typical total of 16 and a greatest of 40, the run asks for min(40, 19.2) =
            // 19.2 ms.
            highest = std::max(highest, std::min(double(run->vTotals.back().first) * unit, 1.2 * typical));
            lowest = std::min(lowest, double(run->nAxisStartTotal) * unit);
        }
    return frameTimeScale(std::isfinite(lowest) ? lowest : 0, highest);
}

void axes(CSvgWriter& svg, const tagScale& scale)
{
    svg.open("g", {{"class", "axes"}, {"data-scale", scale.bLogarithmic ? "log" : "linear"}, {"font-size", "12"},
                   {"fill", "#333"}, {"shape-rendering", "crispEdges"}});
    for (double f = 0; f <= 1.0001; f += 0.25)
    {
        // The half pixel centres a one-pixel line on a pixel row, so it stays sharp. For f = 0.25
        // this is 80 + 420 - 105 + 0.5 = 395.5.
        const double y = std::round(kTop + kPlotHeight - f * kPlotHeight) + 0.5;
        svg.line(kLeft, y, kLeft + kPlotWidth, y, {{"stroke", "#e4e4e4"}});
        svg.text(kLeft - 6, y + 4, number(100 * f, 0) + "%", {{"text-anchor", "end"}});
    }
    for (double tick : scale.vTicks)
    {
        const double x = std::round(kLeft + scale.fraction(tick) * kPlotWidth) + 0.5;
        svg.line(x, kTop, x, kTop + kPlotHeight, {{"stroke", "#f0f0f0"}});
        svg.text(x, kTop + kPlotHeight + 16, scale.label(tick), {{"text-anchor", "middle"}});
    }
    svg.text(kLeft + kPlotWidth / 2, kTop + kPlotHeight + 34,
             scale.bLogarithmic ? "frame time, tot (ms, logarithmic)" : "frame time, tot (ms)",
             {{"text-anchor", "middle"}});
    // The translation comes first, so the label turns about its own anchor at (34, 290) and not
    // about the origin of the picture.
    svg.element("text",
                {{"transform", "translate(" + std::to_string(kLeft - 56) + "," + std::to_string(kTop + kPlotHeight / 2) +
                                   ") rotate(-90)"},
                 {"text-anchor", "middle"}},
                "frames at or below (each line a run)");
    svg.close();
}

// A run's ECDF as one polyline, a step per pixel column at most.
std::string ecdfPoints(const tagRunFigures& run, const tagScale& scale)
{
    // Totals are counted in units of nUnitUs microseconds; this factor turns them into the
    // milliseconds the scale works in.
    const double unit = double(run.nUnitUs) / 1000.0;
    std::string points = std::to_string(kLeft) + "," + std::to_string(kTop + kPlotHeight);
    U64 seen = 0;
    int lastX = -1;
    // The newest point after a step, held back until the next pixel column begins or the run ends.
    std::string pending;
    for (const auto& [value, count] : run.vTotals)
    {
        const double x = kLeft + scale.fraction(double(value) * unit) * kPlotWidth;
        // Heights before and after this value's frames make the vertical part of the step. With 3
        // of 4 frames at the first value, the curve goes from y = 500 to 185, runs level to the
        // next value, then rises to 80.
        const double yBefore = kTop + kPlotHeight - double(seen) / double(run.nFrames) * kPlotHeight;
        seen += count;
        const double yAfter = kTop + kPlotHeight - double(seen) / double(run.nFrames) * kPlotHeight;
        // Values in the same pixel column only replace the pending point, so a column adds at most
        // two points however many values fall in it.
        if (int(x) != lastX)
        {
            points += pending + " " + number(x) + "," + number(yBefore);
            lastX = int(x);
        }
        pending = " " + number(x) + "," + number(yAfter);
    }
    // The last pending point is still owed here; the line then goes on to the right edge at 100%.
    return points + pending + " " + std::to_string(kLeft + kPlotWidth) + "," + std::to_string(kTop);
}

// A text of at most `characters`: a longer one keeps its start and its end
// (a path's folder and its last names) around "...".
std::string fitted(const std::string& text, size_t characters)
{
    if (text.size() <= characters)
        return text;
    // Needs `characters` to be at least 3, or the unsigned subtraction wraps. For 39, 36 are kept:
    // 12 from the start and 24 from the end, with the dots between.
    const size_t kept = characters - 3;
    return text.substr(0, kept / 3) + "..." + text.substr(text.size() - (kept - kept / 3));
}

// The 12 px legend text's characters that fit `width` pixels, about.
size_t charactersIn(int width)
{
    return size_t(width / 7);
}

// `width` covers the whole entry; 24 pixels of it go to the colour square and the gaps, so a 300
// pixel column leaves room for 276 / 7 = 39 characters.
void legendEntry(CSvgWriter& svg, int x, int y, const char* colour, const std::string& text, int width)
{
    svg.rect(x, y, 12, 12, {{"fill", colour}});
    svg.text(x + 18, y + 11, fitted(text, charactersIn(width - 24)));
}
}

void writeDistributionsSvg(std::ostream& out, const std::vector<const tagSetResult*>& sets, const std::string& title,
                           const std::vector<const char*>& roles)
{
    // One set: a colour and a legend entry per run, in rows under the plot.
    const bool byRun = sets.size() == 1;
    const size_t runs = byRun ? runsWithFrames(*sets[0]).size() : 0;
    // Rounds up: 7 runs need (7 + 2) / 3 = 3 rows. With two sets `runs` is 0, which gives no rows,
    // as their legend stands above the plot.
    const int legendRows = int((runs + kLegendColumns - 1) / kLegendColumns);
    const int legendTop = kTop + kPlotHeight + 56;
    const tagScale scale = frameTimes(sets);
    CSvgWriter svg(out, kWidth, legendTop + kLegendRow * legendRows + 20, true);
    svg.text(kLeft, 30, fitted(title, size_t((kWidth - kLeft) / 9)), {{"font-size", "16"}});
    // Drawn before the curves, so that the grid lies beneath them.
    axes(svg, scale);
    for (size_t s = 0; s < sets.size(); ++s)
    {
        const tagSetResult& set = *sets[s];
        const std::vector<const tagRunFigures*> drawn = runsWithFrames(set);
        SvgAttributes group = {{"class", "set"}, {"data-set", set.strName}, {"data-runs", drawn.size()},
                               {"fill", "none"}, {"stroke-width", "1.5"}, {"stroke-opacity", "0.8"}};
        // Set on the group, the colour is inherited by its polylines. For a single set each
        // polyline carries its own stroke instead.
        if (!byRun)
            group.push_back({"stroke", kSetColours[s % 2]});
        svg.open("g", group);
        for (size_t r = 0; r < drawn.size(); ++r)
        {
            SvgAttributes line = {{"class", "run"}, {"data-run", drawn[r]->strName}, {"data-frames", drawn[r]->nFrames}};
            // Colours repeat from the eleventh run on. The legend uses the same index into the
            // same list of runs, so the two must change together.
            if (byRun)
                line.push_back({"stroke", kRunColours[r % std::size(kRunColours)]});
            line.push_back({"points", ecdfPoints(*drawn[r], scale)});
            svg.element("polyline", line);
        }
        svg.close();
        svg.open("g", {{"class", "legend"}, {"font-size", "12"}});
        if (byRun)
            for (size_t r = 0; r < drawn.size(); ++r)
                legendEntry(svg, kLeft + kLegendColumnWidth * int(r % kLegendColumns),
                            legendTop + kLegendRow * int(r / kLegendColumns), kRunColours[r % std::size(kRunColours)],
                            drawn[r]->strName, kLegendColumnWidth);
        else
            // A row each: set names are paths of any length.
            legendEntry(svg, kLeft, 38 + 17 * int(s), kSetColours[s % 2],
                        (s < roles.size() ? std::string(roles[s]) + ": " : std::string()) + set.strName + " (" +
                            plural(drawn.size(), "run") + ")",
                        kWidth - kLeft);
        svg.close();
    }
}

void writeComparisonSvg(std::ostream& out, const tagComparisonResult& comparison)
{
    // This title stays when the primary row is absent or has no ratio.
    std::string title = "velkor frame times, candidate against baseline";
    for (const tagComparedRow& row : comparison.vRows)
        if (row.bPrimary && row.fRatio)
            title = "candidate against baseline: " + verdictText(row) + " in " + metricName(comparison.stPrimary) +
                    ", ratio " +
                     ratioNumber(*row.fRatio) +
                     (row.fLow && row.fHigh ? " (95% " + ratioInterval(*row.fLow, *row.fHigh, *row.fRatio) + ")" : "");
    // The order of the sets must match that of the roles, which are paired with them by index.
    writeDistributionsSvg(out, {&comparison.stBaseline, &comparison.stCandidate}, title, {"baseline", "candidate"});
}

} // namespace velkor
