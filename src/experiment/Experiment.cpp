/*
 * Runs an experiment of two arms in blocks, each block running both arms in a drawn order, and
 * records it in a manifest. For each run, runArm calls the runner, readFigures judges the log and
 * trace, and the result joins m_vRuns, from which the progress, the estimates and the manifest are
 * made. The manifest is rewritten whole after every run, so the folder describes what has been
 * done so far. Once it cannot be written as usual, m_bManifestLost ends the loops and bars further
 * writing. finish turns the way the experiment ended into the exit status.
 */
#include "experiment/Experiment.h"

#include "command/ProgressLine.h"
#include "format/FailureLines.h"
#include "format/SystemBlock.h"
#include "format/Variables.h"
#include "host/HostDescription.h"
#include "process/Servers.h"
#include "report/results/RunResult.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

namespace velkor
{

volatile sig_atomic_t g_bExperimentStop = 0;

namespace
{
const size_t kFailureLines = 8;
// Blocks before the rate's interval can say how many more it needs.
const size_t kBlocksForAnEstimate = 6;
// The least room kept for the manifest's last writing.
const size_t kLeastReserve = 64 * 1024;

// A bare name such as block-03-ARM.log, with the arm's own name for ARM. The manifest keeps it in
// this form, while the runner gets it with the folder in front.
std::string fileName(unsigned block, EArm arm, const char* suffix)
{
    char name[64];
    snprintf(name, sizeof name, "block-%02u-%s%s", block, g_strArmNames[arm], suffix);
    return name;
}

// A file closed however the reading ends.
struct tagClosedFile
{
    FILE* pFile;
    // An empty path and a file that does not open both leave a null pointer, which the reader has
    // to check.
    explicit tagClosedFile(const std::string& path) : pFile(path.empty() ? nullptr : fopen(path.c_str(), "rb")) {}
    ~tagClosedFile()
    {
        if (pFile)
            fclose(pFile);
    }
    tagClosedFile(const tagClosedFile&) = delete;
    tagClosedFile& operator=(const tagClosedFile&) = delete;
};

// Reads the whole log but holds no more than kFailureLines lines at a time. A log that cannot be
// opened gives none.
std::deque<std::string> lastLines(const std::string& path)
{
    std::deque<std::string> last;
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);)
    {
        last.push_back(line);
        if (last.size() > kFailureLines)
            last.pop_front();
    }
    return last;
}

// How a run that failed ended, in words.
std::string endOf(const tagExperimentRun& run, const tagRunLimits& limits)
{
    const tagArmOutcome& outcome = run.stOutcome;
    if (outcome.bLost)
        return "its process was lost: another process reaped it, so its exit status is unknown";
    const std::string status = "exit status " + std::to_string(outcome.nExitStatus);
    // A run that ended by itself with status 0 can have failed only by what its log holds or
    // lacks, so the words point there.
    if (!outcome.bLimited && !outcome.bKilled && outcome.nExitStatus == 0)
        return status + (run.nFrames ? ", but its log reports a problem" : ", with no timing line in its log");
    if (!outcome.bLimited)
        return status + (outcome.bKilled ? ", killed after its time and a grace period" : "");
    char limit[160];
    snprintf(limit, sizeof limit, "stopped by --limit after %g s, before its %llu frames%s", limits.fLimitSeconds,
             limits.nFrames, outcome.bKilled ? ", then killed after a grace period" : "");
    return limit + ("; " + status);
}

