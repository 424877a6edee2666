/*
 * Draws one run as a single SVG image: a timeline of the phases' mean times, stacked per pixel
 * column, and below it a histogram of whole-frame times. writeRunSvg writes the title and the
 * first system line, then builds a CPlot and has it draw timeline, legend and histogram. The
 * constructor settles the frame-time axis beforehand, because both charts take their upper limit
 * from it. Time buckets become columns in pixelColumns, and clock units become bins in binEdges. A
 * run without frames gets a line of text instead, since the timeline needs at least one bucket.
 */
#include "report/output/RunPlot.h"

#include "report/output/PlotScale.h"
#include "report/output/SvgWriter.h"
#include "report/output/SystemText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace velkor
{

namespace
{
// The plot ends at x = 90 + 980 = 1070, which leaves 90 pixels on the right for the reference
// names and the bar of slower frames.
const int kWidth = 1160, kHeight = 800;
const int kLeft = 90, kPlotWidth = 980;
// The timeline ends at y = 80 + 340 = 420 and the histogram starts at 570. The time axis's text,
// the legend and the histogram's title stand in the 150 pixels between, so a change to one of
// these positions touches the others.
const int kTimelineTop = 80, kTimelineHeight = 340;
const int kHistogramTop = 570, kHistogramHeight = 170;
const int kHistogramBins = 100;
// Light, behind the phases: at thousands of frames a column, its least to
// greatest spans most of the axis, and must not hide the phases' means.
const char* const kRangeColour = "#d6d6d6";
// Indexed by phase and shared by timeline and legend, so that the two agree. The whole frame, at
// index kPhaseTotal, has no entry.
const char* const kPhaseColours[kPhaseTotal] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f"};

// A column of the timeline: whole pixels wide, so that neighbouring columns
// neither overlap nor leave hairline gaps (no moiré however many there are).
struct tagColumn
{
    // Pixels from the plot's left edge, nX1 being one past the last; kLeft is added when drawing.
    int nX0;
    int nX1;
    CTimeline::tagBucket stFrames;
};

// Rounds the end of each bucket to a pixel and starts each column where the one before ended; a
// bucket that does not reach a new pixel is merged into the last column. With ten units to a
// pixel, ends at 4, 14 and 26 give the column 0 to 1, a merge into it (1.4 rounds to 1), and the
// column 1 to 3. The buckets must not be empty, as front() and back() are read at once.
std::vector<tagColumn> pixelColumns(const std::vector<CTimeline::tagBucket>& buckets)
{
    const double t0 = double(buckets.front().nStart);
    // At least one unit, so that a run whose frames all took 0 does not divide by zero in px.
    const double span = std::max(1.0, double(buckets.back().nEnd) - t0);
    auto px = [&](U128 t) { return int(std::lround((double(t) - t0) / span * kPlotWidth)); };
    std::vector<tagColumn> columns;
    for (const CTimeline::tagBucket& bucket : buckets)
    {
        // Held to the last column's end, or to 1 for the first column, so that columns cannot run
        // backwards and the first has a pixel to stand on.
        const int end = std::max(px(bucket.nEnd), columns.empty() ? 1 : columns.back().nX1);
        if (!columns.empty() && (end <= columns.back().nX1 || columns.back().nX1 == columns.back().nX0))
        {
            mergeBucket(columns.back().stFrames, bucket);
            columns.back().nX1 = std::max(columns.back().nX1, end);
            continue;
        }
        const int start = columns.empty() ? 0 : columns.back().nX1;
        columns.push_back({start, std::max(end, start + 1), bucket});
    }
    columns.back().nX1 = std::max(columns.back().nX1, std::min(kPlotWidth, columns.back().nX0 + 1));
    return columns;
}

// Keeps references to the writer, the run and its figures, so all of them must outlive the plot.
// The axis and the count of frames above it are fixed at construction and then read by the drawing
// methods.
class CPlot
{
public:
    CPlot(CSvgWriter& svg, const tagRunResult& run, const CFrameStatistics& statistics, const CTimeline& timeline)
        : m_svg(svg), m_run(run), m_stats(statistics), m_timeline(timeline)
    {
        const CValueHistogram& totals = m_stats.phase(kPhaseTotal);
        const double highest = m_stats.milliseconds(totals.max());
        // Under 200 frames the slowest frame stands in for the quantile, so the axis is then asked
        // to reach the slowest frame.
        const double typical = m_stats.frames() >= 200 ? m_stats.milliseconds(totals.quantile(g_nAxisNumerator, g_nAxisDenominator))
                                                       : highest;
        // A few very slow frames must not flatten all the others. With a typical time of 10 ms, a
        // slowest frame of 14 ms is within 15 ms and sets the axis itself; one of 40 ms is not,
        // and the axis is asked for 12 ms.
        m_stAxis = niceAxis(highest <= 1.5 * typical ? highest : 1.2 * typical);
        m_nAbove = 0;
        // Counted against the finished axis and not the time asked of niceAxis, with the same
        // comparison that later marks the clipped columns. forEach gives a value with its number
        // of frames, hence the sum of counts.
        totals.forEach([&](U64 value, U64 count) {
            if (m_stats.milliseconds(value) > m_stAxis.fMax)
                m_nAbove += count;
        });
    }

    void timeline();
    void legend();
    void histogram();

private:
    // SVG's y grows downwards, so the height is taken off the bottom edge. On an axis to 20 ms,
    // with top 80 and height 340, 5 ms lies at 420 - 85 = 335; 25 ms is clamped to the top, 80,
    // and does not leave the plot.
    double y(double ms, int top, int height) const
    {
        return top + height - std::min(ms, m_stAxis.fMax) / m_stAxis.fMax * height;
    }
    void valueAxis(int top, int height, const tagScale& scale, const char* label,
                   const std::function<double(double)>& fraction);
    void timeAxis(double seconds);
    struct tagReference
    {
        const char* strName;
        double fMs;
    };
    std::vector<tagReference> references() const;
    void referenceLines();

    CSvgWriter& m_svg;
    const tagRunResult& m_run;
    const CFrameStatistics& m_stats;
    const CTimeline& m_timeline;
    tagAxis m_stAxis;
    U64 m_nAbove;
};

// Draws the grid lines with their labels, the two axis lines and the title turned upright. The
// caller passes `fraction`, the tick's place from 0 at the bottom to 1 at the top, because the
// histogram places its counts by another formula than the scale's own.
void CPlot::valueAxis(int top, int height, const tagScale& scale, const char* label,
                      const std::function<double(double)>& fraction)
{
    const int bottom = top + height;
    m_svg.open("g", {{"class", "axes"}, {"font-size", "12"}, {"fill", "#333"}, {"shape-rendering", "crispEdges"}});
    for (double tick : scale.vTicks)
    {
        // A line one pixel wide is centred on its coordinate: at 335.5 it fills the pixel row from
        // 335 to 336, while at 335 it would straddle two rows.
        const double py = std::round(bottom - fraction(tick) * height) + 0.5;
        m_svg.line(kLeft, py, kLeft + kPlotWidth, py, {{"stroke", "#e4e4e4"}});
        m_svg.text(kLeft - 6, py + 4, scale.label(tick), {{"text-anchor", "end"}});
    }
    // Drawn after the grid, so that the dark base line covers the light line of a tick at 0.
    m_svg.line(kLeft, bottom + 0.5, kLeft + kPlotWidth, bottom + 0.5, {{"stroke", "#333"}});
    m_svg.line(kLeft - 0.5, top, kLeft - 0.5, bottom, {{"stroke", "#333"}});
    m_svg.element("text",
                  {{"transform", "translate(" + std::to_string(kLeft - 60) + "," + std::to_string(top + height / 2) +
                                     ") rotate(-90)"},
                   {"text-anchor", "middle"}},
                  label);
    m_svg.close();
}

void CPlot::timeAxis(double seconds)
{
    const tagAxis axis = niceAxis(seconds);
    const int bottom = kTimelineTop + kTimelineHeight;
    m_svg.open("g", {{"class", "time-axis"}, {"font-size", "12"}, {"fill", "#333"}});
    // The sum of steps gathers rounding errors: three steps of 0.1 give slightly more than 0.3,
    // and without the margin of a millionth of a step the last tick would be lost. With 0 seconds
    // the tick at 0 goes to the left edge without a division.
    for (double v = 0; v <= seconds + axis.fStep * 1e-6; v += axis.fStep)
        m_svg.text(kLeft + (seconds > 0 ? v / seconds * kPlotWidth : 0), bottom + 16,
                   number(v, decimalsFor(axis.fStep)), {{"text-anchor", "middle"}});
    m_svg.text(kLeft + kPlotWidth / 2, bottom + 34, "time since the first frame shown (s)", {{"text-anchor", "middle"}});
    m_svg.close();
}

// Later SVG elements paint over earlier ones, so the order is part of the picture: grid, spread of
// the frame times, phases, marks of clipped columns, and the reference lines on top.
void CPlot::timeline()
{
    const std::vector<CTimeline::tagBucket>& buckets = m_timeline.buckets();
    const std::vector<tagColumn> columns = pixelColumns(buckets);
    // The difference is taken before the conversion to double, so that a large start costs no
    // digits. 2000 units of 1000 us make 2 s.
    const double seconds = double(buckets.back().nEnd - buckets.front().nStart) * double(m_stats.unitUs()) / 1e6;
    const tagScale scale = linearScale(0, m_stAxis.fMax, true);
    valueAxis(kTimelineTop, kTimelineHeight, scale, "frame time (ms), phases stacked",
              [&](double value) { return scale.fraction(value); });
    timeAxis(seconds);

    const U64 first = buckets.front().nFirstFrame;
    // The last frame's number, inclusive: a bucket that starts at frame 10 and holds 5 frames ends
    // at 14.
    const U64 last = buckets.back().nFirstFrame + buckets.back().nFrames - 1;
    m_svg.open("g", {{"class", "timeline"},
                     {"data-first-frame", first},
                     {"data-last-frame", last},
                     {"data-seconds", number(seconds, 3)},
                     {"shape-rendering", "crispEdges"}});
    // Stacked phases meet without a gap or overlap because the top of one and the bottom of the
    // next round the same value.
    auto py = [&](double ms) { return std::round(y(ms, kTimelineTop, kTimelineHeight)); };
    // The spread of whole-frame times in each column, behind the phases:
    // spikes stay visible however many frames a column holds.
    m_svg.open("g", {{"class", "range"}, {"stroke", kRangeColour}, {"stroke-width", "1"}});
    for (const tagColumn& column : columns)
    {
        // Puts the one-pixel line on the middle of a pixel. A column from 0 to 3 has its centre at
        // 1.5 already; one from 0 to 2 has it at 1 and is moved to 1.5.
        const double x = kLeft + (column.nX0 + column.nX1) / 2.0 + ((column.nX1 - column.nX0) % 2 ? 0 : 0.5);
        m_svg.line(x, py(m_stats.milliseconds(column.stFrames.nMinTotal)), x,
                   py(m_stats.milliseconds(column.stFrames.nMaxTotal)), {{"data-frames", column.stFrames.nFrames}});
    }
    m_svg.close();
    // The height of the stack so far in each column, in milliseconds and not yet rounded.
    std::vector<double> lower(columns.size(), 0.0);
    for (int phase = 0; phase < kPhaseTotal; ++phase)
    {
        std::string d;
        for (size_t i = 0; i < columns.size(); ++i)
        {
            const CTimeline::tagBucket& b = columns[i].stFrames;
            // The phase's mean over the column's frames, added to the stack: a sum of 12 units
            // over 4 frames, at 1 ms a unit, adds 3 ms.
            const double upper = lower[i] + m_stats.milliseconds(1) * double(b.nSums[phase]) / double(b.nFrames);
            // A phase too thin to reach another pixel row draws nothing, but still raises `lower`
            // below, so that several thin phases add up to their true height.
            if (py(upper) != py(lower[i]))
                d += "M" + std::to_string(kLeft + columns[i].nX0) + " " + number(py(lower[i])) + "H" +
                     std::to_string(kLeft + columns[i].nX1) + "V" + number(py(upper)) + "H" +
                     std::to_string(kLeft + columns[i].nX0) + "Z";
            lower[i] = upper;
        }
        m_svg.element("path", {{"class", "phase"}, {"data-phase", g_strPhaseNames[phase]}, {"fill", kPhaseColours[phase]},
                               {"d", d}});
    }
    if (m_nAbove)
    {
        const std::string slowest = number(m_stats.milliseconds(m_stats.phase(kPhaseTotal).max()), 3);
        m_svg.open("g", {{"class", "clipped"}, {"data-frames", m_nAbove}, {"data-max-ms", slowest}, {"fill", "#c00"}});
        // A red strip just above the plot over the columns that hold a clipped frame, as their
        // range line stops at the top edge like one that just reaches it.
        for (const tagColumn& column : columns)
            if (m_stats.milliseconds(column.stFrames.nMaxTotal) > m_stAxis.fMax)
                m_svg.rect(kLeft + column.nX0, kTimelineTop - 4, column.nX1 - column.nX0, 4);
        m_svg.text(kLeft + kPlotWidth, kTimelineTop - 12,
                   std::to_string(m_nAbove) + (m_nAbove == 1 ? " frame" : " frames") + " above " +
                       number(m_stAxis.fMax, 3) + " ms, the slowest " + slowest + " ms",
                   {{"text-anchor", "end"}, {"font-size", "12"}});
        m_svg.close();
    }
    referenceLines();
    m_svg.close();
}

// The median and p99 of the frame time that the timeline can show: lines at
// figures the unit cannot carry would only draw the clock's steps, and one
// above the axis has no place.
std::vector<CPlot::tagReference> CPlot::references() const
{
    const tagColumnFigures& totals = m_run.vPhases[kPhaseTotal];
    std::vector<tagReference> shown;
    if (totals.fMedian)
        shown.push_back({"median", *totals.fMedian});
    if (const std::optional<double>& p99 = totals.vQuantiles[kQuantileP99])
        shown.push_back({quantileOf(kQuantileP99).strName, *p99});
    // y() would clamp such a line to the top edge and so show it at a wrong time. The legend uses
    // this same list and therefore names just the lines drawn.
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [&](const tagReference& reference) { return reference.fMs > m_stAxis.fMax; }),
                shown.end());
    return shown;
}

