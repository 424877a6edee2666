/*
 * Turns a finished history query into one JSON document: the figure and its sense, the query's
 * order and conditions, the rules for a change, the counts of runs left out, then the series.
 * historyJson builds the outer object and calls seriesJson for each series, which uses runJson and
 * labelsJson for the runs it mentions. Keys stay in the order they are added, because ordered_json
 * does not sort them. Labels and sources pass through displayText before they enter the document.
 */
#include "report/output/HistoryJson.h"

#include "report/output/HistoryText.h"
#include "report/output/Json.h"
#include "report/reading/DisplayText.h"

namespace
{
using json = nlohmann::ordered_json;

json labelsJson(const std::vector<tagStoreEntry>& labels)
{
    // An explicit object makes a run without labels {} instead of null. Labels whose display texts
    // are equal share one key, and the later value replaces the earlier.
    json object = json::object();
    for (const tagStoreEntry& label : labels)
        object[displayText(label.strName)] = displayText(label.strValue);
    return object;
}

json runJson(const tagStoreRun& run)
{
    // An empty hash, experiment or arm and a block of 0 become null, so a reader finds the same
    // keys for every run. Both branches are wrapped in json because the conditional operator needs
    // one type.
    return {{"run_id", run.nId},
            {"time", isoTime(run.fStartedAt)},
            {"time_from", run.strTimeSource},
            {"source", displayText(run.strSource)},
            {"labels", labelsJson(run.vLabels)},
            {"velkor_hash", run.strVelkorHash.empty() ? json(nullptr) : json(run.strVelkorHash)},
            {"experiment", run.strExperiment.empty() ? json(nullptr) : json(run.strExperiment)},
            {"arm", run.strArm.empty() ? json(nullptr) : json(run.strArm)},
            {"block", run.nBlock ? json(run.nBlock) : json(nullptr)}};
}

json seriesJson(const tagHistoryResult& history, const tagHistorySeries& series)
{
    const bool higher = figureHigherIsBetter(history.stQuery.strFigure);
    json points = json::array();
    for (const tagHistoryPoint& point : series.vPoints)
    {
        // The run's fields open the object and the point's are appended to it. The order key
        // exists only when the query orders by a label.
        json entry = runJson(*point.pRun);
        entry["value"] = point.fValue;
        if (!history.stQuery.strBy.empty())
            entry["order"] = displayText(point.strOrder);
        entry["system"] = systemJson(point.pRun->vSystem);
        points.push_back(entry);
    }
    // nPosition is the zero-based index of the first point after the change, so it must be at
    // least 1 and less than the number of points. For 3, vPoints[2] is last_run_before and
    // vPoints[3] is first_run_after; the text report calls the same place point 4.
    json changes = json::array();
    for (const tagChangePoint& change : series.vChanges)
        changes.push_back({{"position", change.nPosition},
                           {"runs_before", change.nBefore},
                           {"runs_after", change.nAfter},
                           {"median_before", change.fBeforeMedian},
                           {"median_after", change.fAfterMedian},
                           {"ratio", change.fRatio},
                           {"ratio_low", change.fRatioLow},
                           {"ratio_high", change.fRatioHigh},
                           {"p_value", change.fPValue},
                           {"verdict", changeText(change, higher)},
                           {"last_run_before", runJson(*series.vPoints[change.nPosition - 1].pRun)},
                           {"first_run_after", runJson(*series.vPoints[change.nPosition].pRun)}});
    json segments = json::array();
    for (const tagHistorySegment& segment : series.vSegments)
        segments.push_back({{"first", segment.nFirst},
                            {"end", segment.nLast},
                            {"median", segment.fMedian},
                            {"p10", segment.fLow},
                            {"p90", segment.fHigh}});
    return {{"name", seriesName(series)},
            {"configuration", series.strConfiguration},
            {"labels", labelsJson(series.vLabels)},
            {"points", points},
            {"changes", changes},
            {"segments", segments}};
}
}

nlohmann::ordered_json historyJson(const tagHistoryResult& history)
{
    const tagHistoryQuery& query = history.stQuery;
    json document = jsonHeader();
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
    document["left_out"] = {{"interrupted", history.nInterrupted},
                            {"not_matching", history.nUnmatched},
                            {"without_figure", history.nWithoutFigure}};
    json series = json::array();
    for (const tagHistorySeries& one : history.vSeries)
        series.push_back(seriesJson(history, one));
    document["series"] = series;
    return document;
}
