#include "report/output/ExperimentPlot.h"

#include "report/output/PlotScale.h"
#include "report/output/SetText.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
const int kWidth = 1100, kHeight = 780, kLeft = 90, kPlotWidth = 880;
const int kRatioTop = 90, kRatioHeight = 250, kRunsTop = 440, kRunsHeight = 260;
const char* const kArmColours[kArmCount] = {"#4e79a7", "#f28e2b"};

// A value range that starts near the data, not at 0, with a margin.
struct tagRange
{
    double fLow, fHigh;
    double y(double value, int top, int height) const
    {
        return top + height - (value - fLow) / (fHigh - fLow) * height;
    }
};

tagRange rangeOf(std::vector<double> values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double margin = std::max((*high - *low) * 0.1, std::fabs(*high) * 0.02);
    return {*low - margin, *high + margin};
}

void axisTicks(std::ostream& out, const tagRange& range, int top, int height, int x, const char* anchor,
               const std::string& suffix = "")
{
    for (int i = 0; i <= 4; ++i)
    {
        const double value = range.fLow + (range.fHigh - range.fLow) * i / 4.0;
        const double y = std::round(range.y(value, top, height)) + 0.5;
        out << "<line x1=\"" << kLeft << "\" y1=\"" << y << "\" x2=\"" << kLeft + kPlotWidth << "\" y2=\"" << y
            << "\" stroke=\"#e4e4e4\"/><text x=\"" << x << "\" y=\"" << y + 4 << "\" text-anchor=\"" << anchor << "\">"
            << number(value, 3) << suffix << "</text>\n";
    }
}

const tagPairedMetric* primaryRow(const tagExperimentResult& e)
{
    for (const tagPairedMetric& row : e.vRows)
        if (row.bPrimary)
            return &row;
    return nullptr;
}

std::string verdictWords(const tagPairedMetric& row)
{
    if (row.bTooFewBlocks)
        return "~ (too few blocks)";
    if (row.eVerdict == EVerdict::Same)
        return "~ (no significant difference)";
    return std::string(row.eVerdict == EVerdict::Faster ? "faster" : "slower") + " (" +
           (row.fChangePercent >= 0 ? "+" : "") + fixed(row.fChangePercent, 1) + "%)";
}

void ratioPanel(std::ostream& out, const tagExperimentResult& e, const tagPairedMetric& row)
{
    std::vector<double> ratios;
    for (double logRatio : row.vLogRatios)
        ratios.push_back(std::exp(logRatio));
    std::vector<double> extent = ratios;
    extent.push_back(1.0);
    if (row.stRatio.fLow)
        extent.insert(extent.end(), {*row.stRatio.fLow, *row.stRatio.fHigh});
    const tagRange range = rangeOf(extent);
    out << "<g class=\"ratios\" font-size=\"12\" fill=\"#333\">\n";
    out << "<text x=\"" << kLeft << "\" y=\"" << kRatioTop - 12 << "\" font-size=\"14\">" << xmlText(metricName(e.stPrimary))
        << ", candidate / baseline in each block: ratio " << fixed(row.stRatio.fRatio, 3);
    if (row.stRatio.fLow && !row.bTooFewBlocks)
        out << " (95% interval " << fixed(*row.stRatio.fLow, 3) << " to " << fixed(*row.stRatio.fHigh, 3) << ")";
    out << ", " << xmlText(verdictWords(row)) << "</text>\n";
    axisTicks(out, range, kRatioTop, kRatioHeight, kLeft - 6, "end");
    if (row.stRatio.fLow && !row.bTooFewBlocks)
    {
        const double top = range.y(*row.stRatio.fHigh, kRatioTop, kRatioHeight);
        const double bottom = range.y(*row.stRatio.fLow, kRatioTop, kRatioHeight);
        out << "<rect class=\"interval\" x=\"" << kLeft << "\" y=\"" << number(top) << "\" width=\"" << kPlotWidth
            << "\" height=\"" << number(bottom - top) << "\" fill=\"#59a14f\" fill-opacity=\"0.15\"/>\n";
    }
    const double one = range.y(1.0, kRatioTop, kRatioHeight);
    const double mean = range.y(row.stRatio.fRatio, kRatioTop, kRatioHeight);
    out << "<line class=\"no-change\" x1=\"" << kLeft << "\" y1=\"" << number(one) << "\" x2=\"" << kLeft + kPlotWidth
        << "\" y2=\"" << number(one) << "\" stroke=\"#555\" stroke-dasharray=\"6 4\"/>\n"
        << "<line class=\"ratio\" x1=\"" << kLeft << "\" y1=\"" << number(mean) << "\" x2=\"" << kLeft + kPlotWidth
        << "\" y2=\"" << number(mean) << "\" stroke=\"#59a14f\" stroke-width=\"2\"/>\n";
    const double step = double(kPlotWidth) / double(ratios.size() + 1);
    for (size_t b = 0; b < ratios.size(); ++b)
    {
        const double x = kLeft + step * double(b + 1);
        out << "<circle class=\"block\" cx=\"" << number(x) << "\" cy=\""
            << number(range.y(ratios[b], kRatioTop, kRatioHeight)) << "\" r=\"5\" fill=\"#333\"><title>block "
            << b + 1 << ": " << fixed(ratios[b], 3) << "</title></circle>\n<text x=\"" << number(x) << "\" y=\""
            << kRatioTop + kRatioHeight + 16 << "\" text-anchor=\"middle\">" << b + 1 << "</text>\n";
    }
    out << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\"" << kRatioTop + kRatioHeight + 34
        << "\" text-anchor=\"middle\">block (dashed: no change; green: the ratio and its interval)</text>\n</g>\n";
}