void CPlot::referenceLines()
{
    for (const tagReference& reference : references())
    {
        // Rounded first and then moved by half a pixel, as for the grid, to keep the dashes sharp.
        // The name stands in the right margin, clear of the phases.
        const double py = std::round(y(reference.fMs, kTimelineTop, kTimelineHeight)) + 0.5;
        m_svg.line(kLeft, py, kLeft + kPlotWidth, py,
                   {{"class", "reference"},
                    {"data-name", reference.strName},
                    {"data-ms", number(reference.fMs, 3)},
                    {"stroke", "#000"},
                    {"stroke-dasharray", "6 4"}});
        m_svg.text(kLeft + kPlotWidth + 4, py + 4, reference.strName, {{"font-size", "11"}});
    }
}

void CPlot::legend()
{
    const int y = kTimelineTop + kTimelineHeight + 52;
    m_svg.open("g", {{"class", "legend"}, {"font-size", "12"}});
    for (int phase = 0; phase < kPhaseTotal; ++phase)
    {
        // At 112 pixels an entry, phase 4 starts at 448, ahead of the key for the range at 575.5;
        // longer names or more phases would need these offsets changed together.
        const int x = kLeft + 112 * phase;
        m_svg.rect(x, y, 14, 14, {{"fill", kPhaseColours[phase]}});
        m_svg.text(x + 20, y + 12, std::string(g_strPhaseNames[phase]) + " (mean)");
    }
    m_svg.line(kLeft + 575.5, y, kLeft + 575.5, y + 14, {{"stroke", kRangeColour}, {"stroke-width", "3"}});
    m_svg.text(kLeft + 583, y + 12, "least to greatest frame time");
    std::string names;
    for (const tagReference& reference : references())
        names += (names.empty() ? "" : ", ") + std::string(reference.strName);
    if (!names.empty())
    {
        m_svg.line(kLeft + 790, y + 7.5, kLeft + 820, y + 7.5, {{"stroke", "#000"}, {"stroke-dasharray", "6 4"}});
        m_svg.text(kLeft + 826, y + 12, names);
    }
    m_svg.close();
}

