/*
 * Draws one report as a fixed-size SVG page by streaming text straight into the caller's stream,
 * so elements paint in the order of the calls. writeSvg prints the page frame and title and then,
 * when there are frames, the timeline, its legend and the histogram below. Both charts share the
 * left edge and plot width, and both take their value scale from niceAxis and their ticks from
 * writeAxes, so bars, curves and grid lines have to be scaled by the same axis end. The helpers
 * keep no state between calls.
 */
#include "ReportWriters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace
{
// Layout in SVG user units: the timeline spans 60 to 420 and the histogram 530 to 700. The legend
// near 462 and the heading at 515 sit between them as literals, so moving a chart means moving
// those too.
const double kWidth = 1100, kHeight = 760;
const double kLeft = 90, kPlotWidth = 980;
const double kTimelineTop = 60, kTimelineHeight = 360;
const double kHistogramTop = 530, kHistogramHeight = 170;
const size_t kHistogramBins = 100;
// Indexed by phase number below kPhaseTotal. A phase added without a colour would still compile,
// leaving a null pointer to be streamed as its fill.
const char* const kPhaseColours[kPhaseTotal] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f"};

struct tagAxis
{
    double fMax;  // the axis's end, a whole number of steps
    double fStep; // between labelled ticks
};

// Rounds a fifth of the maximum up to 1, 2, 5 or 10 times a power of ten, which gives about five
// steps at most. For 240 the raw step is 48, the magnitude 10 and the step 50, so the axis ends at
// 250.
tagAxis niceAxis(double maximum)
{
    // With nothing but zeros the logarithm below would be minus infinity and the callers would
    // divide by an axis end of zero.
    if (maximum <= 0)
        maximum = 1;
    const double raw = maximum / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= raw)
        {
            step = factor * magnitude;
            break;
        }
    // The values plotted are whole milliseconds or frames, so steps below 1 are raised: a maximum
    // of 2 gives a step of 0.5, which becomes 1.
    step = std::max(step, 1.0);
    return {std::ceil(maximum / step) * step, step};
}

