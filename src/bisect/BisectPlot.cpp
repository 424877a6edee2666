/*
 * Draws a bisect search as one SVG of fixed size. The comparisons first set the ends of the ratio
 * axis, and a frame then turns commit positions and ratios into pixels for what is drawn after it.
 * SVG paints in document order, so the grid and axes go out before the culprit and the measured
 * points, which land on top. The commits must hold at least the good one, at index 0, and the
 * indices in the comparisons and the culprit must lie within that list.
 */
#include "bisect/BisectPlot.h"

#include "report/output/PlotScale.h"
#include "report/output/SvgWriter.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
const int kWidth = 900, kHeight = 420, kLeft = 80, kRight = 30, kTop = 40, kBottom = 60;
// A label's width in the plot's 11-12 px sans-serif, about.
const double kCharWidth = 6.5;

// The plot's frame: commits along x, the ratio to good up y on a ratio scale.
struct tagPlotFrame
{
    size_t nCommits;
    tagScale stScale;
    double x(double commit) const
    {
        // Spreads the commits evenly from edge to edge: with 5 commits, index 1 lies at 80 + 790 *
        // 1 / 4 = 277.5. A single commit is centred, which also avoids a division by zero.
        return kLeft + (kWidth - kLeft - kRight) * (nCommits > 1 ? commit / double(nCommits - 1) : 0.5);
    }
    // SVG's y grows downwards, so the fraction is subtracted from the bottom edge: fraction 0
    // gives 360 and fraction 1 gives 40.
    double y(double ratio) const { return kHeight - kBottom - (kHeight - kTop - kBottom) * stScale.fraction(ratio); }
    // Whether `ratio` lies beyond the axis's ends, where it is drawn at the end and marked.
    bool cut(double ratio) const { return !(ratio >= stScale.fLow && ratio <= stScale.fHigh); }
};

// A text that starts at `x`, or ends there where it would run past the
// plot's right edge.
void textInside(CSvgWriter& svg, double x, double y, const std::string& text, SvgAttributes attributes)
{
    // A flipped text ends 4 pixels left of the point instead of starting 4 right of it, hence the
    // 8. At x = 700, 41 characters would reach 700 + 4 + 266.5 = 970.5, past 870, so the text ends
    // at 696.
    if (x + 4 + kCharWidth * double(text.size()) > kWidth - kRight)
        attributes.emplace_back("text-anchor", "end"), x -= 8;
    svg.text(x + 4, y, text, std::move(attributes));
}

std::string commitName(const tagCommit& commit)
{
    return commit.strSha.substr(0, 12) + " " + commit.strSubject;
}
}