// The histogram's bins: their edges in the clock's units, about kHistogramBins
// of them evenly spread along `scale`, each at least one unit wide so that
// whole units never leave every other bin empty.
std::vector<U64> binEdges(const tagScale& scale, double unitMs)
{
    std::vector<U64> edges;
    for (int i = 0; i <= kHistogramBins; ++i)
    {
        const double fraction = double(i) / kHistogramBins;
        // Equal ratios on a logarithmic scale, equal steps on a linear one: halfway from 1 to 100
        // ms lies 10 ms on the first and 50.5 ms on the second.
        const double ms = scale.bLogarithmic ? scale.fLow * std::pow(scale.fHigh / scale.fLow, fraction)
                                             : scale.fLow + (scale.fHigh - scale.fLow) * fraction;
        // The first whole unit at or after the edge. The small amount taken off keeps a quotient
        // that rounding left just above 3 from becoming 4.
        const U64 edge = U64(std::ceil(ms / unitMs - 1e-9));
        // Repeated edges are dropped, which makes bins at least a unit wide: from 0 to 20 ms in
        // units of 1 ms, the 101 steps of 0.2 ms leave the 21 edges 0 to 20, so 20 bins.
        if (edges.empty() || edge > edges.back())
            edges.push_back(edge);
    }
    if (scale.bLogarithmic || scale.fLow > 0)
        edges.front() = 0; // a value under the axis's start is counted in its first bin
    return edges;
}

