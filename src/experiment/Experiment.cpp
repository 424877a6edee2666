#include "experiment/Experiment.h"

#include "format/FailureLines.h"
#include "format/SystemBlock.h"
#include "host/HostDescription.h"
#include "report/results/RunResult.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>

namespace velkor
{

volatile sig_atomic_t g_bExperimentStop = 0;

namespace
{
const size_t kFailureLines = 8;
// Blocks before the rate's interval can say how many more it needs.
const size_t kBlocksForAnEstimate = 6;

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
    explicit tagClosedFile(const std::string& path) : pFile(path.empty() ? nullptr : fopen(path.c_str(), "rb")) {}
    ~tagClosedFile()
    {
        if (pFile)
            fclose(pFile);
    }
    tagClosedFile(const tagClosedFile&) = delete;
    tagClosedFile& operator=(const tagClosedFile&) = delete;
};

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

nlohmann::json optionalJson(const std::optional<double>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

bool writeAll(int descriptor, const std::string& text)
{
    for (size_t done = 0; done < text.size();)
    {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}
}

bool writeFileWhole(const std::string& path, const std::string& text, std::string& error)
{
    const std::string fresh = path + ".new";
    const int descriptor = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = descriptor >= 0 && writeAll(descriptor, text) && fsync(descriptor) == 0;
    const int failure = errno;
    if (descriptor >= 0)
        ok = close(descriptor) == 0 && ok;
    ok = ok && rename(fresh.c_str(), path.c_str()) == 0;
    if (!ok)
    {
        error = strerror(failure ? failure : errno);
        unlink(fresh.c_str());
    }
    return ok;
}

CExperiment::CExperiment(tagExperimentOptions options, IArmRunner& runner)
    : m_stOptions(std::move(options)), m_stRunner(runner), m_stRandom(m_stOptions.nSeed)
{
}

int CExperiment::run()
{
    m_fStart = monotonicSeconds();
    printf("experiment in %s\n", m_stOptions.strFolder.c_str());
    fflush(stdout);
    auto needsDisplay = [](const tagArmCommand& arm) {
        for (const auto& [name, value] : arm.vEnvironment)
            if (name == "VELKOR_PLATFORM")
                return value.empty() || value == "x11";
        const char* platform = getenv("VELKOR_PLATFORM");
        return !platform || !*platform || strcmp(platform, "x11") == 0;
    };
    if (!writeManifest(nullptr) ||
        !m_stRunner.start(needsDisplay(m_stOptions.stArms[kArmBaseline]) || needsDisplay(m_stOptions.stArms[kArmCandidate])))
        return 1;
    bool failed = false;
    for (unsigned block = 1; !g_bExperimentStop && !failed && !m_bManifestLost; ++block)
    {
        const bool planned = block <= m_stOptions.nBlocks;
        if (!planned && (!m_stOptions.fPrecision || block > m_stOptions.nMaxBlocks || preciseEnough()))
            break;
        failed = !runBlock(block) && !m_stOptions.bKeepGoing;
        estimateBlocks();
    }
    const char* end = g_bExperimentStop ? manifest::kEndInterrupted : failed ? manifest::kEndFailed : manifest::kEndComplete;
    if (m_bManifestLost || !writeManifest(end))
        return 1;
    if (g_bExperimentStop)
        return 130;
    return failed ? 1 : 0;
}

bool CExperiment::runBlock(unsigned block)
{
    std::array<EArm, kArmCount> order = {kArmBaseline, kArmCandidate};
    if (m_stRandom() & 1)
        std::swap(order[0], order[1]);
    m_vOrders.push_back(order);
    bool ok = true;
    for (EArm arm : order)
    {
        if (g_bExperimentStop || m_bManifestLost)
            break;
        runArm(block, arm);
        const tagExperimentRun& run = m_vRuns.back();
        if (!writeManifest(nullptr))
            return false;
        if (run.stOutcome.bInterrupted)
            break;
        if (run.bFailed)
        {
            ok = false;
            if (!m_stOptions.bKeepGoing)
                break;
        }
        else
            progress(run);
    }
    return ok;
}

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
    const tagArmRequest request = {block, arm, &m_stOptions.stArms[arm], folder + run.strLog,
                                   run.strTrace.empty() ? "" : folder + run.strTrace, folder + run.strSamples};
    run.stOutcome = m_stRunner.run(request, m_stOptions.stLimits, m_fStart);
    readFigures(run);
    const tagArmOutcome& outcome = run.stOutcome;
    if (run.bFailed)
    {
        if (!outcome.strStartError.empty())
            printf("block %u, %s: could not start: %s\n", block, g_strArmNames[arm], outcome.strStartError.c_str());
        else
        {
            printf("block %u, %s: failed (exit status %d%s); the end of its log %s:\n", block, g_strArmNames[arm],
                   outcome.nExitStatus, outcome.bKilled ? ", killed after its time and a grace period" : "",
                   run.strLog.c_str());
            for (const std::string& line : run.vLastLines)
                printf("  %s\n", echoedValue(line).c_str());
        }
    }
    if (outcome.bInterrupted)
        printf("block %u, %s: interrupted; kept as %s, not analysed\n", block, g_strArmNames[arm], run.strLog.c_str());
    fflush(stdout);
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
    tagWarmUp warmUp = defaultWarmUp();
    if (m_stOptions.stLimits.nFrames)
        warmUp = {m_stOptions.nWarmUpFrames, 0};
    CRunAnalysis analysis(warmUp);
    bool read = outcome.strStartError.empty();
    if (read)
    {
        tagClosedFile log(folder + run.strLog);
        tagClosedFile trace(run.strTrace.empty() ? "" : folder + run.strTrace);
        read = log.pFile && !analysis.read(log.pFile, trace.pFile);
    }
    const tagRunContents& contents = analysis.contents();
    const tagRunResult result = analysis.result(run.strLog);
    run.nFrames = contents.nFrames;
    if (result.fAverageFps && std::isfinite(*result.fAverageFps))
        run.fRate = result.fAverageFps;
    bool problem = false;
    for (const tagProblem& reported : contents.vProblems)
        problem = problem || reported.eKind != EProblem::Trace;
    run.bFailed = !outcome.bInterrupted && (!outcome.strStartError.empty() || outcome.nExitStatus != 0 ||
                                             outcome.bKilled || !read || problem || !contents.nFrames);
    if (run.bFailed && outcome.strStartError.empty())
    {
        const std::deque<std::string> last = lastLines(folder + run.strLog);
        run.vLastLines.assign(last.begin(), last.end());
    }
    if (m_stSystems[run.eArm].is_null() && !contents.vSystem.empty())
        for (const tagSystemValue& value : contents.vSystem)
            m_stSystems[run.eArm][value.strName] = value.strValue;
}

void CExperiment::progress(const tagExperimentRun& run) const
{
    const size_t planned = size_t(m_stOptions.nBlocks) * kArmCount;
    const size_t done = m_vRuns.size();
    const double perRun = (monotonicSeconds() - m_fStart) / double(done);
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
    printf("block %u of %u, %s: %llu frames, %s, other processes %s; about %.0f s left\n", run.nBlock,
           m_stOptions.nBlocks, g_strArmNames[run.eArm], run.nFrames, rate, other.c_str(), left);
    fflush(stdout);
}

// ln(candidate) - ln(baseline) of the rate in each complete block, as the analysis computes it.
std::vector<double> CExperiment::completeLogRatios() const
{
    std::vector<double> logRatios;
    for (size_t i = 0; i + 1 < m_vRuns.size(); ++i)
    {
        const tagExperimentRun& a = m_vRuns[i];
        const tagExperimentRun& b = m_vRuns[i + 1];
        if (a.nBlock != b.nBlock || a.bFailed || b.bFailed || a.stOutcome.bInterrupted || b.stOutcome.bInterrupted ||
            !a.fRate || !b.fRate)
            continue;
        const tagExperimentRun& candidate = a.eArm == kArmCandidate ? a : b;
        const tagExperimentRun& baseline = a.eArm == kArmCandidate ? b : a;
        logRatios.push_back(std::log(*candidate.fRate) - std::log(*baseline.fRate));
    }
    return logRatios;
}

// The rate's interval over the complete blocks, as the analysis will give it.
bool CExperiment::preciseEnough() const
{
    const tagPairedRatio ratio = pairedRatio(completeLogRatios());
    if (!ratio.fLow)
        return false;
    const double halfWidth = 100.0 * std::max(ratio.fRatio - *ratio.fLow, *ratio.fHigh - ratio.fRatio) / ratio.fRatio;
    return halfWidth <= *m_stOptions.fPrecision;
}

// With a precision asked for: how many blocks its interval needs, from the
// spread so far (an interval narrows as one over the root of the blocks).
void CExperiment::estimateBlocks() const
{
    if (!m_stOptions.fPrecision)
        return;
    const std::vector<double> logRatios = completeLogRatios();
    const tagPairedRatio ratio = pairedRatio(logRatios);
    if (logRatios.size() < kBlocksForAnEstimate || !ratio.fLow)
        return;
    const double halfWidth = 100.0 * std::max(ratio.fRatio - *ratio.fLow, *ratio.fHigh - ratio.fRatio) / ratio.fRatio;
    const double n = double(logRatios.size());
    const double needed = std::ceil(n * std::pow(halfWidth / *m_stOptions.fPrecision, 2.0));
    const double perBlock = (monotonicSeconds() - m_fStart) / double(m_vOrders.size());
    if (needed <= n)
        printf("the rate's interval is within %.1f %% after %.0f blocks, as asked\n", halfWidth, n);
    else
        printf("the rate's interval is within %.1f %% after %.0f blocks; %.1f %% needs about %.0f (%.0f min more)%s\n",
               halfWidth, n, *m_stOptions.fPrecision, needed, (needed - n) * perBlock / 60.0,
               needed > m_stOptions.nMaxBlocks ? ", beyond --max-blocks" : "");
    fflush(stdout);
}

bool CExperiment::writeManifest(const char* end)
{
    using nlohmann::json;
    json manifest;
    manifest[manifest::kSchemaVersion] = g_nManifestVersion;
    manifest[manifest::kSeed] = m_stOptions.nSeed;
    manifest[manifest::kBlocksPlanned] = m_stOptions.nBlocks;
    const tagRunLimits& limits = m_stOptions.stLimits;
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
    std::string error;
    if (writeFileWhole(path, manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n", error))
        return true;
    // The runs are worth nothing without their manifest: the experiment stops.
    fprintf(stderr, "velkor-experiment: %s cannot be written (%s); it keeps the last one written, and the experiment stops\n",
            path.c_str(), error.c_str());
    m_bManifestLost = true;
    return false;
}

} // namespace velkor