nlohmann::json optionalJson(const std::optional<double>& value)
{
    // A figure that was not measured stays in the manifest as null, which keeps it apart from a
    // measured 0.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// write may take only part of the text, so it goes on from where the last call ended. On failure
// errno holds the reason, which writeFileWhole returns.
bool writeAll(int descriptor, const std::string& text)
{
    for (size_t done = 0; done < text.size();)
    {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC; // a file that takes nothing more has no room
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}
}

// Replaces the file in one step: the text goes to a file beside it, which is then renamed over it.
// A reader finds either the old content or the new, never a part. Returns 0, or the errno of the
// step that failed.
int writeFileWhole(const std::string& path, const std::string& text)
{
    const std::string fresh = path + ".new";
    // The error of the first step that failed, taken as it happens.
    const int descriptor = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int failure = descriptor < 0 ? errno : 0;
    if (descriptor >= 0)
    {
        // The data must reach the disk before the rename; otherwise a crash could leave the new
        // name on a file without its content.
        if (!writeAll(descriptor, text) || fsync(descriptor) != 0)
            failure = errno;
        // An error from closing counts only when no earlier step failed, so the first cause is the
        // one reported.
        if (close(descriptor) != 0 && !failure)
            failure = errno;
    }
    if (!failure && rename(fresh.c_str(), path.c_str()) != 0)
        failure = errno;
    // Drops the partial copy, which also gives back its space on a full disk. The file at `path`
    // is still the last one written whole.
    if (failure)
        unlink(fresh.c_str());
    return failure;
}

// The seed is read from m_stOptions because `options` has been moved from by then, so m_stOptions
// must stay declared before m_stRandom in the class. The runner is held by reference and has to
// outlive the experiment.
CExperiment::CExperiment(tagExperimentOptions options, IArmRunner& runner)
    : m_stOptions(std::move(options)), m_stRunner(runner), m_stRandom(m_stOptions.nSeed)
{
}

int CExperiment::run()
{
    m_fStart = monotonicSeconds();
    printf("experiment in %s\n", m_stOptions.strFolder.c_str());
    fflush(stdout);
    // An arm's own VELKOR_PLATFORM, else the one it inherits.
    auto needsDisplay = [](const tagArmCommand& arm) {
        for (const auto& [name, value] : arm.vEnvironment)
            if (name == g_strPlatformVariable)
                return serverOfPlatform(value.c_str()) == EServer::XServer;
        return serverOfPlatform(getenv(g_strPlatformVariable)) == EServer::XServer;
    };
    // Written before anything runs: a folder that cannot take a manifest ends the experiment here,
    // and a success also sets up the reserve for the last writing.
    if (!writeManifest(nullptr))
        return 1;
    // Both arms share the one start, so a display needed by either is asked for. A start that
    // fails after a stop signal counts as interrupted, not as failed.
    if (!m_stRunner.start(needsDisplay(m_stOptions.stArms[kArmBaseline]) ||
                          needsDisplay(m_stOptions.stArms[kArmCandidate])))
        return finish(g_bExperimentStop ? manifest::kEndInterrupted : manifest::kEndFailed);
    bool failed = false;
    for (unsigned block = 1; !g_bExperimentStop && !failed && !m_bManifestLost; ++block)
    {
        const bool planned = block <= m_stOptions.nBlocks;
        const bool adding = m_stOptions.fPrecision || m_stOptions.fnDecided;
        // Planned blocks run without asking whether the result is good enough. With 8 planned and
        // at most 40, blocks 1 to 8 run in any case, and from block 9 on enough() is asked before
        // each.
        if (!planned && (!adding || block > m_stOptions.nMaxBlocks || enough()))
            break;
        // runBlock stands first in the condition so that it runs whatever bKeepGoing says; with
        // bKeepGoing a failed run does not end the loop.
        failed = !runBlock(block) && !m_stOptions.bKeepGoing;
        estimateBlocks();
    }
    // A stop signal outranks a failure, since the signal may have come during a block that also
    // failed.
    return finish(g_bExperimentStop ? manifest::kEndInterrupted : failed ? manifest::kEndFailed : manifest::kEndComplete);
}

// The manifest's last writing, with how the experiment ended; the status.
int CExperiment::finish(const char* end)
{
    // After m_bManifestLost nothing more is written: another writing would replace the end
    // recorded for a full disk.
    const bool written = !m_bManifestLost && writeManifest(end);
    // Removed only after the last writing, which may still need to free this room for itself.
    unlink(reservePath().c_str());
    if (!written)
        return 1;
    // 130 is 128 + SIGINT (2), the status a shell gives for a command ended by Ctrl-C.
    if (strcmp(end, manifest::kEndInterrupted) == 0)
        return 130;
    return strcmp(end, manifest::kEndComplete) == 0 ? 0 : 1;
}

std::string CExperiment::reservePath() const
{
    return m_stOptions.strFolder + "/" + g_strReserveFile;
}

// Room on the disk for the manifest's last writing, held in a file of the
// manifest's size twice over and freed when the disk fills: an experiment
// stopped by a full disk still records its runs and why it stopped.
void CExperiment::keepRoomFor(size_t manifestBytes)
{
    // A manifest of 10 KiB reserves the least, 64 KiB; one of 40 KiB reserves 80 KiB. The room has
    // to exceed the present size because the manifest grows with each run, and its new copy is
    // written while the old one still exists.
    const size_t wanted = std::max(kLeastReserve, 2 * manifestBytes);
    if (m_nReserved >= wanted)
        return;
    // Opened without O_TRUNC, so a reserve that has to grow keeps the room it already holds.
    const int descriptor = open(reservePath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Without a reserve the experiment goes on; m_nReserved then tells writeManifest what there is
    // to free.
    if (descriptor < 0)
        return;
    // Allocates real blocks, where merely setting the length could leave a sparse file that holds
    // no room. It returns the error instead of setting errno.
    if (posix_fallocate(descriptor, 0, off_t(wanted)) == 0)
        m_nReserved = wanted;
    close(descriptor);
}

// Returns false when a run failed or the manifest could not be written. An interrupted run is no
// failure: run() sees the stop flag by itself.
bool CExperiment::runBlock(unsigned block)
{
    std::array<EArm, kArmCount> order = {kArmBaseline, kArmCandidate};
    // One draw for each block decides which arm goes first, so a machine that slows down over a
    // block does not always count against the same arm.
    if (m_stRandom() & 1)
        std::swap(order[0], order[1]);
    // Recorded before the runs, so m_vOrders counts the blocks begun, including those that fail or
    // are cut short. estimateBlocks relies on that count.
    m_vOrders.push_back(order);
    bool ok = true;
    for (EArm arm : order)
    {
        if (g_bExperimentStop || m_bManifestLost)
            break;
        runArm(block, arm);
        // runArm adds exactly one run on every path, so the last one is the run just made.
        const tagExperimentRun& run = m_vRuns.back();
        // Written after each run, not each block, so a crash later on loses at most the run under
        // way.
        if (!writeManifest(nullptr))
            return false;
        if (run.stOutcome.bInterrupted)
            break;
        if (run.bFailed)
        {
            ok = false;
            // Leaves the block with one run, which completeLogRatios then passes over. With
            // bKeepGoing the other arm still gets its run.
            if (!m_stOptions.bKeepGoing)
                break;
        }
        else
            progress(run);
    }
    return ok;
}

// Makes one run and appends it to m_vRuns whether it succeeded, failed or was interrupted. The
// order matters: the runner fills stOutcome, readFigures derives bFailed and the figures from it,
// and only then is anything printed.
void CExperiment::runArm(unsigned block, EArm arm)
{
    tagExperimentRun run;
    run.nBlock = block;
    run.eArm = arm;
    run.strLog = fileName(block, arm, ".log");
    run.strSamples = fileName(block, arm, ".env.csv");
    if (m_stOptions.bTrace)
        run.strTrace = fileName(block, arm, ".trace.csv");
    const std::string folder = m_stOptions.strFolder + "/";
    // The runner gets full paths, while `run` keeps the bare names for the manifest.
    const tagArmRequest request = {block, arm, &m_stOptions.stArms[arm], folder + run.strLog,
                                   run.strTrace.empty() ? "" : folder + run.strTrace, folder + run.strSamples};
    {
        // On a terminal, the run under way: its lines come when it ends.
        const double seconds = m_stOptions.stLimits.nFrames ? 0 : m_stOptions.stLimits.fSeconds;
        const auto started = std::chrono::steady_clock::now();
        // Lives only in this inner block, so the display is gone before the lines below are
        // printed.
        const CWatchedProgress progress(
            "block " + std::to_string(block) + ", " + g_strArmNames[arm], seconds,
            [](double value) {
                char text[32];
                // One decimal below ten seconds, none from there on: 4.26 shows as 4.3 s, 12.3 as
                // 12 s.
                snprintf(text, sizeof text, value < 10 ? "%.1f s" : "%.0f s", value);
                return std::string(text);
            },
            [started] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); },
            true);
        run.stOutcome = m_stRunner.run(request, m_stOptions.stLimits, m_fStart);
    }
    readFigures(run);
    const tagArmOutcome& outcome = run.stOutcome;
    if (run.bFailed)
    {
        if (!outcome.strStartError.empty())
            printf("block %u, %s: could not start: %s\n", block, g_strArmNames[arm], outcome.strStartError.c_str());
        else
        {
            printf("block %u, %s: failed (%s); the end of its log %s:\n", block, g_strArmNames[arm],
                   endOf(run, m_stOptions.stLimits).c_str(), run.strLog.c_str());
            for (const std::string& line : run.vLastLines)
                printf("  %s\n", echoedValue(line).c_str());
        }
    }
    if (!outcome.stMachine.strSamplesError.empty())
        printf("block %u, %s: the machine's samples %s are %s\n", block, g_strArmNames[arm], run.strSamples.c_str(),
               outcome.stMachine.strSamplesError.c_str());
    if (outcome.bInterrupted)
        printf("block %u, %s: interrupted; kept as %s, not analysed\n", block, g_strArmNames[arm], run.strLog.c_str());
    fflush(stdout);
    // Appended last, once the figures are in, because the progress and the block estimates read
    // them from here.
    m_vRuns.push_back(run);
}

