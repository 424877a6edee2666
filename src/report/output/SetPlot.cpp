#include "report/output/SetPlot.h"

#include "report/output/PlotScale.h"
#include "report/reading/DisplayText.h"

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
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
        << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
        << "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<text x=\"" << left
        << "\" y=\"30\" font-size=\"16\">" << xmlText(title) << "</text>\n";
    out << "<g class=\"axes\" font-size=\"12\" fill=\"#333\" shape-rendering=\"crispEdges\">\n";
    for (double f = 0; f <= 1.0001; f += 0.25)
    {
        const double y = std::round(top + plotHeight - f * plotHeight) + 0.5;
        out << "<line x1=\"" << left << "\" y1=\"" << y << "\" x2=\"" << left + plotWidth << "\" y2=\"" << y
            << "\" stroke=\"#e4e4e4\"/><text x=\"" << left - 6 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">"
            << number(100 * f, 0) << "%</text>\n";
    }
    for (double v = 0; v <= axis.fMax + axis.fStep * 1e-6; v += axis.fStep)
        out << "<text x=\"" << number(left + v / axis.fMax * plotWidth) << "\" y=\"" << top + plotHeight + 16
            << "\" text-anchor=\"middle\">" << number(v, decimalsFor(axis.fStep)) << "</text>\n";
    out << "<text x=\"" << left + plotWidth / 2 << "\" y=\"" << top + plotHeight + 34
        << "\" text-anchor=\"middle\">frame time, tot (ms)</text>\n<text transform=\"translate(" << left - 56 << ","
        << top + plotHeight / 2 << ") rotate(-90)\" text-anchor=\"middle\">frames at or below (each line a run)</text>\n</g>\n";
    for (size_t s = 0; s < sets.size(); ++s)
    {
        const tagSetResult& set = *sets[s];
        out << "<g class=\"set\" data-set=\"" << xmlText(set.strName) << "\" data-runs=\"" << runsWithFrames(set).size()
            << "\" stroke=\"" << colours[s % 2] << "\" fill=\"none\" stroke-width=\"1.5\" stroke-opacity=\"0.8\">\n";
        for (const tagRunFigures* run : runsWithFrames(set))
        {
            const double unit = double(run->nUnitUs) / 1000.0;
            out << "<polyline class=\"run\" data-run=\"" << xmlText(run->strName) << "\" data-frames=\"" << run->nFrames
                << "\" points=\"" << left << "," << top + plotHeight;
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
                    out << pending << " " << number(x) << "," << number(yBefore);
                    lastX = int(x);
                }
                pending = " " + number(x) + "," + number(yAfter);
            }
            out << pending << " " << left + plotWidth << "," << top << "\"/>\n";
        }
        // A row each: set names are paths of any length.
        const size_t legendY = 38 + 17 * s;
        out << "</g>\n<g class=\"legend\" font-size=\"12\"><rect x=\"" << left << "\" y=\"" << legendY
            << "\" width=\"12\" height=\"12\" fill=\"" << colours[s % 2] << "\"/><text x=\"" << left + 18 << "\" y=\""
            << legendY + 11 << "\">"
            << (s < roles.size() ? std::string(roles[s]) + ": " : std::string()) << xmlText(set.strName) << " ("
            << runsWithFrames(set).size() << " runs)</text></g>\n";
    }
    out << "</svg>\n";
}

} // namespace velkor
