#include "report/output/SetPlot.h"

#include "report/output/PlotScale.h"
#include "report/output/SvgWriter.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
std::vector<const tagRunFigures*> runsWithFrames(const tagSetResult& set)
{
    std::vector<const tagRunFigures*> runs;
    for (const tagRunFigures& run : set.vRuns)
        if (run.nFrames && !run.vTotals.empty())
            runs.push_back(&run);
    return runs;
}
}

void writeDistributionsSvg(std::ostream& out, const std::vector<const tagSetResult*>& sets, const std::string& title,
                           const std::vector<const char*>& roles)
{
    const int width = 1100, height = 620, left = 90, top = 80, plotWidth = 900, plotHeight = 420;
    const char* const colours[] = {"#4e79a7", "#f28e2b"};
    double highest = 0;
    for (const tagSetResult* set : sets)
        for (const tagRunFigures* run : runsWithFrames(*set))
        {
            const double unit = double(run->nUnitUs) / 1000.0;
            const double typical = double(run->nAxisTotal) * unit;
            highest = std::max(highest, std::min(double(run->vTotals.back().first) * unit, 1.2 * typical));
        }
    const tagAxis axis = niceAxis(highest);
    CSvgWriter svg(out, width, height, true);
    svg.text(left, 30, title, {{"font-size", "16"}});
    svg.open("g", {{"class", "axes"}, {"font-size", "12"}, {"fill", "#333"}, {"shape-rendering", "crispEdges"}});
    for (double f = 0; f <= 1.0001; f += 0.25)
    {
        const double y = std::round(top + plotHeight - f * plotHeight) + 0.5;
        svg.line(left, y, left + plotWidth, y, {{"stroke", "#e4e4e4"}});
        svg.text(left - 6, y + 4, number(100 * f, 0) + "%", {{"text-anchor", "end"}});
    }
    for (double v = 0; v <= axis.fMax + axis.fStep * 1e-6; v += axis.fStep)
        svg.text(left + v / axis.fMax * plotWidth, top + plotHeight + 16, number(v, decimalsFor(axis.fStep)),
                 {{"text-anchor", "middle"}});
    svg.text(left + plotWidth / 2, top + plotHeight + 34, "frame time, tot (ms)", {{"text-anchor", "middle"}});
    svg.element("text",
                {{"transform", "translate(" + std::to_string(left - 56) + "," + std::to_string(top + plotHeight / 2) +
                                   ") rotate(-90)"},
                 {"text-anchor", "middle"}},
                "frames at or below (each line a run)");
    svg.close();
    for (size_t s = 0; s < sets.size(); ++s)
    {
        const tagSetResult& set = *sets[s];
        svg.open("g", {{"class", "set"},
                       {"data-set", set.strName},
                       {"data-runs", runsWithFrames(set).size()},
                       {"stroke", colours[s % 2]},
                       {"fill", "none"},
                       {"stroke-width", "1.5"},
                       {"stroke-opacity", "0.8"}});
        for (const tagRunFigures* run : runsWithFrames(set))
        {
            const double unit = double(run->nUnitUs) / 1000.0;
            std::string points = std::to_string(left) + "," + std::to_string(top + plotHeight);
            U64 seen = 0;
            int lastX = -1;
            std::string pending;
            for (const auto& [value, count] : run->vTotals)
            {
                const double x = left + std::min(1.0, double(value) * unit / axis.fMax) * plotWidth;
                const double yBefore = top + plotHeight - double(seen) / double(run->nFrames) * plotHeight;
                seen += count;
                const double yAfter = top + plotHeight - double(seen) / double(run->nFrames) * plotHeight;
                // One step per pixel column keeps a long run's line short.
                if (int(x) != lastX)
                {
                    points += pending + " " + number(x) + "," + number(yBefore);
                    lastX = int(x);
                }
                pending = " " + number(x) + "," + number(yAfter);
            }
            points += pending + " " + std::to_string(left + plotWidth) + "," + std::to_string(top);
            svg.element("polyline",
                        {{"class", "run"}, {"data-run", run->strName}, {"data-frames", run->nFrames}, {"points", points}});
        }
        svg.close();
        // A row each: set names are paths of any length.
        const int legendY = 38 + 17 * int(s);
        svg.open("g", {{"class", "legend"}, {"font-size", "12"}});
        svg.rect(left, legendY, 12, 12, {{"fill", colours[s % 2]}});
        svg.text(left + 18, legendY + 11,
                 (s < roles.size() ? std::string(roles[s]) + ": " : std::string()) + set.strName + " (" +
                     std::to_string(runsWithFrames(set).size()) + " runs)");
        svg.close();
    }
}

} // namespace velkor
