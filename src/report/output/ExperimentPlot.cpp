/*
 * Draws an experiment as an SVG with two panels, one above the other. writeExperimentSvg writes
 * the title and the legend, then ratioPanel plots each block's ratio with the interval, and
 * runsPanel plots each run's value against time with the load beside it. Both panels map values to
 * pixels through tagPanel and share axisTicks, the left edge and the width. Groups opened on the
 * writer are closed by the function that opened them.
 */
#include "report/output/ExperimentPlot.h"

#include "report/output/ComparisonText.h"
#include "report/output/PlotScale.h"
#include "report/output/SvgWriter.h"
#include "report/output/SetText.h"
#include "report/output/Text.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
// Pixels. The ratio panel ends at 90 + 250 = 340 and its caption sits at 374, above the runs
// panel's heading at 428; moving or resizing one panel means checking those gaps. The plots end at
// x = 970, which leaves room on the right for the percent labels.
const int kWidth = 1100, kHeight = 780, kLeft = 90, kPlotWidth = 880;
const int kRatioTop = 90, kRatioHeight = 250, kRunsTop = 440, kRunsHeight = 260;
const char* const kArmColours[kArmCount] = {"#4e79a7", "#f28e2b"};

// A panel's vertical scale: where a value lies between its top and bottom.
struct tagPanel
{
    // The scale gives a fraction of the height, counted from the bottom.
    tagScale stScale;
    int nTop, nHeight;
    // SVG's y grows downwards, so the fraction is taken off the bottom edge: with a top of 90 and
    // a height of 250, a fraction of 0.2 lands at 90 + 250 - 50 = 290.
    double y(double value) const { return nTop + nHeight - stScale.fraction(value) * nHeight; }
};

// Values on a linear scale that starts near them, not at 0; on a
// logarithmic one where they span more than two decades (a fast GPU's
// arm against a slow one's), which a linear one would flatten to 0.
tagScale valueScale(const std::vector<double>& values)
{
    // The values must not be empty, since both iterators are dereferenced; runsPanel returns
    // before this when it has none.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The test for a positive low comes first because it guards both the division and the
    // logarithm. Values from 2 to 150 span a factor of 75 and stay linear; from 1 to 150 they go
    // logarithmic.
    if (*low > 0 && *high / *low > 100)
        return logScale(*low, *high);
    return linearScaleAround(*low, *high, 0.05);
}

void axisTicks(CSvgWriter& svg, const tagPanel& panel)
{
    svg.open("g", {{"class", "value-axis"}, {"data-scale", panel.stScale.bLogarithmic ? "log" : "linear"}});
    for (double tick : panel.stScale.vTicks)
    {
        // A line one pixel wide centred on a half pixel fills one row of pixels; on a whole number
        // it would blur over two.
        const double y = std::round(panel.y(tick)) + 0.5;
        svg.line(kLeft, y, kLeft + kPlotWidth, y, {{"stroke", "#e4e4e4"}});
        svg.text(kLeft - 6, y + 4, panel.stScale.label(tick), {{"text-anchor", "end"}});
    }
    svg.close();
}

// The pointer leads into e.vRows, so it is good only while the result lives unchanged. Null when
// no row is primary.
const tagComparedRow* primaryRow(const tagExperimentResult& e)
{
    for (const tagComparedRow& row : e.vRows)
        if (row.bPrimary)
            return &row;
    return nullptr;
}

std::string verdictWords(const tagComparedRow& row)
{
    // Checked before the verdict, as in verdictText, so that too few blocks is not reported as no
    // difference.
    if (row.bTooFew)
        return "~ (too few blocks)";
    if (row.eVerdict == EVerdict::Same)
        return "~ (no significant difference)";
    return changeText(row);
}

