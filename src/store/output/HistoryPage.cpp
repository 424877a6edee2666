/*
 * Writes a history as one HTML page with its style sheet inline and an SVG chart for each series.
 * The page states the rules and the gate's result first, then one table of the changes in all
 * series, then a section per series with its chart and a folded table of its runs. A chart maps
 * run indices and values to pixels through one tagChartFrame, so bands, line, points, change marks
 * and axis names line up. Indices count from 0 inside and from 1 in what the reader sees. Text
 * goes through xmlText where it is written straight into the HTML.
 */
#include "store/output/HistoryPage.h"

#include "store/output/HistoryText.h"
#include "report/output/PlotScale.h"
#include "report/output/SvgWriter.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
const int kWidth = 960, kHeight = 300;
// The margins leave a plot of 870 by 224 pixels: x from 70 to 940, y from 36 to 260.
const int kLeft = 70, kRight = 20, kTop = 36, kBottom = 40;

// The class names must match those the writers below put on their elements. The page also uses
// "slower" for a failed gate, to get its red.
const char kStyle[] = R"(body { font-family: sans-serif; margin: 24px; color: #222; overflow-wrap: anywhere; }
h1 { font-size: 20px; } h2 { font-size: 16px; margin-top: 28px; }
table { border-collapse: collapse; font-size: 13px; margin: 8px 0; }
th, td { border-bottom: 1px solid #ddd; padding: 3px 8px; text-align: left; max-width: 40em; }
th { overflow-wrap: normal; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
.slower { color: #b3261e; } .faster { color: #1b7f3b; }
svg text { font-size: 12px; fill: #333; }
.spread { fill: #4a90d9; opacity: 0.18; } .level { stroke: #4a90d9; stroke-width: 1; stroke-dasharray: 4 3; }
.series { fill: none; stroke: #1f4e8c; stroke-width: 1.5; } .point { fill: #1f4e8c; }
.point:hover { fill: #e07b00; } .axis { stroke: #888; stroke-width: 1; }
.change line { stroke-width: 1.5; stroke-dasharray: 6 3; } .change text { font-weight: bold; }
.change.slower line { stroke: #b3261e; } .change.slower text { fill: #b3261e; }
.change.faster line { stroke: #1b7f3b; } .change.faster text { fill: #1b7f3b; })";

// Where a series' points lie: one after another across, their values on a
// linear scale that starts near them.
struct tagChartFrame
{
    tagScale stValues;
    size_t nPoints;
    // Takes a fractional index, so that a change can be drawn between two runs. With 88 points the
    // step is 870 / 87 = 10 pixels, from 70 to 940. A single point has no step to divide by and
    // goes to the middle, at 505.
    double x(double index) const
    {
        const double span = kWidth - kLeft - kRight;
        return kLeft + (nPoints > 1 ? index * span / double(nPoints - 1) : span / 2);
    }
    // SVG counts y downwards, so the fraction is taken off the bottom edge: 0 lies at 260 and 1 at
    // 36.
    double y(double value) const { return kHeight - kBottom - (kHeight - kTop - kBottom) * stValues.fraction(value); }
};

// Needs at least one point, whose value starts both bounds; the loop then widens them to the whole
// range, from which the scale is made.
tagChartFrame frameOf(const tagHistorySeries& series)
{
    double low = series.point(0).fValue, high = low;
    for (const tagRunPoint* point : series.vPoints)
    {
        low = std::min(low, point->fValue);
        high = std::max(high, point->fValue);
    }
    return {linearScaleAround(low, high, 0.08), series.vPoints.size()};
}

// A point's hover text, one line each.
std::string pointTitle(const tagRunPoint& point, size_t index, const tagHistoryQuery& query)
{
    // Plain text with line breaks; it is handed to the SVG writer as the title of the point's
    // circle.
    std::string title = "point " + std::to_string(index + 1) + ": " + number(point.fValue, 3) + "\n" +
                        pointPlace(point, query) + "\n" + displayText(point.strSource);
    for (const tagStoreEntry& label : *point.pLabels)
        title += "\n" + labelText(label);
    for (const tagStoreEntry& version : *point.pVersions)
        title += "\n" + version.strName + " : " + displayText(version.strValue);
    return title;
}

// Where the axis names a point: every one when they fit, else evenly
// spaced ones, the first and last always.
std::vector<size_t> namedPoints(size_t count, size_t room)
{
    // `room` labels at most, the first and the last among them.
    const size_t spaces = std::max<size_t>(room, 2) - 1;
    // Divides rounding up, so the names never exceed the room. For 100 points and room for 9 there
    // are 8 spaces and a step of (99 + 7) / 8 = 13, which gives 0, 13 and so on to 91, and then
    // 99: nine names. The count must be at least 1, as both count - 1 and the last name rely on
    // it.
    const size_t step = std::max<size_t>(1, (count - 1 + spaces - 1) / spaces);
    std::vector<size_t> named;
    for (size_t i = 0; i < count; i += step)
        named.push_back(i);
    if (named.back() != count - 1)
    {
        // The last point is always named, so a name too close before it gives way. For 82 points
        // and room for 9 the step is 11 and the loop ends at 77; 81 is only 4 further, less than
        // 11 / 2 + 1 = 6, so 77 is dropped. The size test keeps the first point.
        if (count - 1 - named.back() < step / 2 + 1 && named.size() > 1)
            named.pop_back();
        named.push_back(count - 1);
    }
    return named;
}

// SVG paints in document order, so the order here is the layering: axis, shaded bands, the line,
// the points above it where they can be hovered, and the changes on top. The series must have a
// point, as frameOf and namedPoints require.
void writeChart(std::ostream& out, const tagHistoryResult& history, const tagHistorySeries& series,
                const std::string& figureName)
{
    const tagChartFrame scale = frameOf(series);
    CSvgWriter svg(out, kWidth, kHeight, false, {{"class", "chart"}});
    svg.text(kLeft, 18, figureName);
    for (double value : scale.stValues.vTicks)
    {
        svg.line(kLeft - 4, scale.y(value), kLeft, scale.y(value), {{"class", "axis"}});
        svg.text(kLeft - 8, scale.y(value) + 4, scale.stValues.label(value), {{"text-anchor", "end"}});
    }
    svg.line(kLeft, kTop, kLeft, kHeight - kBottom, {{"class", "axis"}});
    // Half the distance between two points. Bands reach that far past their end points, so
    // neighbouring segments meet where the change line is drawn. A lone point has no neighbour and
    // gets 8 pixels on either side.
    const double half = series.vPoints.size() > 1 ? (scale.x(1) - scale.x(0)) / 2 : 8;
    for (const tagHistorySegment& segment : series.vSegments)
    {
        // Within the axes: a segment's first and last points lie on them.
        const double x1 = std::max<double>(kLeft, scale.x(double(segment.nFirst)) - half);
        const double x2 = std::min<double>(kWidth - kRight, scale.x(double(segment.nLast - 1)) + half);
        // The high value has the smaller y, so it gives the top edge. The height is at least 1
        // pixel, or a segment whose runs are all equal would vanish.
        svg.rect(x1, scale.y(segment.fHigh), x2 - x1, std::max(1.0, scale.y(segment.fLow) - scale.y(segment.fHigh)),
                 {{"class", "spread"}},
                 "middle 80 % of points " + std::to_string(segment.nFirst + 1) + " to " +
                     std::to_string(segment.nLast) + ": " + number(segment.fLow, 3) + " to " +
                     number(segment.fHigh, 3));
        svg.line(x1, scale.y(segment.fMedian), x2, scale.y(segment.fMedian), {{"class", "level"}});
    }
    std::string d;
    // Moves to the first point and draws a line to each later one.
    for (size_t i = 0; i < series.vPoints.size(); ++i)
        d += (i ? " L" : "M") + number(scale.x(double(i)), 2) + " " + number(scale.y(series.point(i).fValue), 2);
    svg.element("path", {{"class", "series"}, {"d", d}});
    // Above 300 points the circles shrink, so they overlap less.
    for (size_t i = 0; i < series.vPoints.size(); ++i)
        svg.circle(scale.x(double(i)), scale.y(series.point(i).fValue), series.vPoints.size() > 300 ? 1.5 : 3,
                   {{"class", "point"}}, pointTitle(series.point(i), i, history.stQuery));
    // Labels take turns over three rows, so that near changes stay readable.
    for (size_t c = 0; c < series.vChanges.size(); ++c)
    {
        const tagChangePoint& change = series.vChanges[c];
        // Halfway between the last run before the change and the first after it: nPosition 60 is
        // drawn at index 59.5.
        const double x = scale.x(double(change.nPosition) - 0.5);
        // Left of 576 pixels the label starts to the right of its line; beyond that it ends to the
        // left of it, which keeps long text away from the chart's right edge.
        const bool right = x < kWidth * 0.6;
        svg.open("g", {{"class", std::string("change ") + movedClass(change.fRatio, history.eBetter)}});
        svg.line(x, kTop, x, kHeight - kBottom);
        // The rows lie at y 48, 62 and 76, and the fourth change returns to the first row.
        svg.text(x + (right ? 4 : -4), kTop + 12 + 14 * int(c % 3),
                 changeText(change, history.eBetter) + " at point " + std::to_string(change.nPosition + 1),
                 {{"text-anchor", right ? "start" : "end"}});
        svg.close();
    }
    // Times name the ends; the values of a --by label each point they can.
    const size_t room = history.stQuery.strBy.empty() ? 2 : (kWidth - kLeft - kRight) / 90;
    const std::vector<size_t> named = namedPoints(series.vPoints.size(), room);
    for (size_t i = 0; i < named.size(); ++i)
    {
        // The first name grows rightwards from its point and the last one leftwards, so that
        // neither runs past the plot; those between, or a lone one, are centred.
        const char* anchor = named.size() == 1 ? "middle" : i == 0 ? "start" : i + 1 == named.size() ? "end" : "middle";
        const double x = history.stQuery.strBy.empty() && named.size() > 1 ? (i == 0 ? kLeft : kWidth - kRight)
                                                                           : scale.x(double(named[i]));
        svg.text(x, kHeight - 12, pointPlace(series.point(named[i]), history.stQuery), {{"text-anchor", anchor}});
    }
}

// Gathers the changes of all series into one table, numbered like the headings further down the
// page. Each change reads the runs at nPosition - 1 and nPosition, so it must have a run on both
// sides.
void writeChanges(std::ostream& out, const tagHistoryResult& history)
{
    out << "<h2>Changes</h2>\n<table class=\"changes\"><tr><th>series</th><th>point</th><th>at</th><th>change</th>"
           "<th>median before</th><th>median after</th><th>ratio (95%)</th><th>p</th><th>last run before</th>"
           "<th>first run after</th></tr>\n";
    size_t count = 0;
    for (size_t s = 0; s < history.vSeries.size(); ++s)
        for (const tagChangePoint& change : history.vSeries[s].vChanges)
        {
            const tagHistorySeries& series = history.vSeries[s];
            out << "<tr><td>" << s + 1 << "</td><td class=\"number\">" << change.nPosition + 1 << "</td><td>"
                << xmlText(pointPlace(series.point(change.nPosition), history.stQuery)) << "</td><td class=\""
                << movedClass(change.fRatio, history.eBetter) << "\">" << xmlText(changeText(change, history.eBetter))
                << "</td><td class=\"number\">" << fixed(change.fBeforeMedian, 2) << "</td><td class=\"number\">"
                << fixed(change.fAfterMedian, 2) << "</td><td class=\"number\">" << ratioNumber(change.fRatio) << " ("
                << ratioInterval(change.fRatioLow, change.fRatioHigh, change.fRatio) << ")</td><td class=\"number\">"
                << xmlText(pValueText(change.fPValue)) << "</td><td>"
                << xmlText(displayText(series.point(change.nPosition - 1).strSource)) << "</td><td>"
                << xmlText(displayText(series.point(change.nPosition).strSource)) << "</td></tr>\n";
            ++count;
        }
    out << "</table>\n";
    // The table's heading is already written by now, so an empty result shows it with this
    // sentence beneath.
    if (!count)
        out << "<p>No change in any series.</p>\n";
}

// Puts the runs in a details element, which browsers show closed until it is opened, so a long
// history does not bury the next chart. Its values have the same format as the hover text, and the
// point numbers match too.
void writePoints(std::ostream& out, const tagHistoryResult& history, const tagHistorySeries& series)
{
    out << "<details><summary>" << plural(series.vPoints.size(), "run") << "</summary>\n<table class=\"points\"><tr><th>point"
        << "</th><th>at</th><th>value</th><th>run</th><th>labels</th><th>versions</th></tr>\n";
    for (size_t i = 0; i < series.vPoints.size(); ++i)
    {
        const tagRunPoint& point = series.point(i);
        // Collected first so that joined can place separators between entries; a run without
        // labels or versions gets an empty cell.
        std::vector<std::string> labels, versions;
        for (const tagStoreEntry& label : *point.pLabels)
            labels.push_back(labelText(label));
        for (const tagStoreEntry& version : *point.pVersions)
            versions.push_back(version.strName + " : " + displayText(version.strValue));
        out << "<tr><td class=\"number\">" << i + 1 << "</td><td>" << xmlText(pointPlace(point, history.stQuery))
            << "</td><td class=\"number\">" << number(point.fValue, 3) << "</td><td>"
            << xmlText(displayText(point.strSource)) << "</td><td>" << xmlText(joined(labels)) << "</td><td>"
            << xmlText(joined(versions, "; ")) << "</td></tr>\n";
    }
    out << "</table></details>\n";
}
}

void writeHistoryPage(std::ostream& out, const tagHistoryResult& history, const std::string& figureName)
{
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>velkor history: "
        << xmlText(figureName) << "</title>\n<style>\n" << kStyle << "\n</style>\n</head>\n<body>\n";
    out << "<h1>History of " << xmlText(figureTitle(figureName, history.eBetter)) << "</h1>\n";
    out << "<p>A change: " << xmlText(changeRulesText(history.stQuery.stRules))
        << ". Shaded: the middle 80 % of the runs between changes; dashed: their "
           "median. Hover a point for its run.</p>\n";
    if (history.stQuery.eGate != EGate::None)
        out << "<p>The gate: " << xmlText(gateRulesText(history.stQuery)) << ".</p>\n";
    for (const std::string& line : leftOutLines(history))
        out << "<p class=\"left-out\">" << xmlText(line) << "</p>\n";
    // An empty text means there is nothing to say about the gate as a whole, and no paragraph is
    // written.
    if (const std::string gate = gateText(history); !gate.empty())
        out << "<p class=\"gate" << (history.failsGate() ? " slower" : "") << "\">" << xmlText(gate) << "</p>\n";
    writeChanges(out, history);
    for (size_t s = 0; s < history.vSeries.size(); ++s)
    {
        const tagHistorySeries& series = history.vSeries[s];
        out << "<h2>Series " << s + 1 << ": " << xmlText(seriesName(series)) << "</h2>\n";
        // The class marks a failure in red whichever kind of change the gate looks for.
        if (history.stQuery.eGate != EGate::None)
            out << "<p class=\"gate" << (series.stGate.eState == EGateState::Failed ? " slower" : "") << "\">Gate: "
                << xmlText(seriesGateText(series, history)) << "</p>\n";
        writeChart(out, history, series, figureName);
        writePoints(out, history, series);
    }
    // Without series the loop wrote nothing, so the page says so.
    if (history.vSeries.empty())
        out << "<p>No runs to show.</p>\n";
    out << "</body>\n</html>\n";
}

} // namespace velkor
