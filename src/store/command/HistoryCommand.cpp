// velkor-store history: the stored runs as series, their changes, and a gate.
#include "store/command/StoreCommand.h"

#include "command/UsageError.h"
#include "command/OptionValues.h"
#include "command/OutputFiles.h"
#include "report/results/RunFigures.h"
#include "report/output/SetText.h"
#include "report/reading/DisplayText.h"
#include "report/results/SetResult.h"
#include "store/output/HistoryJson.h"
#include "store/output/HistoryJUnit.h"
#include "store/output/HistoryPage.h"
#include "store/output/HistoryText.h"
#include "store/database/Location.h"

#include <iostream>

namespace velkor
{

namespace
{
// Matches the word exactly, so "Slower" is refused as well. An option not given means no gate,
// which the checks for --require-newest and --junit rely on.
EGate gateOf(const std::string& text)
{
    if (text.empty())
        return EGate::None;
    if (text == "slower")
        return EGate::Slower;
    if (text == "any")
        return EGate::Any;
    throw CUsageError("--fail-on " + displayText(text) + ": give slower or any");
}

// Turns the command line into a query without touching the store, so a mistake here is reported
// before the store is opened. The name to print goes out through figureName.
tagHistoryQuery queryOf(const tagHistoryLine& line, std::string& figureName)
{
    tagHistoryQuery query;
    figureName = line.strMetric;
    query.strFigure = line.strMetric;
    // A known metric key is replaced by the key its figure is stored under, and gets a readable
    // name. Any other text stays as given and is taken as the path of a number in the run JSON;
    // whether a run has it shows only once the store is read.
    for (const tagMetricId& metric : experimentMetrics())
        if (metricKey(metric) == line.strMetric)
        {
            query.strFigure = figureKey(metric);
            figureName = metricName(metric);
        }
    query.vWhere = entriesOf("--where", line.vWhere);
    query.strBy = line.strBy;
    if (!line.strOrder.empty() && line.strOrder != "stored" && line.strOrder != "started")
        throw CUsageError("--order " + displayText(line.strOrder) + ": give stored or started");
    query.bByStartTime = line.strOrder == "started";
    query.vSeriesBy = line.vSeriesBy;
    // Given in percent and kept as a fraction: 5 becomes 0.05. Without the option the rules keep
    // their own default, as they do for --min-points.
    if (!line.strMinChange.empty())
        query.stRules.fMinChange =
            parseNonNegative("--min-change", line.strMinChange, "give a percentage, 0 or more") / 100;
    if (!line.strMinPoints.empty())
        query.stRules.nMinPoints = size_t(parseWholeNumber("--min-points", line.strMinPoints, 2));
    if (!line.strLast.empty())
        query.nShownPoints = size_t(parseWholeNumber("--last", line.strLast, 1));
    query.eGate = gateOf(line.strFailOn);
    if (!line.strRequireNewest.empty())
    {
        if (query.eGate == EGate::None)
            throw CUsageError("--require-newest: it names the runs a gate judges; give it with --fail-on");
        query.stRequireNewest = entryOf("--require-newest", line.strRequireNewest);
    }
    // Has to follow both the metric lookup and gateOf, since it asks about the stored key and the
    // gate chosen. A figure with no better direction can still be gated with "any".
    if (query.eGate == EGate::Slower && figureBetter(query.strFigure) == EBetter::Neither)
        throw CUsageError("--fail-on slower: " + displayText(line.strMetric) +
                          " is no rate or time, so neither way is slower; give --fail-on any");
    return query;
}
}

// Checks the options, reads the points, builds the series, writes the text and the files asked
// for, and only then turns the gate's outcome into an exit status, so a failed gate still leaves
// its full report.
int runHistory(const tagHistoryLine& line)
{
    const std::string location = storeLocation(line.stStore);
    std::string figureName;
    tagHistoryQuery query = queryOf(line, figureName);
    if (!line.strJUnit.empty() && query.eGate == EGate::None)
        throw CUsageError("--junit: it reports the gate's verdict; give it with --fail-on");
    checkOutputs({{"--json", line.strJson}, {"--html", line.strHtml}, {"--junit", line.strJUnit}}, {});
    COutputFile json(line.strJson), html(line.strHtml), junit(line.strJUnit);
    CStore store(location, EAccess::Read, waitSeconds(line.stStore));
    if (store.empty())
        throw CStoreError("store " + locationText(location) + " holds no runs yet");
    // Abbreviated commits can only be completed from the store's own values, so this waits until
    // the store is open and comes before the points are selected.
    query.vWhere = wholeCommits(store, "--where", query.vWhere);
    if (query.stRequireNewest)
        query.stRequireNewest = wholeCommits(store, "--require-newest", {*query.stRequireNewest})[0];
    query.stUnderTest = store.underTest();
    tagHistoryResult history =
        historyOf(store.points({query.strFigure, {query.vWhere, std::nullopt, false}, query.strBy,
                                query.bByStartTime, query.vSeriesBy}),
                  query);
    // No series can mean two things. If no stored run has the figure at all, the metric was
    // probably mistyped and this is a usage error; if some run has it, the selection matched
    // nothing and the next branch answers.
    if (history.vSeries.empty() && !store.hasFigure(query.strFigure))
    {
        json.close();
        html.close();
        junit.close();
        throw CUsageError("--metric " + displayText(line.strMetric) + ": no stored run has this figure; give one of " +
                          metricKeys(experimentMetrics()) + ", or a number of the run JSON by its path (phases.tot.mean)");
    }
    if (history.vSeries.empty())
    {
        // A gate that can never fail must not pass: no run to judge is its
        // own status; the outputs of the last history stay as they were.
        std::cerr << "velkor-store: no stored run matches: " << unmatchedText(store, "--where", query.vWhere) << "\n";
        return kStatusNoMatch;
    }
    // The system of a series is read from the run of its first point, so a series must hold at
    // least one point here.
    for (tagHistorySeries& series : history.vSeries)
        series.vSystem = store.system(series.point(0).nId);
    // Each output written as it is made: a store of many runs is never held
    // whole as text.
    const bool outputToStandardOutput = line.strJson == "-" || line.strHtml == "-" || line.strJUnit == "-";
    writeHistory(outputToStandardOutput ? std::cerr : std::cout, history, figureName);
    if (json.file())
        writeHistoryJson(json.stream(), history);
    if (html.file())
        writeHistoryPage(html.stream(), history, figureName);
    if (junit.file())
        writeHistoryJUnit(junit.stream(), history, figureName);
    // The single & closes all three files even if the first fails. A file that could not be
    // written outranks every outcome of the gate, as its reader would otherwise trust an
    // incomplete report.
    if (!(json.close() & html.close() & junit.close()))
        return kStatusUnusable;
    // The order sets which status wins: a failed series counts before a gate that judged none, and
    // that before series too short to judge. With one series failing and another too short, the
    // status is kStatusFailed.
    if (history.failsGate())
        return kStatusFailed;
    if (history.noneGated())
        return kStatusNoMatch;
    return history.notJudged() ? kStatusNotJudged : 0;
}

} // namespace velkor
