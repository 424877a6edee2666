#include "bisect/BisectPlot.h"

#include "report/output/PlotScale.h"
#include "report/output/SvgWriter.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
const int kWidth = 900, kHeight = 420, kLeft = 70, kRight = 30, kTop = 40, kBottom = 60;

// The plot's frame: commits along x, the ratio to good up y.
struct tagFrame
{
    size_t nCommits;
    double fLow, fHigh;
    double x(double commit) const
    {
        return kLeft + (kWidth - kLeft - kRight) * (nCommits > 1 ? commit / double(nCommits - 1) : 0.5);
    }
    double y(double ratio) const { return kTop + (kHeight - kTop - kBottom) * (fHigh - ratio) / (fHigh - fLow); }
};
}

void writeBisectPlot(std::ostream& out, const std::vector<tagCommit>& commits,
                     const std::vector<tagComparison>& comparisons, std::optional<double> totalLogChange,
                     std::optional<size_t> culprit, const std::string& metric)
{
    double low = 1, high = 1;
    for (const tagComparison& comparison : comparisons)
        if (!comparison.bFailed)
        {
            low = std::min({low, comparison.fRatio, comparison.fLow.value_or(comparison.fRatio)});
            high = std::max({high, comparison.fRatio, comparison.fHigh.value_or(comparison.fRatio)});
        }
    const double step = niceAxis(std::max(high - low, 0.01)).fStep;
    // A ratio is never below 0: the axis stops there.
    tagFrame frame = {commits.size(), std::max(0.0, std::floor(low / step) * step - step),
                      std::ceil(high / step) * step + step};
    CSvgWriter svg(out, kWidth, kHeight, true);
    svg.text(kLeft, 22,
             (metric.empty() ? std::string("rate") : metric) +
                 " against good, each commit measured (95% interval); the boundary halfway between the ends",
             {{"font-size", "13"}});
    for (double value = frame.fLow; value <= frame.fHigh + step / 2; value += step)
    {
        svg.line(kLeft, frame.y(value), kWidth - kRight, frame.y(value), {{"stroke", "#e4e4e4"}});
        svg.text(kLeft - 6, frame.y(value) + 4, number(value, decimalsFor(step)), {{"text-anchor", "end"}, {"font-size", "11"}});
    }
    svg.line(kLeft, kTop, kLeft, kHeight - kBottom, {{"stroke", "#444"}});
    svg.line(kLeft, kHeight - kBottom, kWidth - kRight, kHeight - kBottom, {{"stroke", "#444"}});
    // A tick for every commit of the range, measured or not.
    for (size_t i = 0; i < commits.size(); ++i)
        svg.line(frame.x(double(i)), kHeight - kBottom, frame.x(double(i)), kHeight - kBottom + 4, {{"stroke", "#444"}});
    if (totalLogChange)
    {
        const double boundary = std::exp(*totalLogChange / 2);
        svg.line(kLeft, frame.y(boundary), kWidth - kRight, frame.y(boundary),
                 {{"stroke", "#888"}, {"stroke-dasharray", "5 4"}});
    }
    if (culprit)
    {
        const double x = (frame.x(double(*culprit)) + frame.x(double(*culprit) - 1)) / 2;
        svg.line(x, kTop, x, kHeight - kBottom, {{"stroke", "#b3261e"}, {"stroke-width", "2"}});
        svg.text(x + 4, kTop + 12, commits[*culprit].strSha.substr(0, 12) + " " + commits[*culprit].strSubject,
                 {{"fill", "#b3261e"}, {"font-size", "12"}});
    }
    for (const tagComparison& comparison : comparisons)
    {
        const double x = frame.x(double(comparison.nCommit));
        const std::string name = commits[comparison.nCommit].strSha.substr(0, 12) + " " +
                                 commits[comparison.nCommit].strSubject;
        if (comparison.bFailed)
        {
            svg.text(x, kHeight - kBottom - 6, "x", {{"text-anchor", "middle"}, {"fill", "#888"}});
            continue;
        }
        if (comparison.fLow)
            svg.line(x, frame.y(*comparison.fLow), x, frame.y(*comparison.fHigh), {{"stroke", "#1f5fa8"}});
        svg.circle(x, frame.y(comparison.fRatio), 4, {{"fill", "#1f5fa8"}},
                   name + ": " + number(comparison.fRatio, 3) + " of good, " +
                       std::to_string(comparison.vLogRatios.size()) + " blocks");
    }
    svg.circle(frame.x(0), frame.y(1), 4, {{"fill", "#1b7f3b"}}, "good: " + commits.front().strSha.substr(0, 12));
    svg.text(kLeft, kHeight - kBottom + 18, "good " + commits.front().strSha.substr(0, 12), {{"font-size", "11"}});
    svg.text(kWidth - kRight, kHeight - kBottom + 18, "bad " + commits.back().strSha.substr(0, 12),
             {{"text-anchor", "end"}, {"font-size", "11"}});
    svg.text((kLeft + kWidth - kRight) / 2.0, kHeight - 14,
             std::to_string(commits.size() - 1) + " commits, oldest first; x: failed to build or run",
             {{"text-anchor", "middle"}, {"font-size", "11"}});
}

} // namespace velkor
