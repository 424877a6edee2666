/*
 * Turns a computed history into plain text and words the phrases it is made of: times, series
 * names, ratios, p-values and gate verdicts. writeHistory prints the heading, the runs left out,
 * the notes and the rules, then hands each series to writeSeries and ends with the verdict over
 * all of them. The medians, change points and verdicts come ready in tagHistoryResult, as
 * historyOf fills it. Positions in it count from 0 and are printed from 1, while nBaselineLast is
 * an exclusive end and is printed as it stands.
 */
#include "store/output/HistoryText.h"

#include "report/output/Text.h"
#include "report/reading/DisplayText.h"

#include <cmath>
#include <optional>
#include <ctime>
#include <sstream>

namespace velkor
{

// Prints UTC in g_strRunStartFormat, the same format parseRunStart reads, so a run.start taken
// into the store comes out as the same text. Fractions of a second are dropped.
std::string isoTime(double seconds)
{
    // floor rather than a bare cast, so that a time before 1970 also goes down to its second: -0.5
    // becomes -1, where the cast would give 0.
    const time_t whole = time_t(std::floor(seconds));
    tm utc = {};
    gmtime_r(&whole, &utc);
    char text[32];
    strftime(text, sizeof text, g_strRunStartFormat, &utc);
    return text;
}

// Gathers what the system block and the labels offer, in a fixed order, and skips what is absent.
// The configuration closes the name because two series can agree on every readable part. Where the
// user named the entries that make a series, it is the configuration of the first run read into
// it.
std::string seriesName(const tagHistorySeries& series)
{
    std::vector<std::string> parts;
    for (const ESystemName name : {kSystemHostName, kSystemGlRenderer, kSystemPlatform})
        if (const std::string* value = systemValue(series.vSystem, name))
            parts.push_back(displayText(*value));
    // A width without a height, or the reverse, gives no size, so both must be there: 1920 and
    // 1080 become "1920x1080".
    const std::string* width = systemValue(series.vSystem, kSystemSurfaceWidth);
    const std::string* height = systemValue(series.vSystem, kSystemSurfaceHeight);
    if (width && height)
        parts.push_back(displayText(*width) + "x" + displayText(*height));
    for (const tagStoreEntry& label : *series.pLabels)
        parts.push_back(labelText(label));
    // Reached with none of these system values and no label; the name would otherwise begin with
    // the bracket.
    if (parts.empty())
        parts.push_back("no system block");
    return joined(parts) + " [configuration " + displayText(*series.pConfiguration) + "]";
}

std::string labelText(const tagStoreEntry& label)
{
    return displayText(label.strName) + "=" + displayText(label.strValue);
}

std::string figureTitle(const std::string& figureName, EBetter better)
{
    switch (better)
    {
    case EBetter::Higher: return figureName + " (higher is better)";
    case EBetter::Lower: return figureName + " (lower is better)";
    case EBetter::Neither: break;
    }
    return figureName + " (neither way is better)";
}

std::string changeRulesText(const tagChangeRules& rules)
{
    // The rule holds a fraction and the text a percentage: an fMinChange of 0.03 is printed as
    // "3.0%".
    std::ostringstream text;
    text << "at least " << rules.nMinPoints << " runs on each side, medians at least "
         << fixed(100 * rules.fMinChange, 1) << "% apart, p < " << rules.fMaxPValue
         << " (Welch t-test on the logarithms)";
    return text.str();
}

std::string pValueText(double p)
{
    // Four decimals would turn 0.00004 into 0.0000, which reads as a p-value of zero.
    return p < 0.0001 ? "< 0.0001" : fixed(p, 4);
}

// unfailedChangeText compares the returned word with "slower", so a new wording here also alters
// which changes are picked there.
const char* movedClass(double ratio, EBetter better)
{
    // Two medians of 0 give 0 / 0, a NaN; it compares false with every number and would otherwise
    // come out as a direction.
    if (ratio == 1 || std::isnan(ratio))
        return "unchanged";
    if (better == EBetter::Neither)
        return ratio > 1 ? "higher" : "lower";
    // "slower" stands for the bad way, whichever that is. Higher is better and 0.95: true == true,
    // slower. Lower is better and 1.05: false == false, slower. Lower is better and 0.95: false ==
    // true, faster.
    return (better == EBetter::Higher) == (ratio < 1) ? "slower" : "faster";
}

std::string movedText(double ratio, EBetter better)
{
    // A count whose level is 0 moves by no percentage.
    if (std::isnan(ratio))
        return "unchanged (0)";
    // A rise from 0 has an infinite ratio and no percentage, but its direction is known: 0 to 3
    // gives "slower (from 0)" where lower is better.
    if (std::isinf(ratio))
        return std::string(movedClass(ratio, better)) + " (from 0)";
    return std::string(movedClass(ratio, better)) + " (" + changeAmount(ratio) + ")";
}

std::string changeText(const tagChangePoint& change, EBetter better)
{
    return movedText(change.fRatio, better);
}

std::string pointPlace(const tagRunPoint& point, const tagHistoryQuery& query)
{
    // pOrder is read only when a label orders the runs, so it needs a value only with --by.
    return query.strBy.empty() ? isoTime(point.fStartedAt) : displayText(*point.pOrder);
}

std::vector<std::string> leftOutLines(const tagHistoryResult& history)
{
    // Each reason gets a line only when its count is not 0; a history that left nothing out
    // returns an empty list.
    const tagRunPoints& points = history.stPoints;
    std::vector<std::string> lines;
    if (points.nInterrupted)
        lines.push_back("left out: " + plural(points.nInterrupted, "interrupted run"));
    // Without --by only the filter can reject a run. With it the one count covers both reasons, so
    // the line names both.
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

// The cases go from the least known to the most: series not gated, too few runs, passed without a
// comparison, and last a comparison with its numbers. The early returns keep medians and p-value
// out of the text where nothing was compared.
std::string seriesGateText(const tagHistorySeries& series, const tagHistoryResult& history)
{
    const tagGateVerdict& gate = series.stGate;
    // historyOf clears bGated only where stRequireNewest is set, so the optional holds a value on
    // this path.
    if (!series.bGated)
        return "not gated: its newest run is not " + labelText(*history.stQuery.stRequireNewest);
    if (gate.eState == EGateState::NotJudged)
        return "not judged: needs " + plural(gate.nRunsToJudge, "more run");
    // An empty string also serves further down as the sign that no accepted level is in force.
    const std::string accepted =
        gate.bAccepted ? "the level accepted from point " + std::to_string(gate.nBaselineFirst + 1) : "";
    if (!gate.checked())
        return "passed: " + accepted + "; judged again after " + plural(gate.nRunsToJudge, "more run");
    // Newest runs over level: 95 against 100 is 0.95, which movedText calls slower where higher is
    // better.
    const double ratio = gate.fWindowMedian / gate.fBaselineMedian;
    // The two ends of the level differ in kind: nBaselineFirst 0 and nBaselineLast 10 print as
    // "points 1-10", because the last is one past the end. The newest runs reach to the end of the
    // series, so its size is their last point.
    std::string text = std::string(gate.eState == EGateState::Failed ? "failed" : "passed") + ": points " +
                       std::to_string(gate.nWindowFirst + 1) + "-" + std::to_string(series.vPoints.size()) +
                       " median " + fixed(gate.fWindowMedian, 2) + ", " + movedText(ratio, history.eBetter) +
                       " against " + fixed(gate.fBaselineMedian, 2) + " of " +
                       (accepted.empty() ? "the level" : accepted) + " (" + plural(gate.nBaselineRuns, "run") +
                       ", points " + std::to_string(gate.nBaselineFirst + 1) + "-" +
                       std::to_string(gate.nBaselineLast) + "), p " + pValueText(gate.fPValue);
    if (gate.eState == EGateState::Failed)
        text += "; failing since point " + std::to_string(gate.nFailingSince + 1);
    else if (const std::string why = unfailedChangeText(series, history); !why.empty())
        text += "; " + why;
    return text;
}

std::string unfailedChangeText(const tagHistorySeries& series, const tagHistoryResult& history)
{
    // The newest change the gate would fail on, were it the newest runs'.
    const tagGateVerdict& gate = series.stGate;
    const tagChangePoint* seen = nullptr;
    // There is no break, so the last match wins, which is the newest as the changes stand in order
    // of position. With EGate::Slower and a figure neither way better nothing matches, since
    // movedClass then answers "higher" or "lower".
    for (const tagChangePoint& change : series.vChanges)
        if (history.stQuery.eGate == EGate::Any || std::string(movedClass(change.fRatio, history.eBetter)) == "slower")
            seen = &change;
    if (gate.eState != EGateState::Passed || !seen)
        return "";
    const std::string change = "the change at point " + std::to_string(seen->nPosition + 1) + " (" +
                               changeText(*seen, history.eBetter) + ")";
    // nPosition is the first run after the change. When the level starts there or later, it holds
    // no run from before the change: with both at 12, point 13 opens the new level and nothing
    // older is compared.
    if (seen->nPosition <= gate.nBaselineFirst)
        return change + " is no failure: the level is measured from after it (point " +
               std::to_string(gate.nBaselineFirst + 1) + (gate.bAccepted ? ", accepted" : "") + ")";
    return change + " is within what the gate lets pass: the newest runs are not beyond the level by enough";
}

namespace
{
// The first label named commit counts; null when the run has none. The pointer reaches into the
// run's labels and lasts only as long as they do.
const std::string* commitOf(const tagRunPoint& point)
{
    for (const tagStoreEntry& label : *point.pLabels)
        if (label.strName == "commit")
            return &label.strValue;
    return nullptr;
}
}

std::optional<std::string> searchCommand(const tagHistorySeries& series)
{
    const tagGateVerdict& gate = series.stGate;
    // A failed verdict must rest on a comparison, because nBaselineLast is used as an index below.
    if (gate.eState != EGateState::Failed || !gate.checked())
        return std::nullopt;
    // nBaselineLast is one past the level, so minus 1 gives the level's last run, the nearest
    // known good one. The bad end is the newest run of the series.
    const std::string* good = commitOf(series.point(gate.nBaselineLast - 1));
    const std::string* bad = commitOf(*series.vPoints.back());
    // Equal commits leave no range to search. This is also the outcome when commit is one of the
    // labels that make the series, as its runs then share one value.
    if (!good || !bad || *good == *bad)
        return std::nullopt;
    std::string command = "velkor-bisect --repo REPO --good " + displayText(*good) + " --bad " + displayText(*bad) +
                          " --build 'BUILD' --arm 'ARM'";
    // These are the labels historyOf kept for the series: the --by label and those under test are
    // not among them.
    for (const tagStoreEntry& label : *series.pLabels)
        command += " --label " + labelText(label);
    return command;
}

std::string gateRulesText(const tagHistoryQuery& query)
{
    // historyOf copies the change rules' fMinChange into stGateRules, so this percentage agrees
    // with the one changeRulesText prints.
    const tagGateRules& rules = query.stGateRules;
    return "the newest " + std::to_string(rules.nLeastNewest) + " to " + std::to_string(rules.nMostNewest) +
           " runs, each count, against the level's first " + std::to_string(rules.nLevel) + " runs (at least " +
           std::to_string(rules.nLeastLevel) + "): medians at least " + fixed(100 * rules.fMinChange, 1) +
           "% apart, p < " + significant(rules.fMaxPValue, 2) +
           " (each run's chance under the level's median, spread and outliers, combined)";
}

std::string gateText(const tagHistoryResult& history)
{
    const EGate gate = history.stQuery.eGate;
    if (gate == EGate::None)
        return "";
    const std::string rule = "gate (" + std::string(gate == EGate::Slower ? "--fail-on slower" : "--fail-on any") + "): ";
    // Has to come before the verdicts are collected: with no series gated both lists below would
    // stay empty and the text would say passed.
    if (history.noneGated())
        return rule + "not judged: no series' newest run is " + labelText(*history.stQuery.stRequireNewest) +
               ": the runs that were to be judged were not stored";
    std::vector<std::string> failing, unjudged;
    for (size_t i = 0; i < history.vSeries.size(); ++i)
    {
        if (!history.vSeries[i].bGated)
            continue;
        const tagGateVerdict& verdict = history.vSeries[i].stGate;
        // Counted from 1 like the headings of writeSeries. Series that are not gated are skipped
        // but still use up their number.
        const std::string name = "series " + std::to_string(i + 1);
        if (verdict.eState == EGateState::Failed)
            failing.push_back(name + " " +
                              movedText(verdict.fWindowMedian / verdict.fBaselineMedian, history.eBetter) +
                              " since point " + std::to_string(verdict.nFailingSince + 1));
        else if (verdict.eState == EGateState::NotJudged)
            unjudged.push_back(name + " needs " + plural(verdict.nRunsToJudge, "more run"));
    }
    const std::string notJudged = "not judged: " + joined(unjudged, "; ");
    // A failure outranks a missing verdict, yet the series not judged are still named after it.
    // "passed" is reached only when both lists are empty.
    if (!failing.empty())
        return rule + "failed: " + joined(failing, "; ") + (unjudged.empty() ? "" : "; " + notJudged);
    if (!unjudged.empty())
        return rule + notJudged;
    std::vector<std::string> seen;
    for (size_t i = 0; i < history.vSeries.size(); ++i)
        if (!unfailedChangeText(history.vSeries[i], history).empty())
            seen.push_back("series " + std::to_string(i + 1));
    return rule + "passed: no series' newest runs " + (gate == EGate::Slower ? "are slower than" : "differ from") +
           " its level" + (seen.empty() ? "" : "; the changes history sees in " + joined(seen) + " are said there");
}

namespace
{
void writeSeries(std::ostream& out, const tagHistoryResult& history, size_t number)
{
    // The series must hold a run, since its first and last are read at once; historyOf opens a
    // series only to put a run in it.
    const tagHistorySeries& series = history.vSeries[number];
    out << "series " << number + 1 << ": " << seriesName(series) << "\n";
    out << "  " << plural(series.vPoints.size(), "run") << ", " << pointPlace(series.point(0), history.stQuery)
        << " to " << pointPlace(*series.vPoints.back(), history.stQuery) << "; " << plural(series.vChanges.size(), "change") << "\n";
    for (const tagChangePoint& change : series.vChanges)
    {
        // nPosition is the first run on the new level and the one before it the last on the old:
        // position 6 names points 6 and 7. It must be at least 1.
        const tagRunPoint& before = series.point(change.nPosition - 1);
        const tagRunPoint& after = series.point(change.nPosition);
        out << "  change at point " << change.nPosition + 1 << " (" << pointPlace(after, history.stQuery)
            << "): " << changeText(change, history.eBetter) << ", median " << fixed(change.fBeforeMedian, 2) << " -> "
            << fixed(change.fAfterMedian, 2) << " over " << change.nBefore << " and " << change.nAfter
            << " runs, ratio " << ratioNumber(change.fRatio) << " (95% "
            << ratioInterval(change.fRatioLow, change.fRatioHigh, change.fRatio) << "), p " << pValueText(change.fPValue)
            << "\n";
        out << "    last run before: " << displayText(before.strSource) << "\n";
        out << "    first run after: " << displayText(after.strSource) << "\n";
    }
    if (history.stQuery.eGate != EGate::None)
        out << "  gate: " << seriesGateText(series, history) << "\n";
    if (const std::optional<std::string> search = searchCommand(series))
        out << "  the commit that did it: " << *search << "\n";
    const size_t shown = history.stQuery.nShownPoints, count = series.vPoints.size();
    // A count of 0 shows every run. Asking for as many as there are, or more, starts at 0 too,
    // which keeps the unsigned subtraction from wrapping. With 50 runs and 20 shown, first is 30:
    // the table starts at point 31 and keeps the numbers used for the changes above.
    const size_t first = shown && shown < count ? count - shown : 0;
    if (first)
        out << "  the newest " << plural(shown, "run") << " (--last " << shown << "); points 1-" << first
            << " not shown\n";
    CTextTable table({5, 20, 10, -1});
    table.row({"point", history.stQuery.strBy.empty() ? "time" : displayText(history.stQuery.strBy), "value", "  run"});
    for (size_t i = first; i < count; ++i)
    {
        const tagRunPoint& point = series.point(i);
        table.row({std::to_string(i + 1), pointPlace(point, history.stQuery), fixed(point.fValue, 2),
                   "  " + displayText(point.strSource)});
    }
    // The table goes through a string so that each of its lines can be indented like the rest of
    // the series.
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
    // Counts the runs that made it into a series; those left out get lines of their own.
    size_t points = 0;
    for (const tagHistorySeries& series : history.vSeries)
        points += series.vPoints.size();
    out << "history of " << figureTitle(figureName, history.eBetter) << ": " << history.vSeries.size() << " series, "
        << plural(points, "run");
    if (!query.strBy.empty())
        out << ", ordered by " << displayText(query.strBy);
    out << "\n";
    for (const std::string& line : leftOutLines(history))
        out << line << "\n";
    // Filled only when there are at least three series, all too short for the gate to judge, and
    // the label differs in each of them.
    for (const std::string& label : history.vSplittingLabels)
        out << "note: each series has a value of " << displayText(label) << " of its own: if it changes with every "
            << "build (a commit, a build number), each build's runs are a series that never shows a change; give it "
            << "with --under-test, and its values join one series\n";
    out << "a change: " << changeRulesText(query.stRules) << "; ratio: of the sides' geometric means\n";
    if (query.eGate != EGate::None)
        out << "the gate: " << gateRulesText(query) << "\n";
    for (size_t i = 0; i < history.vSeries.size(); ++i)
        writeSeries(out, history, i);
    if (const std::string gate = gateText(history); !gate.empty())
        out << gate << "\n";
}

} // namespace velkor