// Expects at least one block ratio and a value in fRatio.
void ratioPanel(CSvgWriter& svg, const tagExperimentResult& e, const tagComparedRow& row)
{
    const std::vector<double>& ratios = row.vBlockRatios;
    std::vector<double> extent = ratios;
    // 1 and the interval's bounds join the ratios so that the scale is chosen with the dashed line
    // and the green band in mind, even when the blocks all lie to one side of 1.
    extent.push_back(1.0);
    if (row.fLow && row.fHigh)
        extent.insert(extent.end(), {*row.fLow, *row.fHigh});
    const auto [low, high] = std::minmax_element(extent.begin(), extent.end());
    const tagPanel panel = {ratioScale(*low, *high), kRatioTop, kRatioHeight};
    svg.open("g", {{"class", "ratios"}, {"font-size", "12"}, {"fill", "#333"}});
    std::string heading = metricName(e.stPrimary) + ", candidate / baseline in each block: ratio " +
                          ratioNumber(*row.fRatio);
    if (row.fLow && row.fHigh && !row.bTooFew)
        heading += " (95% interval " + ratioInterval(*row.fLow, *row.fHigh, *row.fRatio) + ")";
    svg.text(kLeft, kRatioTop - 12, heading + ", " + verdictWords(row), {{"font-size", "14"}});
    axisTicks(svg, panel);
    if (row.fLow && row.fHigh && !row.bTooFew)
    {
        // The upper bound has the smaller y, so it gives the rectangle's top and the height comes
        // out positive.
        const double top = panel.y(*row.fHigh);
        const double bottom = panel.y(*row.fLow);
        svg.rect(kLeft, top, kPlotWidth, bottom - top,
                 {{"class", "interval"}, {"fill", "#59a14f"}, {"fill-opacity", "0.15"}});
    }
    const double one = panel.y(1.0);
    const double mean = panel.y(*row.fRatio);
    svg.line(kLeft, one, kLeft + kPlotWidth, one, {{"class", "no-change"}, {"stroke", "#555"}, {"stroke-dasharray", "6 4"}});
    svg.line(kLeft, mean, kLeft + kPlotWidth, mean, {{"class", "ratio"}, {"stroke", "#59a14f"}, {"stroke-width", "2"}});
    // n blocks make n + 1 gaps, which keeps the first and last dots off the edges: 9 blocks stand
    // 88 pixels apart, from x = 178 to x = 882.
    const double step = double(kPlotWidth) / double(ratios.size() + 1);
    // Blocks are labelled by their place in vBlockRatios, counted from 1.
    for (size_t b = 0; b < ratios.size(); ++b)
    {
        const double x = kLeft + step * double(b + 1);
        svg.circle(x, panel.y(ratios[b]), 5, {{"class", "block"}, {"fill", "#333"}},
                   "block " + std::to_string(b + 1) + ": " + ratioNumber(ratios[b]));
        // Beyond the axis: drawn at its end, and said to be cut, with its value.
        if (!(ratios[b] >= panel.stScale.fLow && ratios[b] <= panel.stScale.fHigh))
            svg.text(x + 8, panel.y(ratios[b]) + (ratios[b] > 1 ? 14 : -6), "cut: " + ratioNumber(ratios[b]),
                     {{"class", "cut"}});
        svg.text(x, kRatioTop + kRatioHeight + 16, std::to_string(b + 1), {{"text-anchor", "middle"}});
    }
    svg.text(kLeft + kPlotWidth / 2, kRatioTop + kRatioHeight + 34,
             "block (dashed: no change; green: the ratio and its interval; the ratio's axis is logarithmic)",
             {{"text-anchor", "middle"}});
    svg.close();
}