// One pass over the input, so the ampersand of an entity just written is not escaped again.
// Apostrophes stay as they are: the result fits element text and double-quoted attributes.
std::string escapeXml(const std::string& text)
{
    std::string escaped;
    for (char c : text)
        switch (c)
        {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    return escaped;
}

// One decimal, with a trailing ".0" dropped to keep the file short: 12.34 gives "12.3" and 40
// gives "40". It serves coordinates and tick labels alike.
std::string number(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    return s;
}

// Frame and value axes with ticks, grid lines and their labels.
void writeAxes(std::ostream& out, double top, double height, double xMin, double xMax, const tagAxis& y,
               const char* xLabel, const char* yLabel)
{
    // SVG's y grows downwards, so values are subtracted from this baseline.
    const double bottom = top + height;
    out << "<g class=\"axes\" font-size=\"12\" fill=\"#333\">\n";
    // The half step of slack keeps the last tick when repeated addition lands slightly above fMax.
    for (double v = 0; v <= y.fMax + y.fStep / 2; v += y.fStep)
    {
        const double py = bottom - v / y.fMax * height;
        out << "<line x1=\"" << kLeft << "\" y1=\"" << number(py) << "\" x2=\"" << kLeft + kPlotWidth << "\" y2=\""
            << number(py) << "\" stroke=\"#ddd\"/>\n";
        out << "<text x=\"" << kLeft - 6 << "\" y=\"" << number(py + 4) << "\" text-anchor=\"end\">" << number(v)
            << "</text>\n";
    }
    // The step follows the span, not the end, so a run that starts at a high frame number still
    // gets several ticks.
    const tagAxis x = niceAxis(xMax - xMin);
    // Starts at the first multiple of the step inside the range: frames 130 to 1129 give a step of
    // 200 and ticks from 200 to 1000.
    for (double v = std::ceil(xMin / x.fStep) * x.fStep; v <= xMax; v += x.fStep)
    {
        // A single frame has xMin equal to xMax; its tick goes to the left edge instead of
        // dividing by zero.
        const double px = kLeft + (xMax > xMin ? (v - xMin) / (xMax - xMin) * kPlotWidth : 0);
        out << "<text x=\"" << number(px) << "\" y=\"" << bottom + 16 << "\" text-anchor=\"middle\">"
            << number(v) << "</text>\n";
    }
    out << "<line x1=\"" << kLeft << "\" y1=\"" << bottom << "\" x2=\"" << kLeft + kPlotWidth << "\" y2=\"" << bottom
        << "\" stroke=\"#333\"/>\n";
    out << "<line x1=\"" << kLeft << "\" y1=\"" << top << "\" x2=\"" << kLeft << "\" y2=\"" << bottom
        << "\" stroke=\"#333\"/>\n";
    out << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\"" << bottom + 34 << "\" text-anchor=\"middle\">"
        << xLabel << "</text>\n";
    out << "<text transform=\"translate(" << kLeft - 56 << "," << top + height / 2
        << ") rotate(-90)\" text-anchor=\"middle\">" << yLabel << "</text>\n";
    out << "</g>\n";
}

// Needs at least one frame, since the first and last buckets are read unchecked. The phase bands
// are painted over the range lines, so what shows of a line is the part above the stacked means.
void writeTimeline(std::ostream& out, const CFrameReport& report)
{
    const std::vector<CTimeline::tagBucket> buckets = report.m_stTimeline.columns(size_t(kPlotWidth));
    const U64 first = buckets.front().nFirstFrame;
    const U64 last = buckets.back().nFirstFrame + buckets.back().nFrames - 1;
    U64 highest = 0;
    for (const auto& b : buckets)
        highest = std::max(highest, b.nMaxTotal);
    // Scaled by the greatest single frame, not by the means, so that the range lines fit in the
    // plot.
    const tagAxis y = niceAxis(double(highest));
    // Counts both end frames, so the position one past the last frame falls exactly on the right
    // edge.
    const double span = double(last - first + 1);
    auto px = [&](U64 frame) { return number(kLeft + double(frame - first) / span * kPlotWidth); };
    auto py = [&](double ms) { return number(kTimelineTop + kTimelineHeight - ms / y.fMax * kTimelineHeight); };

    writeAxes(out, kTimelineTop, kTimelineHeight, double(first), double(last), y, "frame",
              "frame time (ms, phases stacked: mean per column)");
    out << "<g class=\"timeline\" data-first-frame=\"" << first << "\" data-last-frame=\"" << last << "\">\n";
    // The spread of whole-frame times in each column: spikes stay visible
    // however many frames a column holds.
    out << "<g class=\"range\" stroke=\"#888\">\n";
    for (const auto& b : buckets)
    {
        const std::string x =
            number(kLeft + (double(b.nFirstFrame - first) + double(b.nFrames) / 2) / span * kPlotWidth);
        out << "<line data-frames=\"" << b.nFrames << "\" x1=\"" << x << "\" y1=\"" << py(double(b.nMinTotal))
            << "\" x2=\"" << x << "\" y2=\"" << py(double(b.nMaxTotal)) << "\"/>\n";
    }
    out << "</g>\n";
    // The top of the stack so far, per bucket. Means of 2, 3 and 1 ms give bands from 0 to 2, 2 to
    // 5 and 5 to 6.
    std::vector<double> lower(buckets.size(), 0.0);
    for (int phase = 0; phase < kPhaseTotal; ++phase)
    {
        std::vector<double> upper(lower);
        for (size_t i = 0; i < buckets.size(); ++i)
            upper[i] += double(buckets[i].nSums[phase]) / double(buckets[i].nFrames);
        out << "<polygon class=\"phase\" data-phase=\"" << g_strPhaseNames[phase] << "\" fill=\""
            << kPhaseColours[phase] << "\" points=\"";
        // Two points per bucket along the top, left to right, make a staircase; the next loop
        // returns right to left along the bottom to close the outline.
        for (size_t i = 0; i < buckets.size(); ++i)
            out << px(buckets[i].nFirstFrame) << "," << py(upper[i]) << " "
                << px(buckets[i].nFirstFrame + buckets[i].nFrames) << "," << py(upper[i]) << " ";
        for (size_t i = buckets.size(); i-- > 0;)
            out << px(buckets[i].nFirstFrame + buckets[i].nFrames) << "," << py(lower[i]) << " "
                << px(buckets[i].nFirstFrame) << "," << py(lower[i]) << " ";
        out << "\"/>\n";
        lower.swap(upper);
    }
    out << "</g>\n";
}

// Entries stand 110 apart. A sixth phase would start at 550 and run into the range key at 560.
void writeLegend(std::ostream& out)
{
    out << "<g class=\"legend\" font-size=\"12\">\n";
    for (int phase = 0; phase < kPhaseTotal; ++phase)
    {
        const double x = kLeft + 110.0 * phase;
        out << "<rect x=\"" << x << "\" y=\"462\" width=\"14\" height=\"14\" fill=\"" << kPhaseColours[phase]
            << "\"/><text x=\"" << x + 20 << "\" y=\"474\">" << g_strPhaseNames[phase] << "</text>\n";
    }
    out << "<line x1=\"" << kLeft + 560 << "\" y1=\"462\" x2=\"" << kLeft + 560
        << "\" y2=\"476\" stroke=\"#888\"/><text x=\"" << kLeft + 568
        << "\" y=\"474\">least to greatest tot in the column</text>\n</g>\n";
}

void writeHistogram(std::ostream& out, const CFrameStatistics& statistics)
{
    const CValueHistogram& totals = statistics.phase(kPhaseTotal);
    // Rounded up so that the greatest value fits in at most 100 bins: a maximum of 250 gives a
    // width of 3 and 84 bins.
    const U64 binWidth = std::max<U64>(1, (totals.max() + kHistogramBins) / kHistogramBins);
    std::vector<U64> bins(size_t(totals.max() / binWidth) + 1, 0);
    totals.forEach([&](U64 value, U64 count) { bins[size_t(value / binWidth)] += count; });
    const tagAxis y = niceAxis(double(*std::max_element(bins.begin(), bins.end())));
    // The end of the last bin rather than the greatest value, here 252 instead of 250, so that
    // ticks and bars share one scale.
    const double xMax = double(bins.size() * binWidth);

    writeAxes(out, kHistogramTop, kHistogramHeight, 0.0, xMax, y, "frame time, tot (ms)", "frames");
    out << "<g class=\"distribution\" fill=\"#4e79a7\">\n";
    const double barWidth = kPlotWidth / double(bins.size());
    for (size_t i = 0; i < bins.size(); ++i)
    {
        if (!bins[i])
            continue;
        const double height = double(bins[i]) / y.fMax * kHistogramHeight;
        out << "<rect data-frames=\"" << bins[i] << "\" data-from-ms=\"" << i * binWidth << "\" x=\""
            << number(kLeft + double(i) * barWidth) << "\" y=\"" << number(kHistogramTop + kHistogramHeight - height)
            << "\" width=\"" << number(std::max(barWidth - 1, 1.0)) << "\" height=\"" << number(height) << "\"/>\n";
    }
    out << "</g>\n";
}
}

void writeSvg(std::ostream& out, const CFrameReport& report, const std::string& source)
{
    const CFrameStatistics& statistics = report.m_stStatistics;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
        << "\" viewBox=\"0 0 " << kWidth << " " << kHeight << "\" font-family=\"sans-serif\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kLeft << "\" y=\"30\" font-size=\"16\">velkor frame times: " << escapeXml(source) << " ("
        << statistics.frames() << " frames)</text>\n";
    // Both charts read the first element of their data, so an empty run gets a note in their
    // place.
    if (statistics.frames())
    {
        writeTimeline(out, report);
        writeLegend(out);
        out << "<text x=\"" << kLeft << "\" y=\"515\" font-size=\"14\">Distribution of frame times</text>\n";
        writeHistogram(out, statistics);
    }
    else
        out << "<text x=\"" << kLeft << "\" y=\"120\" font-size=\"14\">no frames</text>\n";
    out << "</svg>\n";
}
