/*
 * Writes a history for a person: a heading with the run counts and the rules for a change, then
 * for each series its name, its changes and a table of its points. writeHistory drives the output
 * and hands each series to writeSeries by index, while the small functions above them each format
 * one piece. Some of these pieces also serve the JSON output, so a change of wording here changes
 * that document too.
 */
#include "report/output/HistoryText.h"

#include "report/output/Text.h"
#include "report/reading/DisplayText.h"

#include <cmath>
#include <ctime>
#include <sstream>

std::string isoTime(double seconds)
{
    // Rounding down keeps times before 1970 in the right second: -0.5 becomes -1, where a plain
    // cast would give 0.
    const time_t whole = time_t(std::floor(seconds));
    tm utc = {};
    gmtime_r(&whole, &utc);
    char text[32];
    strftime(text, sizeof text, g_strRunStartFormat, &utc);
    return text;
}

std::string seriesName(const tagHistorySeries& series)
{
    // The series is named after its first run's system values, so the name relies on the series
    // having a run.
    const tagStoreRun& run = series.first();
    std::vector<std::string> parts;
    // A value the run does not have is skipped, and the others keep this order.
    for (const ESystemName name : {kSystemHostName, kSystemGlRenderer, kSystemPlatform})
        if (const std::string* value = systemValue(run.vSystem, name))
            parts.push_back(displayText(*value));
    const std::string* width = systemValue(run.vSystem, kSystemSurfaceWidth);
    const std::string* height = systemValue(run.vSystem, kSystemSurfaceHeight);
    // A surface is named only when both sides are known, since one number alone would not read as
    // a size.
    if (width && height)
        parts.push_back(displayText(*width) + "x" + displayText(*height));
    for (const tagStoreEntry& label : series.vLabels)
        parts.push_back(labelText(label));
    // This is reached only when there are neither system values nor labels; the configuration in
    // brackets still tells such series apart.
    if (parts.empty())
        parts.push_back("no system block");
    return joined(parts) + " [configuration " + series.strConfiguration + "]";
}

std::string labelText(const tagStoreEntry& label)
{
    return displayText(label.strName) + "=" + displayText(label.strValue);
}

std::string figureTitle(const std::string& figureName, const std::string& figure)
{
    return figureName + " (" + (figureHigherIsBetter(figure) ? "higher" : "lower") + " is better)";
}

std::string changeRulesText(const tagChangeRules& rules)
{
    std::ostringstream text;
    // fMinChange is a fraction, so 0.03 is shown as 3 percent.
    text << "at least " << rules.nMinPoints << " runs on each side, medians at least "
         << fixed(100 * rules.fMinChange, 1) << "% apart, p < " << rules.fMaxPValue
         << " (Welch t-test on the logarithms)";
    return text.str();
}

std::string pValueText(double p)
{
    // Four decimals would show a tiny p as zero, so 0.00002 reads "< 0.0001"; 0.0001 itself is
    // still printed as a number.
    return p < 0.0001 ? "< 0.0001" : fixed(p, 4);
}

std::string changeText(const tagChangePoint& change, bool higherIsBetter)
{
    // The word follows the figure's sense but the percentage follows the ratio alone. A ratio of
    // 1.25 is "faster (+25.0%)" where higher is better and "slower (+25.0%)" where lower is. The
    // plus is added by hand because a negative number brings its own sign.
    const bool better = higherIsBetter ? change.fRatio > 1 : change.fRatio < 1;
    const double percent = 100 * (change.fRatio - 1);
    return std::string(better ? "faster" : "slower") + " (" + (percent >= 0 ? "+" : "") + fixed(percent, 1) + "%)";
}

std::string pointPlace(const tagHistoryPoint& point)
{
    // An empty strOrder means that the point is placed by its run's start time.
    return point.strOrder.empty() ? isoTime(point.pRun->fStartedAt) : displayText(point.strOrder);
}