void writeBisectPlot(std::ostream& out, const std::vector<tagCommit>& commits,
                     const std::vector<tagComparison>& comparisons, std::optional<double> totalLogChange,
                     std::optional<size_t> culprit, const std::string& metric)
{
    // Starting both ends at 1 keeps good's own level within the range whatever was measured. A
    // comparison without an interval counts by its ratio alone, and values that are not finite and
    // positive are passed over, having no place on a log scale.
    double low = 1, high = 1;
    bool anyFailed = false;
    for (const tagComparison& comparison : comparisons)
        if (comparison.bFailed)
            anyFailed = true;
        else
            for (double value : {comparison.fRatio, comparison.fLow.value_or(comparison.fRatio),
                                 comparison.fHigh.value_or(comparison.fRatio)})
                if (std::isfinite(value) && value > 0)
                    low = std::min(low, value), high = std::max(high, value);
    const tagPlotFrame frame = {commits.size(), ratioScale(low, high)};
    CSvgWriter svg(out, kWidth, kHeight, true);
    const std::string figure = metric.empty() ? std::string("rate") : metric;
    svg.text(kLeft, 22, figure + " against good, each commit measured (95% interval); the boundary halfway between the ends",
             {{"font-size", "13"}});
    for (double tick : frame.stScale.vTicks)
    {
        svg.line(kLeft, frame.y(tick), kWidth - kRight, frame.y(tick), {{"stroke", "#e4e4e4"}});
        svg.text(kLeft - 6, frame.y(tick) + 4, frame.stScale.label(tick), {{"text-anchor", "end"}, {"font-size", "11"}});
    }
    const double middle = (kTop + kHeight - kBottom) / 2.0;
    svg.text(16, middle, "ratio to good (log scale)",
             {{"text-anchor", "middle"}, {"font-size", "11"}, {"transform", "rotate(-90 16 " + number(middle, 1) + ")"}});
    svg.line(kLeft, kTop, kLeft, kHeight - kBottom, {{"stroke", "#444"}});
    svg.line(kLeft, kHeight - kBottom, kWidth - kRight, kHeight - kBottom, {{"stroke", "#444"}});
    // A tick for every commit of the range, measured or not.
    for (size_t i = 0; i < commits.size(); ++i)
        svg.line(frame.x(double(i)), kHeight - kBottom, frame.x(double(i)), kHeight - kBottom + 4, {{"stroke", "#444"}});
    if (totalLogChange)
    {
        // Half the change in logs gives the geometric mean of the two ends: if bad runs at 0.8 of
        // good, exp(ln(0.8) / 2) is about 0.894, not 0.9.
        const double boundary = std::exp(*totalLogChange / 2);
        svg.line(kLeft, frame.y(boundary), kWidth - kRight, frame.y(boundary),
                 {{"stroke", "#888"}, {"stroke-dasharray", "5 4"}});
    }
    if (culprit)
    {
        // The line stands halfway between the culprit and the commit before it, so the culprit's
        // index must be at least 1.
        const double x = (frame.x(double(*culprit)) + frame.x(double(*culprit) - 1)) / 2;
        svg.line(x, kTop, x, kHeight - kBottom, {{"stroke", "#b3261e"}, {"stroke-width", "2"}});
        textInside(svg, x, kTop + 12, commitName(commits[*culprit]), {{"fill", "#b3261e"}, {"font-size", "12"}});
    }
    for (const tagComparison& comparison : comparisons)
    {
        const double x = frame.x(double(comparison.nCommit));
        if (comparison.bFailed)
        {
            svg.text(x, kHeight - kBottom - 6, "x", {{"text-anchor", "middle"}, {"fill", "#888"}});
            continue;
        }
        if (comparison.fLow && comparison.fHigh)
            svg.line(x, frame.y(*comparison.fLow), x, frame.y(*comparison.fHigh), {{"stroke", "#1f5fa8"}});
        const std::string name = commitName(commits[comparison.nCommit]) + ": " + number(comparison.fRatio, 3) +
                                 " of good, " + std::to_string(comparison.vLogRatios.size()) + " blocks";
        svg.circle(x, frame.y(comparison.fRatio), 4, {{"fill", "#1f5fa8"}}, name);
        // Beyond the axis: at its end, with its value.
        if (frame.cut(comparison.fRatio))
            textInside(svg, x, frame.y(comparison.fRatio) + (comparison.fRatio > 1 ? 14 : -8),
                       "cut: " + number(comparison.fRatio, 3), {{"font-size", "11"}, {"fill", "#1f5fa8"}});
    }
    // Good is the baseline, so its ratio is 1 by definition and it gets a point without a
    // comparison of its own.
    svg.circle(frame.x(0), frame.y(1), 4, {{"fill", "#1b7f3b"}}, "good: " + commits.front().strSha.substr(0, 12));
    svg.text(kLeft, kHeight - kBottom + 18, "good " + commits.front().strSha.substr(0, 12), {{"font-size", "11"}});
    svg.text(kWidth - kRight, kHeight - kBottom + 18, "bad " + commits.back().strSha.substr(0, 12),
             {{"text-anchor", "end"}, {"font-size", "11"}});
    // The count leaves out good itself: a list of 5 reads "4 commits".
    svg.text((kLeft + kWidth - kRight) / 2.0, kHeight - 14,
             std::to_string(commits.size() - 1) + " commits, oldest first" +
                 (anyFailed ? "; x: failed to build or run" : ""),
             {{"text-anchor", "middle"}, {"font-size", "11"}});
}

} // namespace velkor
