#include "store/output/HistoryText.h"

#include "report/output/Text.h"
#include "report/reading/DisplayText.h"

#include <cmath>
#include <ctime>
#include <sstream>

namespace velkor
{

std::string isoTime(double seconds)
{
    const time_t whole = time_t(std::floor(seconds));
    tm utc = {};
    gmtime_r(&whole, &utc);
    char text[32];
    strftime(text, sizeof text, g_strRunStartFormat, &utc);
    return text;
}

std::string seriesName(const tagHistorySeries& series)
{
    std::vector<std::string> parts;
    for (const ESystemName name : {kSystemHostName, kSystemGlRenderer, kSystemPlatform})
        if (const std::string* value = systemValue(series.vSystem, name))
            parts.push_back(displayText(*value));
    const std::string* width = systemValue(series.vSystem, kSystemSurfaceWidth);
    const std::string* height = systemValue(series.vSystem, kSystemSurfaceHeight);
    if (width && height)
        parts.push_back(displayText(*width) + "x" + displayText(*height));
    for (const tagStoreEntry& label : *series.pLabels)
        parts.push_back(labelText(label));
    if (parts.empty())
        parts.push_back("no system block");
    return joined(parts) + " [configuration " + displayText(*series.pConfiguration) + "]";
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
    text << "at least " << rules.nMinPoints << " runs on each side, medians at least "
         << fixed(100 * rules.fMinChange, 1) << "% apart, p < " << rules.fMaxPValue
         << " (Welch t-test on the logarithms)";
    return text.str();
}

std::string pValueText(double p)
{
    return p < 0.0001 ? "< 0.0001" : fixed(p, 4);
}

std::string changeText(const tagChangePoint& change, bool higherIsBetter)
{
    const double percent = 100 * (change.fRatio - 1);
    return std::string(changeIsSlower(change, higherIsBetter) ? "slower" : "faster") + " (" + (percent >= 0 ? "+" : "") + fixed(percent, 1) + "%)";
}

std::string pointPlace(const tagRunPoint& point, const tagHistoryQuery& query)
{
    return query.strBy.empty() ? isoTime(point.fStartedAt) : displayText(*point.pOrder);
}

std::vector<std::string> leftOutLines(const tagHistoryResult& history)
{
    const tagRunPoints& points = history.stPoints;
    std::vector<std::string> lines;
    if (points.nInterrupted)
        lines.push_back("left out: " + plural(points.nInterrupted, "interrupted run"));
    if (points.nUnmatched)
        lines.push_back("left out: " + plural(points.nUnmatched, "run") + " not matching " +
                        (history.stQuery.strBy.empty() ? "--where" : "--where or without the --by label"));
    if (points.nWithoutFigure)
        lines.push_back("left out: " + plural(points.nWithoutFigure, "run") + " without the figure");
    if (points.nOrphanFigures)
        lines.push_back("left out: " + plural(points.nOrphanFigures, "value") +
                        " of the figure whose run is no longer in the store (velkor-store remove sweeps them)");
    return lines;
}

std::string gateText(const tagHistoryResult& history)
{
    const EGate gate = history.stQuery.eGate;
    if (gate == EGate::None)
        return "";
    const bool higher = figureHigherIsBetter(history.stQuery.strFigure);
    std::vector<std::string> failing;
    for (size_t i = 0; i < history.vSeries.size(); ++i)
    {
        const tagHistorySeries& series = history.vSeries[i];
        if (series.bFailsGate)
            failing.push_back("series " + std::to_string(i + 1) + " " + changeText(series.vChanges.back(), higher) +
                              " from point " + std::to_string(series.vChanges.back().nPosition + 1));
    }
    std::vector<std::string> unjudged;
    for (size_t i = 0; i < history.vSeries.size(); ++i)
        if (const size_t needed = history.vSeries[i].nRunsToJudge)
            unjudged.push_back("series " + std::to_string(i + 1) + " needs " + plural(needed, "more run"));
    const std::string rule = "gate (" + std::string(gate == EGate::Slower ? "--fail-on slower" : "--fail-on any") + "): ";
    const std::string notJudged = "not judged: " + joined(unjudged, "; ") + " (a change needs " +
                                  std::to_string(history.stQuery.stRules.nMinPoints) + " runs on each side)";
    if (!failing.empty())
        return rule + "failed: " + joined(failing, "; ") + (unjudged.empty() ? "" : "; " + notJudged);
    if (!unjudged.empty())
        return rule + notJudged;
    return rule + "passed, no series' newest stretch " +
           (gate == EGate::Slower ? "is slower than" : "differs from") + " the one before it";
}

namespace
{
void writeSeries(std::ostream& out, const tagHistoryResult& history, size_t number)
{
    const tagHistorySeries& series = history.vSeries[number];
    const bool higher = figureHigherIsBetter(history.stQuery.strFigure);
    out << "series " << number + 1 << ": " << seriesName(series) << "\n";
    out << "  " << plural(series.vPoints.size(), "run") << ", " << pointPlace(series.point(0), history.stQuery)
        << " to " << pointPlace(*series.vPoints.back(), history.stQuery) << "; " << plural(series.vChanges.size(), "change") << "\n";
    for (const tagChangePoint& change : series.vChanges)
    {
        const tagRunPoint& before = series.point(change.nPosition - 1);
        const tagRunPoint& after = series.point(change.nPosition);
        out << "  change at point " << change.nPosition + 1 << " (" << pointPlace(after, history.stQuery)
            << "): " << changeText(change, higher) << ", median " << fixed(change.fBeforeMedian, 2) << " -> "
            << fixed(change.fAfterMedian, 2) << " over " << change.nBefore << " and " << change.nAfter
            << " runs, ratio " << fixed(change.fRatio, 3) << " (95% " << fixed(change.fRatioLow, 3) << " to "
            << fixed(change.fRatioHigh, 3) << "), p " << pValueText(change.fPValue) << "\n";
        out << "    last run before: " << displayText(before.strSource) << "\n";
        out << "    first run after: " << displayText(after.strSource) << "\n";
    }
    CTextTable table({5, 20, 10, -1});
    table.row({"point", history.stQuery.strBy.empty() ? "time" : displayText(history.stQuery.strBy), "value", "  run"});
    for (size_t i = 0; i < series.vPoints.size(); ++i)
    {
        const tagRunPoint& point = series.point(i);
        table.row({std::to_string(i + 1), pointPlace(point, history.stQuery), fixed(point.fValue, 2),
                   "  " + displayText(point.strSource)});
    }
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
    size_t points = 0;
    for (const tagHistorySeries& series : history.vSeries)
        points += series.vPoints.size();
    out << "history of " << figureTitle(figureName, query.strFigure) << ": " << history.vSeries.size() << " series, "
        << plural(points, "run");
    if (!query.strBy.empty())
        out << ", ordered by " << displayText(query.strBy);
    out << "\n";
    for (const std::string& line : leftOutLines(history))
        out << line << "\n";
    out << "a change: " << changeRulesText(query.stRules) << "; ratio: of the sides' geometric means\n";
    for (size_t i = 0; i < history.vSeries.size(); ++i)
        writeSeries(out, history, i);
    if (const std::string gate = gateText(history); !gate.empty())
        out << gate << "\n";
}

} // namespace velkor