void runsPanel(CSvgWriter& svg, const tagExperimentResult& e)
{
    std::vector<double> values;
    double lastMinute = 0;
    // Only runs with a value for the primary figure and at least one frame shape the two scales;
    // the drawing loop below applies the same test to its dots.
    for (const tagExperimentRun& run : e.vRuns)
        if (const std::optional<double> value = metricValue(run.stFigures, e.stPrimary); value && run.stFigures.nFrames)
        {
            values.push_back(*value);
            lastMinute = std::max(lastMinute, run.stRun.fMonotonicStart / 60.0);
        }
    if (values.empty())
        return;
    const tagPanel panel = {valueScale(values), kRunsTop, kRunsHeight};
    // The floor of 1e-6 keeps the axis from having no length when the last start is 0. The extra
    // 5% leaves space after the last run: a start at 40 minutes gives 42.
    const tagScale minutes = linearScale(0, std::max(lastMinute, 1e-6) * 1.05, true);
    auto x = [&](double seconds) { return kLeft + minutes.fraction(seconds / 60.0) * kPlotWidth; };
    svg.open("g", {{"class", "runs"}, {"font-size", "12"}, {"fill", "#333"}});
    svg.text(kLeft, kRunsTop - 12,
             "each run's " + metricName(e.stPrimary) + (panel.stScale.bLogarithmic ? " (logarithmic)" : "") +
                 " against the experiment's time; grey bars: other processes' share of the CPUs (right axis)",
             {{"font-size", "14"}});
    axisTicks(svg, panel);
    // The right axis is fixed at 0 to 100% whatever the left scale is; 25% sits 65 pixels above
    // the bottom.
    for (int percent = 0; percent <= 100; percent += 25)
        svg.text(kLeft + kPlotWidth + 6, kRunsTop + kRunsHeight - percent / 100.0 * kRunsHeight + 4,
                 std::to_string(percent) + "%");
    for (const tagExperimentRun& run : e.vRuns)
    {
        const double cx = x(run.stRun.fMonotonicStart);
        if (run.stRun.fOtherCpuMean)
        {
            // Capped at the panel's height and measured up from its bottom: 40% makes a bar 104
            // pixels tall.
            const double h = std::min(100.0, *run.stRun.fOtherCpuMean) / 100.0 * kRunsHeight;
            svg.rect(cx - 3, kRunsTop + kRunsHeight - h, 6, h, {{"class", "other-cpu"}, {"fill", "#bbb"}},
                     run.stFigures.strName + ": other processes " + fixed(*run.stRun.fOtherCpuMean, 1) +
                         " % of the CPUs");
        }
        const std::optional<double> value = metricValue(run.stFigures, e.stPrimary);
        // Tested after the bar, so a run without frames still shows the load it ran beside.
        if (!value || !run.stFigures.nFrames)
            continue;
        svg.circle(cx, panel.y(*value), 5,
                   {{"class", "run"}, {"data-arm", g_strArmNames[run.stRun.eArm]}, {"fill", kArmColours[run.stRun.eArm]}},
                   run.stFigures.strName + ": " + fixed(*value, 3));
    }
    for (double minute : minutes.vTicks)
        svg.text(kLeft + minutes.fraction(minute) * kPlotWidth, kRunsTop + kRunsHeight + 16, minutes.label(minute),
                 {{"text-anchor", "middle"}});
    svg.text(kLeft + kPlotWidth / 2, kRunsTop + kRunsHeight + 34, "minutes since the experiment began",
             {{"text-anchor", "middle"}});
    svg.close();
}
}

void writeExperimentSvg(std::ostream& out, const tagExperimentResult& e)
{
    CSvgWriter svg(out, kWidth, kHeight, true);
    svg.text(kLeft, 28,
             "velkor experiment: candidate '" + e.stManifest.strCommands[kArmCandidate] + "' against baseline '" +
                 e.stManifest.strCommands[kArmBaseline] + "', " + std::to_string(e.nCompleteBlocks) + " blocks",
             {{"font-size", "16"}});
    for (int arm = 0; arm < kArmCount; ++arm)
    {
        svg.open("g", {{"class", "legend"}, {"font-size", "12"}});
        svg.rect(kLeft + 260 * arm, 40, 12, 12, {{"fill", kArmColours[arm]}});
        svg.text(kLeft + 260 * arm + 18, 51,
                 std::string(g_strArmNames[arm]) + ": '" + e.stManifest.strCommands[arm] + "'");
        svg.close();
    }
    // Without a primary row or its block ratios the upper panel is left out; the runs are drawn
    // either way, since they need no complete block.
    if (const tagComparedRow* row = primaryRow(e); row && !row->vBlockRatios.empty())
        ratioPanel(svg, e, *row);
    runsPanel(svg, e);
}

} // namespace velkor
