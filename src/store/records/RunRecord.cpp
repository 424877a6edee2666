/*
 * Builds the store's record of a run from its log, its trace and what the caller knows about its
 * origin. storeRunOf hashes the files for the run's identity, reads them once through CRunAnalysis
 * while packing the frames, then fills in system block, time, figures and problems. For a run of
 * an experiment, originOf prepares the origin that storeRunOf takes. storedWarmUp goes the other
 * way and recovers the warm-up from the figures of a stored run.
 */
#include "store/records/RunRecord.h"

#include "report/results/RunFigures.h"
#include "report/results/RunRead.h"
#include "store/database/ContentHash.h"
#include "store/database/FramePacking.h"
#include "report/reading/DisplayText.h"

#include <ctime>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>

namespace velkor
{

namespace
{
std::optional<double> parseRunStart(const std::string& text)
{
    tm utc = {};
    const char* end = strptime(text.c_str(), g_strRunStartFormat, &utc);
    // strptime returns null on a mismatch and otherwise the first unread character, so text left
    // over after a valid time is refused as well.
    if (!end || *end)
        return std::nullopt;
    // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
    return double(timegm(&utc));
}

// The run's time: its run.start, else its log's (or trace's) modification time.
void timeOf(const tagRunFiles& files, const std::vector<tagSystemValue>& system, tagStoreRun& run)
{
    // A run.start that does not parse is treated like a missing one and falls through to the
    // file's time. strTimeSource records which of the two was used.
    if (const std::string* start = systemValue(system, kSystemRunStart))
        if (const std::optional<double> seconds = parseRunStart(*start))
        {
            run.fStartedAt = *seconds;
            run.strTimeSource = g_strTimeFromRunStart;
            return;
        }
    struct stat status = {};
    stat((files.strLog.empty() ? files.strTrace : files.strLog).c_str(), &status);
    run.fStartedAt = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
    run.strTimeSource = g_strTimeFromFile;
}
}

std::string executableHashOf(const std::string& path, std::map<std::string, std::string>& known)
{
    if (path.empty())
        return "";
    const auto found = known.find(path);
    if (found != known.end())
        return found->second;
    // Cached by path for as long as the caller keeps the map, so a file replaced in between keeps
    // its first hash. The hash is computed before the entry is made, and a throw leaves no empty
    // entry behind.
    return known[path] = contentHash({{"executable", path}});
}

tagStoreRun runIdentity(const tagRunFiles& files)
{
    // noTrace stands for an absent trace, so strLogAloneHash equals the strContentHash the same
    // log gets when it comes without one.
    const tagHashedFile log = {"log", files.strLog}, trace = {"trace", files.strTrace}, noTrace = {"trace", {}};
    tagStoreRun run;
    run.strContentHash = contentHash({log, trace});
    run.strLogAloneHash = contentHash({log, noTrace});
    // The key rests on the log where there is one, so adding a trace later does not change it; a
    // run with only a trace is keyed by that.
    run.strRunKey = contentHash({files.strLog.empty() ? trace : log});
    if (!files.strTrace.empty())
        run.strTraceHash = contentHash({trace});
    return run;
}

std::optional<tagStoreRun> storeRunOf(const tagRunFiles& files, const tagRunOrigin& origin)
{
    tagStoreRun run = runIdentity(files);
    CFramePacker packer;
    // The callback holds a reference to packer, which must therefore outlive the analysis.
    CRunAnalysis analysis(origin.stWarmUp.value_or(defaultWarmUp()), nullptr, [&](const tagFrame& frame) { packer.add(frame); });
    // The files are read here, so result(), contents() and the packer's bytes are taken only after
    // it.
    if (const std::optional<std::string> failure = readFailure(analysis, files))
    {
        std::cerr << "velkor-store: " << *failure << "\n";
        return std::nullopt;
    }
    const tagRunResult result = analysis.result(sourceName(files));
    const tagRunContents& contents = analysis.contents();
    // The block makes the run's series: one that lost an entry would put the
    // run in another's.
    if (!contents.vOverLongSystem.empty())
        throw std::runtime_error(displayText(sourceName(files)) + ": its " + contents.vOverLongSystem[0] +
                                 " line is longer than " + std::to_string(CLineReader::kMaxLineBytes) +
                                 " bytes, so its system block cannot be read whole: not stored");
    run.vSystem = contents.vSystem;
    // Needs vSystem filled in first, as does timeOf after it.
    run.strConfiguration = configurationOf(run.vSystem);
    timeOf(files, run.vSystem, run);
    run.strVelkorHash = origin.strVelkorHash;
    run.strExperiment = origin.strExperiment;
    run.strArm = origin.strArm;
    run.nBlock = origin.nBlock;
    // One sign is enough: the caller's word, a mark on either file, or a log or trace that ends
    // too early.
    run.bInterrupted = origin.bInterrupted || markedInterrupted(files.strLog) || markedInterrupted(files.strTrace) ||
                       contents.logCutShort() || contents.traceCutShort();
    run.strSource = files.strLog.empty() ? files.strTrace : files.strLog;
    run.nFrames = packer.frames();
    run.nUnitUs = contents.unitUs();
    run.bTraceWithoutFrames = contents.bTraceWithoutFrames;
    run.vLabels = origin.vLabels;
    for (const tagRunFigure& figure : runFigures(result))
        run.vFigures.push_back({figure.strKey, figure.fValue});
    for (const tagProblem& problem : contents.vProblems)
        run.vProblems.push_back(problem.strLine);
    run.vEnvironment = origin.vEnvironment;
    run.strFrames = packer.bytes();
    return run;
}

tagWarmUp storedWarmUp(CStore& store, int64_t id)
{
    // Stays empty until one of the two figures turns up. The first creates the value and the
    // second is written into the same one, so neither wipes the other in whichever order they
    // come.
    std::optional<tagWarmUp> warmUp;
    for (const tagStoreFigure& figure : store.figures(id, {g_strWarmUpFramesKey, g_strWarmUpSecondsKey}))
        if (figure.strName == g_strWarmUpFramesKey)
            (warmUp ? *warmUp : warmUp.emplace()).nFrames = U64(figure.fValue);
        else if (figure.strName == g_strWarmUpSecondsKey)
            (warmUp ? *warmUp : warmUp.emplace()).fSeconds = figure.fValue;
    return warmUp.value_or(defaultWarmUp());
}

// `common` is taken by value: each run adds its label and environment to its own copy, and nothing
// carries over to the next.
tagRunOrigin originOf(const tagExperimentManifest& manifest, const tagManifestRun& run, tagRunOrigin common,
                      bool armLabelled)
{
    using namespace manifest;
    // Resolving the path first gives a folder named as "." its real name. The error code keeps a
    // failure from throwing; the name is then empty.
    std::error_code error;
    common.strExperiment = std::filesystem::weakly_canonical(manifest.strFolder, error).filename().string();
    common.strArm = g_strArmNames[run.eArm];
    // The arms measure different settings of one system: each its own series.
    // One arm stored alone is one setup, told from others by its values under test.
    if (armLabelled)
        common.vLabels.push_back({g_strArmCommandLabel, manifest.strCommands[run.eArm]});
    common.nBlock = run.nBlock;
    // Read as the experiment read it, unless the user named a warm-up.
    if (manifest.nWarmUpFrames && !common.stWarmUp)
        common.stWarmUp = tagWarmUp{*manifest.nWarmUpFrames, 0};
    // A failed run is stored as interrupted too, and a flag the caller already set is kept.
    common.bInterrupted = common.bInterrupted || run.bInterrupted || run.bFailed;
    const std::string& program = manifest.strPrograms[run.eArm];
    // The caller's executable wins. A program that is not a regular file at that path, such as a
    // bare command name looked up elsewhere, leaves the field empty.
    if (common.strExecutable.empty() && !program.empty() && std::filesystem::is_regular_file(program, error))
        common.strExecutable = program;
    // Values that were not measured are left out instead of stored as 0. The first pair is spelled
    // out because it gives the list its element type.
    for (const auto& [key, value] : {std::pair{kOtherCpuMean, run.fOtherCpuMean},
                                     {kOtherCpuBusyShare, run.fOtherCpuBusyShare},
                                     {kStealMax, run.fStealMax},
                                     {kFrequencyDrop, run.fFrequencyDrop},
                                     {kTemperatureRise, run.fTemperatureRise}})
        if (value)
            common.vEnvironment.push_back({key, *value});
    return common;
}

} // namespace velkor