namespace
{
void writeSeries(std::ostream& out, const tagHistoryResult& history, size_t number)
{
    // `number` counts from 0 and is printed from 1. The series must have at least one point,
    // because front() and back() are read below.
    const tagHistorySeries& series = history.vSeries[number];
    const bool higher = figureHigherIsBetter(history.stQuery.strFigure);
    out << "series " << number + 1 << ": " << seriesName(series) << "\n";
    out << "  " << plural(series.vPoints.size(), "run") << ", " << pointPlace(series.vPoints.front()) << " to "
        << pointPlace(series.vPoints.back()) << "; " << plural(series.vChanges.size(), "change") << "\n";
    for (const tagChangePoint& change : series.vChanges)
    {
        // nPosition indexes the first point after the change, so the one before it exists only
        // when it is at least 1. The printed number is one higher, to match the table's point
        // column: index 3 is point 4.
        const tagHistoryPoint& before = series.vPoints[change.nPosition - 1];
        const tagHistoryPoint& after = series.vPoints[change.nPosition];
        out << "  change at point " << change.nPosition + 1 << " (" << pointPlace(after)
            << "): " << changeText(change, higher) << ", median " << fixed(change.fBeforeMedian, 2) << " -> "
            << fixed(change.fAfterMedian, 2) << " over " << change.nBefore << " and " << change.nAfter
            << " runs, ratio " << fixed(change.fRatio, 3) << " (95% " << fixed(change.fRatioLow, 3) << " to "
            << fixed(change.fRatioHigh, 3) << "), p " << pValueText(change.fPValue) << "\n";
        out << "    last run before: " << displayText(before.pRun->strSource) << "\n";
        out << "    first run after: " << displayText(after.pRun->strSource) << "\n";
    }
    CTextTable table({5, 20, 10, -1});
    table.row({"point", history.stQuery.strBy.empty() ? "time" : displayText(history.stQuery.strBy), "value", "  run"});
    for (size_t i = 0; i < series.vPoints.size(); ++i)
    {
        const tagHistoryPoint& point = series.vPoints[i];
        table.row({std::to_string(i + 1), pointPlace(point), fixed(point.fValue, 2),
                   "  " + displayText(point.pRun->strSource)});
    }
    // The table is rendered into a string first so that each of its lines can be indented under
    // the series' heading.
    std::ostringstream rows;
    table.write(rows);
    std::istringstream lines(rows.str());
    for (std::string line; std::getline(lines, line);)
        out << "  " << line << "\n";
}
}

void writeHistory(std::ostream& out, const tagHistoryResult& history, const std::string& figureName)
{
    const tagHistoryQuery& query = history.stQuery;
    // The heading states the total over all series, so it is summed before anything is written.
    size_t points = 0;
    for (const tagHistorySeries& series : history.vSeries)
        points += series.vPoints.size();
    out << "history of " << figureTitle(figureName, query.strFigure) << ": " << history.vSeries.size() << " series, "
        << plural(points, "run");
    if (!query.strBy.empty())
        out << ", ordered by " << displayText(query.strBy);
    out << "\n";
    // Each reason for leaving runs out gets a line only when its count is not zero.
    if (history.nInterrupted)
        out << "left out: " << plural(history.nInterrupted, "interrupted run") << "\n";
    // With a --by label, runs that lack it are counted here too, so the wording names both causes.
    if (history.nUnmatched)
        out << "left out: " << plural(history.nUnmatched, "run") << " not matching "
            << (query.strBy.empty() ? "--where" : "--where or without the --by label") << "\n";
    if (history.nWithoutFigure)
        out << "left out: " << plural(history.nWithoutFigure, "run") << " without the figure\n";
    // The ratio compares geometric means while the change lines show medians, so dividing the two
    // medians need not give the printed ratio.
    out << "a change: " << changeRulesText(query.stRules) << "; ratio: of the sides' geometric means\n";
    for (size_t i = 0; i < history.vSeries.size(); ++i)
        writeSeries(out, history, i);
}