// The run's frames and rate as the analysis will have them: its log (and
// trace) read with the experiment's warm-up. Failed: a run that did not end
// by itself with frames, or whose velkor reported a problem (a trace it
// could not write is none).
void CExperiment::readFigures(tagExperimentRun& run)
{
    const tagArmOutcome& outcome = run.stOutcome;
    const std::string folder = m_stOptions.strFolder + "/";
    // A timed run uses the default warm-up; a run of frames skips a number of frames instead, with
    // no time.
    tagWarmUp warmUp = defaultWarmUp();
    if (m_stOptions.stLimits.nFrames)
        warmUp = {m_stOptions.nWarmUpFrames, 0};
    CRunAnalysis analysis(warmUp);
    // An arm that wrote no trace (a program other than velkor, one that did
    // not start) is read, here and by every reader of the manifest, from its
    // log alone.
    std::error_code missing;
    // The error_code form does not throw, and a trace that cannot be looked up counts as missing.
    // Clearing the name makes the manifest say null for it.
    if (!run.strTrace.empty() && !std::filesystem::exists(folder + run.strTrace, missing))
        run.strTrace.clear();
    bool read = outcome.strStartError.empty();
    if (read)
    {
        tagClosedFile log(folder + run.strLog);
        tagClosedFile trace(run.strTrace.empty() ? "" : folder + run.strTrace);
        // The log is required, the trace may be null. A true result from analysis.read means that
        // reading failed.
        read = log.pFile && !analysis.read(log.pFile, trace.pFile);
    }
    const tagRunContents& contents = analysis.contents();
    const tagRunResult result = analysis.result(run.strLog);
    run.nFrames = contents.nFrames;
    // fRate stays empty without a finite average, and progress then says that there were no frames
    // after the warm-up.
    if (result.fAverageFps && std::isfinite(*result.fAverageFps))
        run.fRate = result.fAverageFps;
    run.fMetric = run.fRate;
    if (m_stOptions.stMetric)
    {
        // A metric asked for replaces the rate in deciding when to stop. It must be finite and
        // above 0, since completeLogRatios takes its logarithm; a NaN fails the comparison and is
        // dropped too.
        run.fMetric = metricValue(figuresOf(analysis, run.strLog, false), *m_stOptions.stMetric);
        if (run.fMetric && !(*run.fMetric > 0 && std::isfinite(*run.fMetric)))
            run.fMetric.reset();
    }
    bool problem = false;
    for (const tagProblem& reported : contents.vProblems)
        problem = problem || reported.eKind != EProblem::Trace;
    // An interrupted run is never marked failed, whatever its exit status. For the rest one sign
    // of trouble is enough, so a run with status 0 but no frames in its log still fails.
    run.bFailed = !outcome.bInterrupted && (!outcome.strStartError.empty() || outcome.nExitStatus != 0 ||
                                             outcome.bKilled || outcome.bLimited || outcome.bLost || !read ||
                                             problem || !contents.nFrames);
    if (run.bFailed && outcome.strStartError.empty())
    {
        const std::deque<std::string> last = lastLines(folder + run.strLog);
        run.vLastLines.assign(last.begin(), last.end());
    }
    // Filled from the arm's first run whose log describes the system; later runs leave it as it
    // is. The value starts as null, and the first [] turns it into an object.
    if (m_stSystems[run.eArm].is_null() && !contents.vSystem.empty())
        for (const tagSystemValue& value : contents.vSystem)
            m_stSystems[run.eArm][value.strName] = value.strValue;
}

