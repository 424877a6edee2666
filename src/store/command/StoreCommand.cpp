/*
 * Adds recorded runs to a store and prints the history of one figure across the runs stored there.
 * Adding expands each path into runs, reads each run from its files and hands it to the store,
 * counting new and already stored ones apart; a path or run that cannot be read is reported and
 * passed over, while a failing store ends the work. The history turns options into a query, lets
 * historyOf build the series, and writes the same result as text, JSON and a page. Both find the
 * store and its waiting time through the same helpers, and open it only after their options are
 * checked.
 */
#include "store/command/StoreCommand.h"

#include "report/command/CommandErrors.h"
#include "report/command/OptionValues.h"
#include "report/command/OutputFiles.h"
#include "store/records/RunRecord.h"
#include "store/output/HistoryJson.h"
#include "store/output/HistoryPage.h"
#include "store/output/HistoryText.h"
#include "report/output/Json.h"
#include "report/output/RunJson.h"
#include "report/output/SetText.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"
#include "report/reading/ExperimentManifest.h"
#include "report/reading/RunFiles.h"
#include "report/results/SetResult.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace velkor
{

namespace
{
// How long a writer waits for another's lock before it gives up.
const double kDefaultWaitSeconds = 60;

// The option wins over the environment, and a variable set to nothing counts as not set.
std::string storeLocation(const std::string& given)
{
    if (!given.empty())
        return given;
    const char* fromEnvironment = getenv("VELKOR_STORE");
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    throw CUsageError("name the store with --store FILE (or a postgresql:// URL), or VELKOR_STORE");
}

// Applies to reading as well as writing, since both commands open the store with it.
double waitSeconds(const std::string& text)
{
    return text.empty() ? kDefaultWaitSeconds : parseSeconds("--wait", text);
}

// Splits at the first equals sign, so "flags=a=b" gives the name "flags" and the value "a=b". The
// value may be empty, the name may not.
tagStoreEntry entryOf(const char* option, const std::string& text)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw CUsageError(std::string(option) + " " + displayText(text) + ": give NAME=VALUE");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

// The runs a path holds, each with what the store is told of it.
std::vector<std::pair<tagRunFiles, tagRunOrigin>> runsIn(const std::string& path, const tagRunOrigin& common)
{
    std::vector<std::pair<tagRunFiles, tagRunOrigin>> runs;
    // An experiment folder is asked for first because it is a directory too; its manifest tells
    // each run's origin, which a plain folder of logs cannot.
    if (isDirectory(path) && isExperimentFolder(path))
    {
        std::string error;
        const std::optional<tagExperimentManifest> manifest = readManifest(path, error);
        // An unreadable manifest is thrown as a runtime error, which runStoreAdd reports for this
        // path before going on to the next.
        if (!manifest)
            throw std::runtime_error(error);
        for (const tagManifestRun& run : manifest->vRuns)
            runs.push_back({runFilesOf(run), originOf(*manifest, run, common)});
        return runs;
    }
    // A run is one run however it is named: a log comes with its trace.
    for (const tagRunFiles& files : isDirectory(path) ? runsOf({path}) : std::vector<tagRunFiles>{runOfFile(path)})
        runs.push_back({files, common});
    return runs;
}

// Adds one run; false when it could not be read. A store that fails throws.
bool addRun(CStore& store, const tagRunFiles& files, tagRunOrigin origin, size_t (&counts)[2],
            std::map<std::string, std::string>& executableHashes)
{
    // Stays empty when hashing or reading fails below, which is how the failure is told after the
    // message is printed.
    std::optional<tagStoreRun> run;
    try
    {
        origin.strVelkorHash = executableHashOf(origin.strExecutable, executableHashes);
        run = storeRunOf(files, origin);
    }
    catch (const std::runtime_error& error)
    {
        std::cerr << "velkor-report: " << error.what() << "\n";
    }
    if (!run)
        return false;
    // Outside the try on purpose: an error of the store must reach runStoreAdd and stop the whole
    // command, not pass for one unreadable run.
    const bool added = store.add(*run);
    // The first count is of runs added, the second of runs the store already had. A run already
    // stored is no failure.
    ++counts[added ? 0 : 1];
    std::cout << (added ? "added: " : "already stored: ") << displayText(sourceName(files)) << " ("
              << plural(run->nFrames, "frame") << (run->bInterrupted ? ", interrupted" : "") << ")\n";
    return true;
}
}

// Returns 0 only if every path and run could be read and stored; one failure makes it 1 even when
// the others were added.
int runStoreAdd(const tagStoreLine& line)
{
    const std::string location = storeLocation(line.strStore);
    tagRunOrigin common;
    for (const std::string& label : line.vLabels)
        common.vLabels.push_back(entryOf("--label", label));
    common.strExecutable = line.strExecutable;
    common.bInterrupted = line.bInterrupted;
    if (line.vPaths.empty())
        throw CUsageError("store add: name the logs, run folders or experiment folders to add");
    CStore store(location, EAccess::Write, waitSeconds(line.strWait));
    bool ok = true;
    size_t counts[2] = {0, 0};
    // Kept across all paths, so that runs of the same executable share what has been hashed.
    std::map<std::string, std::string> executableHashes;
    try
    {
        for (const std::string& path : line.vPaths)
        {
            std::vector<std::pair<tagRunFiles, tagRunOrigin>> runs;
            // Catches per path, inside the loop, so one bad path does not cost the others. The
            // list of runs is then still empty and the loop below does nothing.
            try
            {
                runs = runsIn(path, common);
            }
            catch (const std::runtime_error& error)
            {
                std::cerr << "velkor-report: " << error.what() << "\n";
                ok = false;
            }
            // addRun stands before the && so that it is still called after an earlier run has
            // failed.
            for (const auto& [files, origin] : runs)
                ok = addRun(store, files, origin, counts, executableHashes) && ok;
        }
    }
    catch (const CStoreError& error)
    {
        std::cerr << "velkor-report: " << error.what() << "; the runs added before are kept\n";
        ok = false;
    }
    std::cout << "store " << locationText(location) << ": " << counts[0] << " added, " << counts[1]
              << " already stored\n";
    return ok ? 0 : 1;
}

int runHistory(const tagHistoryLine& line)
{
    const std::string location = storeLocation(line.strStore);
    tagHistoryQuery query;
    std::string figureName = line.strMetric;
    query.strFigure = line.strMetric;
    // A known metric key becomes its path in the run JSON and gets a readable name; other text is
    // used as a path as it stands.
    for (const tagMetricId& metric : experimentMetrics())
        if (metricKey(metric) == line.strMetric)
        {
            query.strFigure = runJsonPath(metric);
            figureName = metricName(metric);
        }
    for (const std::string& where : line.vWhere)
        query.vWhere.push_back(entryOf("--where", where));
    query.strBy = line.strBy;
    // A percentage turned into a fraction: 2.5 is kept as 0.025.
    if (!line.strMinChange.empty())
        query.stRules.fMinChange =
            parseNonNegative("--min-change", line.strMinChange, "give a percentage, 0 or more") / 100;
    if (!line.strMinPoints.empty())
    {
        char* end = nullptr;
        const long points = strtol(line.strMinPoints.c_str(), &end, 10);
        // Text left after the number refuses "5x", the limit refuses "1" and negative numbers, and
        // a leading plus is refused by itself because strtol would accept it.
        if (*end || points < 2 || line.strMinPoints[0] == '+')
            throw CUsageError("--min-points " + displayText(line.strMinPoints) + ": give a whole number, 2 or more");
        query.stRules.nMinPoints = size_t(points);
    }
    checkOutputs({{"--json", line.strJson}, {"--html", line.strHtml}}, {});
    COutputFile json(line.strJson), html(line.strHtml);
    CStore store(location, EAccess::Read, waitSeconds(line.strWait));
    const tagHistoryResult history = historyOf(store.runs(query.strFigure), query);
    // Said only when the missing figure alone explains the empty history; if runs were also left
    // out as unmatched, the figure may not be to blame.
    if (history.vSeries.empty() && history.nWithoutFigure && !history.nUnmatched)
        std::cerr << "velkor-report: no stored run has the figure " << displayText(query.strFigure)
                  << "; figures are keys of the run JSON such as average_fps, median_ms, p99_ms or phases.tot.mean\n";
    std::ostringstream text;
    writeHistory(text, history, figureName);
    (line.strJson == "-" || line.strHtml == "-" ? std::cerr : std::cout) << text.str();
    if (json.file())
        json.write(dumpJson(historyJson(history), 2) + "\n");
    if (html.file())
    {
        std::ostringstream page;
        writeHistoryPage(page, history, figureName);
        html.write(page.str());
    }
    // The single & closes both files even if the first one fails.
    const bool written = json.close() & html.close();
    return written ? 0 : 1;
}

} // namespace velkor
