#include "store/output/HistoryJson.h"

#include "store/output/HistoryText.h"
#include "report/output/Json.h"
#include "report/reading/DisplayText.h"

namespace velkor
{

const int g_nHistorySchemaVersion = 3;

namespace
{
using json = nlohmann::ordered_json;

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
    if (!query.strBy.empty())
        run["order"] = displayText(*point.pOrder);
    run["versions"] = labelsJson(*point.pVersions);
    return run;
}

json seriesJson(const tagHistoryResult& history, const tagHistorySeries& series)
{
    const tagHistoryQuery& query = history.stQuery;
    const bool higher = figureHigherIsBetter(query.strFigure);
    json points = json::array();
    for (size_t i = 0; i < series.vPoints.size(); ++i)
        points.push_back(runJson(series.point(i), i, query));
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
                           {"verdict", changeText(change, higher)},
                           {"last_run_before", runJson(series.point(change.nPosition - 1), change.nPosition - 1, query)},
                           {"first_run_after", runJson(series.point(change.nPosition), change.nPosition, query)}});
    json segments = json::array();
    for (const tagHistorySegment& segment : series.vSegments)
        segments.push_back({{"first_point", segment.nFirst + 1},
                            {"last_point", segment.nLast},
                            {"median", segment.fMedian},
                            {"p10", segment.fLow},
                            {"p90", segment.fHigh}});
    return {{"name", seriesName(series)},
            {"configuration", displayText(*series.pConfiguration)},
            {"labels", labelsJson(*series.pLabels)},
            {"system", systemJson(series.vSystem)},
            {"points", points},
            {"changes", changes},
            {"segments", segments},
            {"fails_gate", series.bFailsGate},
            {"runs_to_judge", series.nRunsToJudge}};
}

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

nlohmann::ordered_json historyJson(const tagHistoryResult& history)
{
    const tagHistoryQuery& query = history.stQuery;
    json document = jsonHeader("velkor-store", g_nHistorySchemaVersion);
    document["figure"] = query.strFigure;
    document["higher_is_better"] = figureHigherIsBetter(query.strFigure);
    document["ordered_by"] = query.strBy.empty() ? json("time") : json(displayText(query.strBy));
    json where = json::object();
    for (const tagStoreEntry& entry : query.vWhere)
        where[displayText(entry.strName)] = displayText(entry.strValue);
    document["where"] = where;
    document["rules"] = {{"min_change", query.stRules.fMinChange},
                         {"min_points", query.stRules.nMinPoints},
                         {"max_p_value", query.stRules.fMaxPValue}};
    const tagRunPoints& read = history.stPoints;
    document["left_out"] = {{"interrupted", read.nInterrupted},
                            {"not_matching", read.nUnmatched},
                            {"without_figure", read.nWithoutFigure},
                            {"values_without_run", read.nOrphanFigures}};
    document["fail_on"] = gateName(query.eGate) ? json(gateName(query.eGate)) : json(nullptr);
    document["fails_gate"] = history.failsGate();
    document["not_judged"] = history.notJudged();
    json series = json::array();
    for (const tagHistorySeries& one : history.vSeries)
        series.push_back(seriesJson(history, one));
    document["series"] = series;
    return document;
}

} // namespace velkor