// "block 3 of 8"; once --precision adds blocks, "block 9 of about 14 (at
// most 40)", from the estimate of the blocks it needs.
void CExperiment::progress(const tagExperimentRun& run) const
{
    // Before the first estimate, a precision needs the blocks that make one.
    const unsigned least = m_stOptions.fPrecision && !m_nExpectedBlocks ? unsigned(kBlocksForAnEstimate) : 0;
    // The largest of these, so the total shown is never below the block under way. With 3 blocks
    // planned, a precision asked for and no estimate yet, it is 6.
    const unsigned expected = std::max({m_nExpectedBlocks, m_stOptions.nBlocks, run.nBlock, least});
    const size_t planned = size_t(expected) * kArmCount;
    const size_t done = m_vRuns.size();
    // The run being reported is already in m_vRuns, so `done` is at least 1.
    const double perRun = (monotonicSeconds() - m_fStart) / double(done);
    // With 8 blocks expected, 16 runs are planned; 4 done in 100 s make 25 s each and 300 s left.
    // The comparison keeps the unsigned difference from wrapping.
    const double left = done < planned ? perRun * double(planned - done) : 0.0;
    std::string other = "not sampled";
    if (run.stOutcome.stMachine.fOtherCpuMean)
    {
        char text[64];
        snprintf(text, sizeof text, "%.1f %% of the CPUs", *run.stOutcome.stMachine.fOtherCpuMean);
        other = text;
    }
    char rate[64] = "no frames after the warm-up";
    if (run.fRate)
        snprintf(rate, sizeof rate, "%.2f frames/s", *run.fRate);
    char of[64];
    // A total equal to the plan is shown as a plain number; a different one is an estimate, shown
    // with its upper bound.
    if (expected == m_stOptions.nBlocks)
        snprintf(of, sizeof of, "%u", m_stOptions.nBlocks);
    else
        snprintf(of, sizeof of, "about %u (at most %u)", expected, m_stOptions.nMaxBlocks);
    printf("block %u of %s, %s: %llu frames, %s, other processes %s; about %.0f s left\n", run.nBlock, of,
           g_strArmNames[run.eArm], run.nFrames, rate, other.c_str(), left);
    fflush(stdout);
}

