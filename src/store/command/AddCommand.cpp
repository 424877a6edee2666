// velkor-store add and label: runs into the store, and labels onto stored runs.
#include "store/command/StoreCommand.h"

#include "command/OptionValues.h"
#include "command/ProgressLine.h"
#include "command/UsageError.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"
#include "report/reading/ExperimentManifest.h"
#include "report/reading/RunFiles.h"
#include "store/database/Location.h"
#include "store/output/HistoryText.h"
#include "store/records/RunRecord.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

namespace velkor
{

namespace
{
// The runs a path holds, each with what the store is told of it: an
// experiment's from its manifest; a folder's, those cut short included;
// a log with its trace.
std::vector<std::pair<tagRunFiles, tagRunOrigin>> runsIn(const std::string& path, const tagRunOrigin& common,
                                                         std::optional<EArm> arm)
{
    std::vector<std::pair<tagRunFiles, tagRunOrigin>> runs;
    if (isDirectory(path) && isExperimentFolder(path))
    {
        std::string error;
        const std::optional<tagExperimentManifest> manifest = readManifest(path, error);
        if (!manifest)
            throw std::runtime_error(error);
        for (const tagManifestRun& run : manifest->vRuns)
            if (!arm || run.eArm == *arm)
                runs.push_back({runFilesOf(run), originOf(*manifest, run, common, !arm)});
        return runs;
    }
    if (arm)
        throw std::runtime_error(path + ": not an experiment's folder, and --arm takes the runs of experiments only");
    for (const tagRunFiles& files :
         isDirectory(path) ? runsOf({path}, true) : std::vector<tagRunFiles>{runOfFile(path)})
        runs.push_back({files, common});
    return runs;
}

// Every run of the paths, each handed to `use`; false when a path could not be read.
template <typename Use>
bool forEachRun(const std::vector<std::string>& paths, const tagRunOrigin& common, std::optional<EArm> arm, Use use)
{
    bool ok = true;
    for (const std::string& path : paths)
    {
        std::vector<std::pair<tagRunFiles, tagRunOrigin>> runs;
        try
        {
            runs = runsIn(path, common, arm);
        }
        catch (const std::runtime_error& error)
        {
            std::cerr << "velkor-store: " << displayText(error.what()) << "\n";
            ok = false;
        }
        for (const auto& [files, origin] : runs)
            ok = use(files, origin) && ok;
    }
    return ok;
}

// The arm --arm names; empty when it is not given.
std::optional<EArm> armOption(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    for (int arm = 0; arm < kArmCount; ++arm)
        if (name == g_strArmNames[arm])
            return EArm(arm);
    throw CUsageError("--arm " + displayText(name) + ": give " + g_strArmNames[0] + " or " + g_strArmNames[1]);
}

struct tagAddCounts
{
    size_t nAdded = 0, nCompleted = 0, nCompletedByLogs = 0, nStored = 0, nRefused = 0;
    // Runs whose start lies far from the time they were stored, and the farthest.
    size_t nFarInTime = 0;
    double fFarthestStart = 0;
    // The lines of runs added whole, as they were: one is said, many are
    // counted in the add's last line (an experiment adds tens).
    std::vector<std::string> vAddedLines;
    U64 nAddedFrames = 0;
};

// A run that started long before the runs stored already, or later than
// now: a clock that was reset or set wrong, or old runs stored late. History
// orders runs as they were stored, which then differs from their own times.
void noteStartTime(double startedAt, std::optional<double> latestStored, tagAddCounts& counts)
{
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double kAheadSeconds = 3600, kBehindSeconds = 86400;
    const bool ahead = startedAt > now + kAheadSeconds;
    const bool behind = latestStored && startedAt < *latestStored - kBehindSeconds;
    if (!ahead && !behind)
        return;
    if (!counts.nFarInTime++ || std::fabs(startedAt - now) > std::fabs(counts.fFarthestStart - now))
        counts.fFarthestStart = startedAt;
}

void printStartTimeNote(const tagAddCounts& counts)
{
    if (counts.nFarInTime)
        std::cout << "note: " << plural(counts.nFarInTime, "run") << " started long before the runs stored or after now (as far as "
                  << isoTime(counts.fFarthestStart) << "): a clock set wrong, or runs stored late; history orders "
                  << "runs as they were stored, --order started by their own start times\n";
}

// Adds one run; false when it could not be read or must not be stored. A
// store that fails throws.
bool addRun(CStore& store, const tagRunFiles& files, tagRunOrigin origin, std::optional<double> latestStored,
            tagAddCounts& counts, std::map<std::string, std::string>& executableHashes)
{
    std::optional<tagStoreRun> run;
    try
    {
        origin.strVelkorHash = executableHashOf(origin.strExecutable, executableHashes);
        // Read twice: hashed for its identity, then read for its frames.
        const auto progress = readProgress("velkor-store: reading " + displayText(sourceName(files)),
                                           {files.strLog, files.strTrace}, 2);
        run = storeRunOf(files, origin);
    }
    catch (const std::runtime_error& error)
    {
        std::cerr << "velkor-store: " << displayText(error.what()) << "\n";
    }
    if (!run)
    {
        ++counts.nRefused;
        return false;
    }
    // A run without frames measured nothing: a velkor stopped before its
    // first frame. Cut short, that is no fault of the run's.
    if (!run->nFrames)
    {
        ++counts.nRefused;
        std::cout << "not stored: " << displayText(sourceName(files)) << ": it holds no frame\n";
        return run->bInterrupted;
    }
    if (run->bTraceWithoutFrames)
        std::cout << "warning: " << displayText(sourceName(files)) << ": the trace holds no frame: the run's figures "
                  << "are its log's whole milliseconds\n";
    const EStored stored = store.add(*run);
    if (stored == EStored::Added)
        noteStartTime(run->fStartedAt, latestStored, counts);
    ++(stored == EStored::Added            ? counts.nAdded
       : stored == EStored::Completed      ? counts.nCompleted
       : stored == EStored::CompletedByLog ? counts.nCompletedByLogs
                                           : counts.nStored);
    std::ostringstream line;
    line << (stored == EStored::Added            ? "added: "
             : stored == EStored::Completed      ? "completed by its trace: "
             : stored == EStored::CompletedByLog ? "completed by its log: "
                                                 : "already stored: ")
         << displayText(sourceName(files)) << " (" << plural(run->nFrames, "frame")
         << (run->bInterrupted ? ", interrupted" : "") << ")";
    if (stored != EStored::Added && !origin.vLabels.empty())
        line << "; its labels stay as stored: velkor-store label changes them";
    if (stored == EStored::Added && !run->bInterrupted)
    {
        counts.vAddedLines.push_back(line.str());
        counts.nAddedFrames += run->nFrames;
    }
    else
        std::cout << line.str() << "\n";
    return true;
}
}

int runAdd(const tagAddLine& line)
{
    const std::string location = storeLocation(line.stStore);
    tagRunOrigin common;
    std::vector<std::string> underTest;
    common.vLabels = labelsOf(line.vLabels, line.vUnderTest, underTest);
    common.strExecutable = line.strExecutable;
    common.bInterrupted = line.bInterrupted;
    common.stWarmUp = warmUpOption(line.strSkip, line.strSkipSeconds);
    const std::optional<EArm> arm = armOption(line.strArm);
    if (line.vPaths.empty())
        throw CUsageError("add: name the logs, run folders or experiment folders to add");
    CStore store(location, EAccess::Write, waitSeconds(line.stStore));
    store.addUnderTest(underTest);
    int status = 0;
    tagAddCounts counts;
    std::map<std::string, std::string> executableHashes;
    try
    {
        const std::optional<double> latestStored = store.latestStart();
        if (!forEachRun(line.vPaths, common, arm, [&](const tagRunFiles& files, const tagRunOrigin& origin) {
                return addRun(store, files, origin, latestStored, counts, executableHashes);
            }))
            status = kStatusFailed;
    }
    catch (const CStoreError& error)
    {
        std::cerr << "velkor-store: " << error.what() << "; the runs added before are kept\n";
        status = kStatusUnusable;
    }
    printStartTimeNote(counts);
    if (counts.vAddedLines.size() == 1)
        std::cout << counts.vAddedLines[0] << "\n";
    std::cout << "store " << locationText(location) << ": " << counts.nAdded << " added";
    if (counts.vAddedLines.size() > 1)
        std::cout << " (" << plural(counts.nAddedFrames, "frame") << ")";
    std::cout << ", ";
    if (counts.nCompleted)
        std::cout << counts.nCompleted << " completed by their traces, ";
    if (counts.nCompletedByLogs)
        std::cout << counts.nCompletedByLogs << " completed by their logs, ";
    std::cout << counts.nStored << " already stored";
    if (counts.nRefused)
        std::cout << ", " << counts.nRefused << " not stored";
    std::cout << "\n";
    return status;
}

int runLabel(const tagLabelLine& line)
{
    const std::string location = storeLocation(line.stStore);
    std::vector<std::string> underTest;
    const std::vector<tagStoreEntry> labels = labelsOf(line.vLabels, line.vUnderTest, underTest);
    if (labels.empty())
        throw CUsageError("label: give the labels with --label NAME=VALUE or --under-test NAME=VALUE");
    if (line.vPaths.empty())
        throw CUsageError("label: name the stored runs' logs, run folders or experiment folders");
    std::vector<std::string> texts;
    for (const tagStoreEntry& label : labels)
        texts.push_back(displayText(label.strName) + "=" + displayText(label.strValue));
    CStore store(location, EAccess::Write, waitSeconds(line.stStore));
    store.addUnderTest(underTest);
    size_t labelled = 0;
    bool ok = false;
    try
    {
        ok = forEachRun(line.vPaths, {}, std::nullopt, [&](const tagRunFiles& files, const tagRunOrigin&) {
            const std::optional<int64_t> id = store.idOf(runIdentity(files));
            if (!id)
            {
                std::cerr << "velkor-store: not stored: " << displayText(sourceName(files))
                          << ": velkor-store add stores it\n";
                return false;
            }
            store.label(*id, labels);
            ++labelled;
            std::cout << "labelled: " << displayText(sourceName(files)) << " (" << joined(texts) << ")\n";
            return true;
        });
    }
    catch (const std::runtime_error& error)
    {
        std::cerr << "velkor-store: " << displayText(error.what()) << "; the runs labelled before keep their labels\n";
        ok = false;
    }
    std::cout << "store " << locationText(location) << ": " << plural(labelled, "run") << " labelled\n";
    return ok ? 0 : 1;
}

} // namespace velkor