void runsPanel(std::ostream& out, const tagExperimentResult& e)
{
    std::vector<double> values;
    double lastMinute = 0;
    for (const tagExperimentRun& run : e.vRuns)
        if (const std::optional<double> value = metricValue(run.stFigures, e.stPrimary); value && run.stFigures.nFrames)
        {
            values.push_back(*value);
            lastMinute = std::max(lastMinute, run.stRun.fMonotonicStart / 60.0);
        }
    if (values.empty())
        return;
    const tagRange range = rangeOf(values);
    const double span = std::max(lastMinute, 1e-6) * 1.05;
    auto x = [&](double seconds) { return kLeft + seconds / 60.0 / span * kPlotWidth; };
    out << "<g class=\"runs\" font-size=\"12\" fill=\"#333\">\n<text x=\"" << kLeft << "\" y=\"" << kRunsTop - 12
        << "\" font-size=\"14\">each run's " << xmlText(metricName(e.stPrimary))
        << " against the experiment's time; grey bars: other processes' share of the CPUs (right axis)</text>\n";
    axisTicks(out, range, kRunsTop, kRunsHeight, kLeft - 6, "end");
    for (int percent = 0; percent <= 100; percent += 25)
        out << "<text x=\"" << kLeft + kPlotWidth + 6 << "\" y=\""
            << number(kRunsTop + kRunsHeight - percent / 100.0 * kRunsHeight + 4) << "\">" << percent << "%</text>\n";
    for (const tagExperimentRun& run : e.vRuns)
    {
        const double cx = x(run.stRun.fMonotonicStart);
        if (run.stRun.fOtherCpuMean)
        {
            const double h = std::min(100.0, *run.stRun.fOtherCpuMean) / 100.0 * kRunsHeight;
            out << "<rect class=\"other-cpu\" x=\"" << number(cx - 3) << "\" y=\"" << number(kRunsTop + kRunsHeight - h)
                << "\" width=\"6\" height=\"" << number(h) << "\" fill=\"#bbb\"><title>"
                << xmlText(run.stFigures.strName) << ": other processes " << fixed(*run.stRun.fOtherCpuMean, 1)
                << " % of the CPUs</title></rect>\n";
        }
        const std::optional<double> value = metricValue(run.stFigures, e.stPrimary);
        if (!value || !run.stFigures.nFrames)
            continue;
        out << "<circle class=\"run\" data-arm=\"" << g_strArmNames[run.stRun.eArm] << "\" cx=\"" << number(cx)
            << "\" cy=\"" << number(range.y(*value, kRunsTop, kRunsHeight)) << "\" r=\"5\" fill=\""
            << kArmColours[run.stRun.eArm] << "\"><title>" << xmlText(run.stFigures.strName) << ": "
            << fixed(*value, 3) << "</title></circle>\n";
    }
    for (double minute = 0; minute <= span; minute += std::max(1.0, std::ceil(span / 8)))
        out << "<text x=\"" << number(kLeft + minute / span * kPlotWidth) << "\" y=\"" << kRunsTop + kRunsHeight + 16
            << "\" text-anchor=\"middle\">" << number(minute, 0) << "</text>\n";
    out << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\"" << kRunsTop + kRunsHeight + 34
        << "\" text-anchor=\"middle\">minutes since the experiment began</text>\n</g>\n";
}
}

void writeExperimentSvg(std::ostream& out, const tagExperimentResult& e)
{
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth
        << "\" height=\"" << kHeight << "\" viewBox=\"0 0 " << kWidth << " " << kHeight
        << "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<text x=\"" << kLeft
        << "\" y=\"28\" font-size=\"16\">velkor experiment: candidate '" << xmlText(e.stManifest.strCommands[kArmCandidate])
        << "' against baseline '" << xmlText(e.stManifest.strCommands[kArmBaseline]) << "', " << e.nCompleteBlocks
        << " blocks</text>\n";
    for (int arm = 0; arm < kArmCount; ++arm)
        out << "<g class=\"legend\" font-size=\"12\"><rect x=\"" << kLeft + 260 * arm << "\" y=\"40\" width=\"12\" "
            << "height=\"12\" fill=\"" << kArmColours[arm] << "\"/><text x=\"" << kLeft + 260 * arm + 18 << "\" y=\"51\">"
            << g_strArmNames[arm] << ": '" << xmlText(e.stManifest.strCommands[arm]) << "'</text></g>\n";
    if (const tagPairedMetric* row = primaryRow(e); row && !row->vLogRatios.empty())
        ratioPanel(out, e, *row);
    runsPanel(out, e);
    out << "</svg>\n";
}

} // namespace velkor