// Frame counts on a logarithmic axis to the decade above the fullest bin,
// so that a tail of a few frames shows beside bins of thousands; the frames
// beyond the time axis in a bin of their own at its end.
void CPlot::histogram()
{
    const CValueHistogram& totals = m_stats.phase(kPhaseTotal);
    const double unitMs = m_stats.milliseconds(1);
    // Nothing under the clock's unit is told apart: a log's frames of 0 ms
    // do not stretch the axis down to nothing.
    const tagScale scale = frameTimeScale(m_stats.milliseconds(m_stats.axisStartTotal()), m_stAxis.fMax);
    const std::vector<U64> edges = binEdges(scale, unitMs);
    std::vector<U64> counts(edges.size() - 1, 0);
    U64 overflow = 0;
    // A bin holds the values from its lower edge up to, but not including, its upper one. With
    // edges 0 to 20, the value 3 finds edge 4 as the first greater one and goes to bin 3. The
    // value 20 finds none and would go to bin 20, so it is held to the last bin, 19.
    totals.forEach([&](U64 value, U64 count) {
        if (m_stats.milliseconds(value) > scale.fHigh)
            overflow += count;
        else
            counts[size_t(std::min<ptrdiff_t>(std::upper_bound(edges.begin(), edges.end(), value) - edges.begin() - 1,
                                              ptrdiff_t(counts.size()) - 1))] += count;
    });
    // The overflow bar shares the count axis, so it has to take part in setting its height.
    const U64 most = std::max(overflow, *std::max_element(counts.begin(), counts.end()));
    // Counts as the logarithm of one more, so that a bin of one frame stands
    // as high as the axis's first tick, and an empty one at 0.
    const tagScale countScale = logScale(1, std::max(10.0, double(most)));
    // On an axis to 1000, a count of 1 gives 0.301 / 3.0004, about a tenth of the height, and a
    // count of 0 gives 0.
    auto countFraction = [&](double count) { return std::log10(1 + count) / std::log10(1 + countScale.fHigh); };
    m_svg.text(kLeft, kHistogramTop - 20, "Distribution of frame times", {{"font-size", "14"}});
    valueAxis(kHistogramTop, kHistogramHeight, countScale, "frames (log)", countFraction);
    const int bottom = kHistogramTop + kHistogramHeight;
    auto height = [&](U64 count) { return std::max(1.0, std::round(countFraction(double(count)) * kHistogramHeight)); };
    auto px = [&](U64 units) { return int(std::lround(scale.fraction(double(units) * unitMs) * kPlotWidth)); };
    m_svg.open("g", {{"class", "distribution"}, {"fill", "#4e79a7"}, {"shape-rendering", "crispEdges"}});
    for (size_t i = 0; i < counts.size(); ++i)
    {
        if (!counts[i])
            continue;
        // The first bin's edge may have been set to 0, which has no place on a logarithmic scale,
        // so the bin starts at the plot's left edge.
        const int x0 = i ? px(edges[i]) : 0, x1 = px(edges[i + 1]);
        const double h = height(counts[i]);
        // A bin wider than 3 pixels gives up one as a gap to its neighbour: 10 pixels are drawn as
        // 9, while 3 stay 3. A bin that rounds to no width still gets one pixel.
        m_svg.element("rect", {{"data-frames", counts[i]},
                               {"data-from-ms", number(double(edges[i]) * unitMs, 3)},
                               {"x", kLeft + x0},
                               {"y", bottom - h},
                               {"width", std::max(1, x1 - x0 - (x1 - x0 > 3))},
                               {"height", h}});
    }
    // Stands in the right margin, 4 pixels past the plot, because its frames have no place on the
    // time axis.
    if (overflow)
    {
        const double h = height(overflow);
        m_svg.element("rect", {{"class", "overflow"},
                               {"data-frames", overflow},
                               {"data-from-ms", number(scale.fHigh, 3)},
                               {"x", kLeft + kPlotWidth + 4},
                               {"y", bottom - h},
                               {"width", 8},
                               {"height", h},
                               {"fill", "#c00"}});
        m_svg.text(kLeft + kPlotWidth + 4, bottom - h - 4, "slower", {{"font-size", "11"}, {"fill", "#c00"}});
    }
    m_svg.close();
    m_svg.open("g", {{"class", "time-axis"}, {"data-scale", scale.bLogarithmic ? "log" : "linear"}, {"font-size", "12"},
                     {"fill", "#333"}});
    for (double tick : scale.vTicks)
        m_svg.text(kLeft + scale.fraction(tick) * kPlotWidth, bottom + 16, scale.label(tick), {{"text-anchor", "middle"}});
    m_svg.text(kLeft + kPlotWidth / 2, bottom + 34,
               scale.bLogarithmic ? "frame time, tot (ms, logarithmic)" : "frame time, tot (ms)",
               {{"text-anchor", "middle"}});
    m_svg.close();
}
}

void writeRunSvg(std::ostream& out, const tagRunResult& run, const CFrameStatistics& statistics,
                 const CTimeline& timeline)
{
    CSvgWriter svg(out, kWidth, kHeight, true);
    svg.text(kLeft, 28,
             "velkor frame times: " + run.strSource + " (" + std::to_string(statistics.frames()) +
                 (statistics.frames() == 1 ? " frame" : " frames") + ")",
             {{"font-size", "16"}});
    const std::vector<std::string> system = systemLines(run.stContents.vSystem);
    if (!system.empty())
        svg.text(kLeft, 48, system[0], {{"font-size", "12"}, {"fill", "#555"}});
    // The one guard for the plot: its methods read the first and last bucket without testing for
    // them.
    if (statistics.frames())
    {
        CPlot plot(svg, run, statistics, timeline);
        plot.timeline();
        plot.legend();
        plot.histogram();
    }
    else
        svg.text(kLeft, 120, "no frames", {{"font-size", "14"}});
}

} // namespace velkor
