// velkor-store accept: an intended change taken as each chosen series' level.
#include "store/command/StoreCommand.h"

#include "report/reading/DisplayText.h"
#include "store/database/Location.h"
#include "store/output/HistoryText.h"

#include <iostream>

namespace velkor
{

namespace
{
// Every complete run has it: the series of the runs, whatever history follows.
const char* const kEveryRunFigure = "frames";
}

// Takes the newest run of each series that the --where entries choose as that series' accepted
// level. Returns 0 even when every level was accepted before, and kStatusNoMatch when no series
// was found.
int runAccept(const tagAcceptLine& line)
{
    const std::string location = storeLocation(line.stStore);
    tagHistoryQuery query;
    query.strFigure = kEveryRunFigure;
    query.vWhere = entriesOf("--where", line.vWhere);
    CStore store(location, EAccess::Write, waitSeconds(line.stStore));
    // Works on the entries with the store's help, so it has to follow the opening; the lookup and
    // the no-match message both use its result.
    query.vWhere = wholeCommits(store, "--where", query.vWhere);
    query.stUnderTest = store.underTest();
    tagHistoryResult history = historyOf(store.points({query.strFigure, {query.vWhere, std::nullopt, false}, "", false, {}}), query);
    if (history.vSeries.empty())
    {
        std::cerr << "velkor-store: accept: no stored run matches: " << unmatchedText(store, "--where", query.vWhere)
                  << "\n";
        return kStatusNoMatch;
    }
    for (size_t i = 0; i < history.vSeries.size(); ++i)
    {
        tagHistorySeries& series = history.vSeries[i];
        // Read from the series' first run, and set before seriesName is given the series.
        series.vSystem = store.system(series.point(0).nId);
        // The last point sets the level, so its number is the series' size: of 12 points, the line
        // names point 12.
        const tagRunPoint& newest = *series.vPoints.back();
        const bool fresh = store.accept(newest.nId, line.strNote);
        std::cout << (fresh ? "accepted: " : "accepted already: ") << "series " << i + 1 << ": "
                  << seriesName(series) << ": its level as of " << displayText(newest.strSource) << " (point "
                  << series.vPoints.size() << ")\n";
    }
    std::cout << "store " << locationText(location) << ": " << history.vSeries.size()
              << " series; the gate measures their later runs against the level accepted\n";
    return 0;
}

} // namespace velkor