// ln(candidate) - ln(baseline) of the rate in each complete block, as the analysis computes it.
std::vector<double> CExperiment::completeLogRatios() const
{
    std::vector<double> logRatios;
    // The runs of a block stand next to each other, so comparing neighbours finds each pair. i + 1
    // < size also holds for an empty list, where size - 1 would wrap.
    for (size_t i = 0; i + 1 < m_vRuns.size(); ++i)
    {
        const tagExperimentRun& a = m_vRuns[i];
        const tagExperimentRun& b = m_vRuns[i + 1];
        // Both runs must have ended well and have a metric; a block with only one usable run adds
        // nothing.
        if (a.nBlock != b.nBlock || a.bFailed || b.bFailed || a.stOutcome.bInterrupted || b.stOutcome.bInterrupted ||
            !a.fMetric || !b.fMetric)
            continue;
        // Either arm may have run first, so the pair is put in order by arm.
        const tagExperimentRun& candidate = a.eArm == kArmCandidate ? a : b;
        const tagExperimentRun& baseline = a.eArm == kArmCandidate ? b : a;
        // A candidate at 110 against a baseline at 100 gives ln 1.1, about 0.095; equal rates give
        // 0.
        logRatios.push_back(std::log(*candidate.fMetric) - std::log(*baseline.fMetric));
    }
    return logRatios;
}

