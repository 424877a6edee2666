/*
 * Writes a history as one JSON document, putting the outer braces and the series array out by
 * hand. Small pieces are built as ordered json objects and sent through writeMembers or indented,
 * which shift them to the depth where they stand. The document's general members come first, then
 * each series as head, points and tail, with the points built and written one at a time. Commas
 * are therefore this code's own task: each writer must know whether something follows it.
 * Positions are held from 0 and become 1-based as they are put into the objects.
 */
#include "store/output/HistoryJson.h"

#include "store/output/HistoryText.h"
#include "report/output/Json.h"
#include "report/reading/DisplayText.h"

namespace velkor
{

// A const at namespace scope is local to its source file by default; the extern declaration in the
// included header is what lets other files link to it.
const int g_nHistorySchemaVersion = 4;

namespace
{
using json = nlohmann::ordered_json;

// Starts from an explicit object so that an empty list gives {} and not null. Names keep their
// order in the list; if two have the same shown name, the later value replaces the earlier one.
json labelsJson(const std::vector<tagStoreEntry>& labels)
{
    json object = json::object();
    for (const tagStoreEntry& label : labels)
        object[displayText(label.strName)] = displayText(label.strValue);
    return object;
}

// A run as history shows it; `point` counts from 1, as the text does.
json runJson(const tagRunPoint& point, size_t index, const tagHistoryQuery& query)
{
    // Keys stay present when a run lacks the detail: an empty hash, experiment or arm and a block
    // of 0 become null, so readers can rely on the same set of keys.
    json run = {{"point", index + 1},
                {"run_id", point.nId},
                {"time", isoTime(point.fStartedAt)},
                {"time_from", *point.pTimeSource},
                {"source", displayText(point.strSource)},
                {"labels", labelsJson(*point.pLabels)},
                {"velkor_hash", point.pVelkorHash->empty() ? json(nullptr) : json(*point.pVelkorHash)},
                {"experiment", point.pExperiment->empty() ? json(nullptr) : json(displayText(*point.pExperiment))},
                {"arm", point.pArm->empty() ? json(nullptr) : json(displayText(*point.pArm))},
                {"block", point.nBlock ? json(point.nBlock) : json(nullptr)},
                {"value", point.fValue}};
    // Present only when the query orders by a named value; otherwise the time above already tells
    // the order.
    if (!query.strBy.empty())
        run["order"] = displayText(*point.pOrder);
    run["versions"] = labelsJson(*point.pVersions);
    return run;
}

// NotJudged leaves the switch for the final return, which also answers for a value outside the
// enum.
const char* gateStateName(EGateState state)
{
    switch (state)
    {
    case EGateState::Passed: return "passed";
    case EGateState::Failed: return "failed";
    case EGateState::NotJudged: break;
    }
    return "not_judged";
}

// The gate's verdict on a series; null without a gate. Points count from 1.
json gateJson(const tagHistoryResult& history, const tagHistorySeries& series)
{
    if (history.stQuery.eGate == EGate::None)
        return nullptr;
    const tagGateVerdict& gate = series.stGate;
    json verdict = {{"state", gateStateName(gate.eState)},
                    {"gated", series.bGated},
                    {"runs_to_judge", gate.nRunsToJudge},
                    {"accepted", gate.bAccepted},
                    {"text", seriesGateText(series, history)}};
    // The measured members exist only after a check took place; without one the keys are absent,
    // not null. The level's end is stored as one past its last run, which equals the 1-based
    // number of that run: runs 10 up to but not including 40 are points 11 to 40.
    if (gate.checked())
    {
        verdict["newest_first_point"] = gate.nWindowFirst + 1;
        verdict["newest_median"] = gate.fWindowMedian;
        verdict["level_first_point"] = gate.nBaselineFirst + 1;
        verdict["level_last_point"] = gate.nBaselineLast;
        verdict["level_runs"] = gate.nBaselineRuns;
        verdict["level_median"] = gate.fBaselineMedian;
        verdict["ratio"] = gate.fWindowMedian / gate.fBaselineMedian;
        verdict["p_value"] = gate.fPValue;
    }
    // Unlike the measured members this key is always written, with null for a state other than
    // Failed, since nFailingSince is used only for a failure.
    verdict["failing_since_point"] = gate.eState == EGateState::Failed ? json(gate.nFailingSince + 1) : json(nullptr);
    return verdict;
}

// A series' members before its points, and after them.
json seriesHead(const tagHistorySeries& series)
{
    return {{"name", seriesName(series)},
            {"configuration", displayText(*series.pConfiguration)},
            {"labels", labelsJson(*series.pLabels)},
            {"system", systemJson(series.vSystem)}};
}

// A change's nPosition is the index from 0 of the first run after it, so it must be at least 1 for
// a run to stand before it. With nPosition 60, the change is at point 61, last_run_before is point
// 60 and first_run_after is point 61.
json seriesTail(const tagHistoryResult& history, const tagHistorySeries& series)
{
    const tagHistoryQuery& query = history.stQuery;
    json changes = json::array();
    for (const tagChangePoint& change : series.vChanges)
        changes.push_back({{"point", change.nPosition + 1},
                           {"runs_before", change.nBefore},
                           {"runs_after", change.nAfter},
                           {"median_before", change.fBeforeMedian},
                           {"median_after", change.fAfterMedian},
                           {"ratio", change.fRatio},
                           {"ratio_low", change.fRatioLow},
                           {"ratio_high", change.fRatioHigh},
                           {"p_value", change.fPValue},
                           {"verdict", changeText(change, history.eBetter)},
                           {"last_run_before", runJson(series.point(change.nPosition - 1), change.nPosition - 1, query)},
                           {"first_run_after", runJson(series.point(change.nPosition), change.nPosition, query)}});
    json segments = json::array();
    // nLast is one past the segment's end, so it needs no + 1: indices 0 to 59 are held as 0 and
    // 60 and written as points 1 to 60.
    for (const tagHistorySegment& segment : series.vSegments)
        segments.push_back({{"first_point", segment.nFirst + 1},
                            {"last_point", segment.nLast},
                            {"median", segment.fMedian},
                            {"p10", segment.fLow},
                            {"p90", segment.fHigh}});
    return {{"changes", changes}, {"segments", segments}, {"gate", gateJson(history, series)}};
}

// The lines of dump(2) from the second on, moved right by `depth` levels: a
// value as it stands inside an object or array that deep.
std::string indented(const json& value, int depth)
{
    const std::string text = dumpJson(value, 2), margin(size_t(2 * depth), ' ');
    std::string moved;
    size_t start = 0;
    // Copies up to and including each line break, then adds the margin for the next line. JSON
    // escapes line breaks inside strings, so those found here are layout only. The rest after the
    // last break is appended below; a plain number or string has no break and comes back
    // unchanged.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        moved.append(text, start, end + 1 - start).append(margin);
    return moved.append(text, start, std::string::npos);
}

// An object's members on their lines at `depth`, each but the last with its
// comma; the last with one too when `more` follow.
void writeMembers(std::ostream& out, const json& object, int depth, bool more)
{
    const std::string margin(size_t(2 * depth), ' ');
    size_t left = object.size();
    // The count drops before it is tested, so it tells how many members are still to come. Three
    // members with more unset leave 2, 1 and 0: two commas, then a bare line end. An empty object
    // writes nothing.
    for (const auto& [key, value] : object.items())
        out << margin << dumpJson(key, 2) << ": " << indented(value, depth) << (--left || more ? ",\n" : "\n");
}

// The head asks for a trailing comma because the points follow it, while the tail closes the
// object and does not. The closing brace has no line end, since the caller decides whether a comma
// comes next.
void writeSeries(std::ostream& out, const tagHistoryResult& history, const tagHistorySeries& series)
{
    out << "    {\n";
    writeMembers(out, seriesHead(series), 3, true);
    out << "      \"points\": [\n";
    // A point is turned into JSON, written and dropped before the next is built, which keeps
    // memory use independent of the number of runs.
    for (size_t i = 0; i < series.vPoints.size(); ++i)
        out << "        " << indented(runJson(series.point(i), i, history.stQuery), 4)
            << (i + 1 < series.vPoints.size() ? ",\n" : "\n");
    out << "      ],\n";
    writeMembers(out, seriesTail(history, series), 3, false);
    out << "    }";
}

// Gives a null pointer for no gate. The caller has to test for it and write a JSON null, because a
// json string cannot be made from a null pointer.
const char* gateName(EGate gate)
{
    switch (gate)
    {
    case EGate::Slower: return "slower";
    case EGate::Any: return "any";
    case EGate::None: break;
    }
    return nullptr;
}
}

void writeHistoryJson(std::ostream& out, const tagHistoryResult& history)
{
    const tagHistoryQuery& query = history.stQuery;
    // Holds just the members before the series; the series never enter it.
    json document = jsonHeader("velkor-store", g_nHistorySchemaVersion);
    document["figure"] = query.strFigure;
    document["higher_is_better"] = history.eBetter == EBetter::Higher;
    document["better"] = history.eBetter == EBetter::Higher  ? "higher"
                         : history.eBetter == EBetter::Lower ? "lower"
                                                             : "neither";
    document["ordered_by"] = query.strBy.empty() ? json("time") : json(displayText(query.strBy));
    json where = json::object();
    for (const tagStoreEntry& entry : query.vWhere)
        where[displayText(entry.strName)] = displayText(entry.strValue);
    document["where"] = where;
    document["rules"] = {{"min_change", query.stRules.fMinChange},
                         {"min_points", query.stRules.nMinPoints},
                         {"max_p_value", query.stRules.fMaxPValue}};
    const tagGateRules& gate = query.stGateRules;
    // Two numbers in braces become an array, so newest_runs reads as [least, most]; nested braces
    // make an object only where each entry is a pair starting with a string.
    document["gate_rules"] = {{"newest_runs", {gate.nLeastNewest, gate.nMostNewest}},
                              {"level_runs", gate.nLevel},
                              {"least_level_runs", gate.nLeastLevel},
                              {"min_change", gate.fMinChange},
                              {"max_p_value", gate.fMaxPValue},
                              {"outlier_prior", gate.fOutlierPrior}};
    const tagRunPoints& read = history.stPoints;
    document["left_out"] = {{"interrupted", read.nInterrupted},
                            {"not_matching", read.nUnmatched},
                            {"without_figure", read.nWithoutFigure},
                            {"values_without_run", read.nOrphanFigures}};
    document["fail_on"] = gateName(query.eGate) ? json(gateName(query.eGate)) : json(nullptr);
    document["fails_gate"] = history.failsGate();
    document["not_judged"] = history.notJudged();
    out << "{\n";
    // Passes true because a series member follows in both cases below, even if its array is empty.
    writeMembers(out, document, 1, true);
    // Without series the array is closed on the same line and the document ends here.
    if (history.vSeries.empty())
    {
        out << "  \"series\": []\n}\n";
        return;
    }
    out << "  \"series\": [\n";
    for (size_t i = 0; i < history.vSeries.size(); ++i)
    {
        writeSeries(out, history, history.vSeries[i]);
        out << (i + 1 < history.vSeries.size() ? ",\n" : "\n");
    }
    out << "  ]\n}\n";
}

} // namespace velkor