// The rate's interval over the complete blocks, as the analysis will give
// it, narrow enough; or what the caller asks decided.
bool CExperiment::enough() const
{
    // The caller's own decision goes before the precision. run() asks only when one of the two is
    // set, so fPrecision has a value below.
    if (m_stOptions.fnDecided)
        return m_stOptions.fnDecided(completeLogRatios());
    const std::optional<double> halfWidth = halfWidthPercent(pairedRatio(completeLogRatios()));
    // No interval, as when too few blocks are complete, means not enough yet.
    return halfWidth && *halfWidth <= *m_stOptions.fPrecision;
}

// With a precision asked for: how many blocks its interval needs, from the
// spread of the blocks so far; the blocks the experiment then expects to
// run, for its progress.
void CExperiment::estimateBlocks()
{
    // An experiment ended by fnDecided alone gets no estimate.
    if (!m_stOptions.fPrecision)
        return;
    const std::vector<double> logRatios = completeLogRatios();
    const std::optional<double> halfWidth = halfWidthPercent(pairedRatio(logRatios));
    if (logRatios.size() < kBlocksForAnEstimate || !halfWidth)
        return;
    const size_t n = logRatios.size();
    if (*halfWidth <= *m_stOptions.fPrecision)
    {
        // The planned blocks are run even when the precision is reached early, so the expected
        // number does not fall below them.
        m_nExpectedBlocks = std::max<unsigned>(m_stOptions.nBlocks, unsigned(m_vOrders.size()));
        printf("the rate's interval is within %.1f %% after %zu blocks, as asked\n", *halfWidth, n);
        fflush(stdout);
        return;
    }
    // The interval is still too wide at this point, so at least one more block is needed. This
    // also keeps `more` from wrapping below.
    const size_t needed = std::max(blocksNeeded(logRatios, *m_stOptions.fPrecision), n + 1);
    // Blocks run, failed ones included, against those that count.
    const size_t more = needed - n;
    const double perBlock = (monotonicSeconds() - m_fStart) / double(m_vOrders.size());
    // If 12 blocks were begun, 10 of them count and 18 are needed, 8 more make 20 expected, cut to
    // nMaxBlocks when that is lower.
    m_nExpectedBlocks = unsigned(std::min<size_t>(m_vOrders.size() + more, m_stOptions.nMaxBlocks));
    printf("the rate's interval is within %.1f %% after %zu blocks; %.1f %% needs about %zu (%.0f min more)%s\n",
           *halfWidth, n, *m_stOptions.fPrecision, needed, double(more) * perBlock / 60.0,
           needed > m_stOptions.nMaxBlocks ? ", beyond --max-blocks" : "");
    fflush(stdout);
}

// Builds the whole manifest anew from the state so far. `end` is null while the experiment goes
// on, so a manifest without an end belongs to one still running or one that died. Returns false,
// with m_bManifestLost set, when the experiment must stop.
bool CExperiment::writeManifest(const char* end)
{
    using nlohmann::json;
    json manifest;
    manifest[manifest::kSchemaVersion] = g_nManifestVersion;
    manifest[manifest::kSeed] = m_stOptions.nSeed;
    manifest[manifest::kBlocksPlanned] = m_stOptions.nBlocks;
    const tagRunLimits& limits = m_stOptions.stLimits;
    // Which keys are present tells a reader the kind of run: frames with their warm-up and limit,
    // or a stop time.
    if (limits.nFrames)
    {
        manifest[manifest::kFrames] = limits.nFrames;
        manifest[manifest::kWarmUpFrames] = m_stOptions.nWarmUpFrames;
        manifest[manifest::kLimit] = limits.fLimitSeconds;
    }
    else
        manifest[manifest::kStop] = limits.fSeconds;
    manifest[manifest::kGrace] = limits.fGraceSeconds;
    if (end)
        manifest[manifest::kEnd] = end;
    manifest[manifest::kHost] = {{"name", hostName()},          {"kernel", hostKernel()},
                                 {"cpu", hostCpu()},            {"cores", hostCores()},
                                 {"memory_mb", hostMemoryMb()}};
    manifest[manifest::kPreflight] = m_stOptions.stPreflight;
    json orders = json::array();
    for (const auto& order : m_vOrders)
        orders.push_back({g_strArmNames[order[0]], g_strArmNames[order[1]]});
    manifest[manifest::kOrders] = orders;
    for (int arm = 0; arm < kArmCount; ++arm)
    {
        const tagArmCommand& command = m_stOptions.stArms[size_t(arm)];
        // Starts as an object so that an arm without variables is written as {} and not as null.
        json environment = json::object();
        for (const auto& [name, value] : command.vEnvironment)
            environment[name] = value;
        manifest[manifest::kArms][g_strArmNames[arm]] = {
            {manifest::kCommand, command.strText},     {manifest::kProgram, command.strProgram},
            {manifest::kArguments, command.vArguments}, {manifest::kEnvironment, environment},
            {manifest::kSystem, m_stSystems[size_t(arm)]}};
    }
    json runs = json::array();
    for (const tagExperimentRun& run : m_vRuns)
    {
        // Failed and interrupted runs are listed as well, with flags that let a reader leave them
        // out.
        const tagArmOutcome& outcome = run.stOutcome;
        const tagMachineSummary& machine = outcome.stMachine;
        runs.push_back({{manifest::kBlock, run.nBlock},
                        {manifest::kArm, g_strArmNames[run.eArm]},
                        {manifest::kLog, run.strLog},
                        {manifest::kTrace, run.strTrace.empty() ? json(nullptr) : json(run.strTrace)},
                        {manifest::kSamples, run.strSamples},
                        {manifest::kWallStart, outcome.strWallStart},
                        {manifest::kWallEnd, outcome.strWallEnd},
                        {manifest::kMonotonicStart, outcome.fMonotonicStart},
                        {manifest::kMonotonicEnd, outcome.fMonotonicEnd},
                        {manifest::kExitStatus, outcome.nExitStatus},
                        {manifest::kInterrupted, outcome.bInterrupted},
                        {manifest::kKilled, outcome.bKilled},
                        {manifest::kStartError, outcome.strStartError.empty() ? json(nullptr) : json(outcome.strStartError)},
                        {manifest::kLimited, outcome.bLimited},
                        {manifest::kLost, outcome.bLost},
                        {manifest::kSamplesError, machine.strSamplesError.empty() ? json(nullptr)
                                                                                   : json(machine.strSamplesError)},
                        {manifest::kFailed, run.bFailed},
                        {manifest::kFrames, run.nFrames},
                        {manifest::kEnvironmentSummary,
                         {{manifest::kOtherCpuMean, optionalJson(machine.fOtherCpuMean)},
                          {manifest::kOtherCpuBusyShare, optionalJson(machine.fOtherCpuBusyShare)},
                          {manifest::kStealMax, optionalJson(machine.fStealMax)},
                          {manifest::kFrequencyDrop, optionalJson(machine.fFrequencyDrop)},
                          {manifest::kTemperatureRise, optionalJson(machine.fTemperatureRise)}}}});
    }
    manifest[manifest::kRuns] = runs;
    const std::string path = m_stOptions.strFolder + "/" + g_strManifestFile;
    // Takes the manifest by reference, so a second call includes an end set in between. Bytes that
    // are not valid UTF-8, as a command or an error text may hold, are replaced; by default dump
    // would throw.
    const auto text = [&manifest] {
        return manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    };
    const std::string written = text();
    int error = writeFileWhole(path, written);
    if (!error)
    {
        // The reserve follows the size just written, and so grows along with the manifest.
        keepRoomFor(written.size());
        return true;
    }
    // The runs are worth nothing without their manifest: the experiment
    // stops. A full disk gives up the room kept for this.
    if (error == ENOSPC && m_nReserved && unlink(reservePath().c_str()) == 0)
    {
        m_nReserved = 0;
        // Replaces whatever end was set before: the full disk is what stops the experiment.
        manifest[manifest::kEnd] = manifest::kEndDiskFull;
        if (!writeFileWhole(path, text()))
        {
            fprintf(stderr, "velkor-experiment: the disk is full: %s records the runs so far, and the experiment stops\n",
                    path.c_str());
            // Set although this writing succeeded: the loops stop, finish leaves the recorded end
            // alone, and the exit status is 1.
            m_bManifestLost = true;
            return false;
        }
    }
    // `error` is still that of the first attempt, even when a second one was made with the reserve
    // freed.
    fprintf(stderr, "velkor-experiment: %s cannot be written (%s); it keeps the last one written, and the experiment stops\n",
            path.c_str(), strerror(error));
    m_bManifestLost = true;
    return false;
}

} // namespace velkor
