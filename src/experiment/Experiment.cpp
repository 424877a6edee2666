#include "experiment/Experiment.h"

#include "format/FailureLines.h"
#include "format/SystemBlock.h"
#include "format/TimingLine.h"
#include "host/HostDescription.h"
#include "report/statistics/PairedTest.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>

volatile sig_atomic_t g_bExperimentStop = 0;

namespace
{
// How long a run may take to end after SIGINT before it is killed.
const int kStopGraceMs = 30000;
const int kSampleIntervalMs = 1000;
const size_t kFailureLines = 8;

double monotonicSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::string fileName(unsigned block, EArm arm, const char* suffix)
{
    char name[64];
    snprintf(name, sizeof name, "block-%02u-%s%s", block, g_strArmNames[arm], suffix);
    return name;
}

// What the run's log says: its frames, its rate, its last lines, and whether
// velkor reported a failure (a trace it could not write is none).
struct tagLogReading
{
    unsigned long long nFrames = 0;
    double fTotalMs = 0;
    bool bFailure = false;
    std::deque<std::string> dqLast;
    std::vector<tagSystemValue> vSystem;
};

tagLogReading readLog(const std::string& path)
{
    tagLogReading reading;
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);)
    {
        tagFrameTimes times;
        tagSystemValue value;
        if (parseTimingLine(line.data(), line.data() + line.size(), times) == ELineKind::Timing)
        {
            ++reading.nFrames;
            reading.fTotalMs += double(times.nValues[kPhaseTotal]);
        }
        else if (const std::optional<EProblem> problem = problemOf(line))
            reading.bFailure = reading.bFailure || *problem != EProblem::Trace;
        else if (parseSystemLine(line, value))
            reading.vSystem.push_back(value);
        reading.dqLast.push_back(line);
        if (reading.dqLast.size() > kFailureLines)
            reading.dqLast.pop_front();
    }
    return reading;
}

nlohmann::json optionalJson(const std::optional<double>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The arm's runs leave the X server alone when they run off-screen.
bool needsDisplay(const tagArmCommand& arm)
{
    for (const auto& [name, value] : arm.vEnvironment)
        if (name == "VELKOR_PLATFORM")
            return value.empty() || value == "x11";
    const char* platform = getenv("VELKOR_PLATFORM");
    return !platform || !*platform || strcmp(platform, "x11") == 0;
}
}

CExperiment::CExperiment(tagExperimentOptions options) : m_stOptions(std::move(options)), m_stRandom(m_stOptions.nSeed)
{
}

int CExperiment::run()
{
    m_fStart = monotonicSeconds();
    printf("experiment in %s\n", m_stOptions.strFolder.c_str());
    const bool display =
        needsDisplay(m_stOptions.stArms[kArmBaseline]) || needsDisplay(m_stOptions.stArms[kArmCandidate]);
    if (display && !getenv("DISPLAY") && !startDisplay())
    {
        fprintf(stderr, "velkor-experiment: no X server could be started (Xvfb)\n");
        return 1;
    }
    bool failed = false;
    for (unsigned block = 1; !g_bExperimentStop && !failed; ++block)
    {
        const bool planned = block <= m_stOptions.nBlocks;
        if (!planned && (!m_stOptions.fPrecision || block > m_stOptions.nMaxBlocks || preciseEnough()))
            break;
        failed = !runBlock(block) && !m_stOptions.bKeepGoing;
    }
    stopDisplay();
    writeManifest();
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
        if (g_bExperimentStop)
            break;
        m_vRuns.push_back(runArm(block, arm));
        writeManifest();
        const tagExperimentRun& run = m_vRuns.back();
        if (run.bInterrupted)
            break;
        if (!run.bFailed)
            progress(run);
        if (run.bFailed)
        {
            ok = false;
            if (!m_stOptions.bKeepGoing)
                break;
        }
    }
    return ok;
}

tagExperimentRun CExperiment::runArm(unsigned block, EArm arm)
{
    const tagArmCommand& command = m_stOptions.stArms[arm];
    tagExperimentRun run;
    run.nBlock = block;
    run.eArm = arm;
    run.strLog = fileName(block, arm, ".log");
    run.strSamples = fileName(block, arm, ".env.csv");
    if (m_stOptions.bTrace)
        run.strTrace = fileName(block, arm, ".trace.csv");
    const std::string folder = m_stOptions.strFolder + "/";
    const int log = open((folder + run.strLog).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    run.strWallStart = utcNow();
    run.fMonotonicStart = monotonicSeconds() - m_fStart;
    const pid_t child = fork();
    if (child == 0)
    {
        setpgid(0, 0); // Ctrl-C reaches the runner, which hands it on
        signal(SIGINT, SIG_DFL);
        if (chdir(command.strAssets.c_str()) != 0 || log < 0)
            _exit(127);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        unsetenv("VELKOR_TRACE");
        unsetenv("VELKOR_FRAMES");
        if (!m_strDisplay.empty())
            setenv("DISPLAY", m_strDisplay.c_str(), 1);
        if (m_stOptions.nFrames)
            setenv("VELKOR_FRAMES", std::to_string(m_stOptions.nFrames).c_str(), 1);
        if (m_stOptions.bTrace)
            setenv("VELKOR_TRACE", (folder + run.strTrace).c_str(), 1);
        for (const auto& [name, value] : command.vEnvironment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(command.strProgram.c_str())};
        for (const std::string& argument : command.vArguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(command.strProgram.c_str(), argv.data());
        _exit(127);
    }
    if (log >= 0)
        close(log);
    CMachineSampler sampler(child, m_nDisplayServer, folder + run.strSamples);
    const int pidfd = int(syscall(SYS_pidfd_open, child, 0));
    const double started = monotonicSeconds();
    double stopSent = 0;
    sampler.sample(0);
    for (;;)
    {
        pollfd ended = {pidfd, POLLIN, 0};
        const int ready = poll(&ended, 1, kSampleIntervalMs);
        const double now = monotonicSeconds();
        if (ready > 0)
            break;
        sampler.sample(now - started);
        const bool timeUp = !m_stOptions.nFrames && now - started >= m_stOptions.fSeconds;
        if ((timeUp || g_bExperimentStop) && !stopSent)
        {
            run.bInterrupted = !timeUp;
            kill(child, SIGINT);
            stopSent = now;
        }
        if (stopSent && (now - stopSent) * 1000 > kStopGraceMs)
            kill(child, SIGKILL);
    }
    // The last sample, while the process may still be read.
    sampler.sample(monotonicSeconds() - started);
    int status = 0;
    waitpid(child, &status, 0);
    close(pidfd);
    run.strWallEnd = utcNow();
    run.fMonotonicEnd = monotonicSeconds() - m_fStart;
    run.nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.stMachine = sampler.summary();
    const tagLogReading reading = readLog(folder + run.strLog);
    run.nFrames = reading.nFrames;
    run.fFramesPerSecond = reading.fTotalMs > 0 ? 1000.0 * double(reading.nFrames) / reading.fTotalMs : 0.0;
    run.bInterrupted = run.bInterrupted || (g_bExperimentStop && run.nExitStatus != 0);
    run.bFailed = !run.bInterrupted && (run.nExitStatus != 0 || reading.bFailure || !reading.nFrames);
    if (m_stSystems[arm].is_null() && !reading.vSystem.empty())
        for (const tagSystemValue& value : reading.vSystem)
            m_stSystems[arm][value.strName] = value.strValue;
    if (run.bFailed)
    {
        printf("block %u, %s: failed (exit status %d); the end of its log %s:\n", block, g_strArmNames[arm],
               run.nExitStatus, run.strLog.c_str());
        for (const std::string& line : reading.dqLast)
            printf("  %s\n", line.c_str());
    }
    if (run.bInterrupted)
        printf("block %u, %s: interrupted; kept as %s, not analysed\n", block, g_strArmNames[arm], run.strLog.c_str());
    fflush(stdout);
    return run;
}

void CExperiment::progress(const tagExperimentRun& run) const
{
    const size_t planned = size_t(m_stOptions.nBlocks) * kArmCount;
    const size_t done = m_vRuns.size();
    const double perRun = (monotonicSeconds() - m_fStart) / double(done);
    const double left = done < planned ? perRun * double(planned - done) : 0.0;
    std::string other = "not sampled";
    if (run.stMachine.fOtherCpuMean)
    {
        char text[64];
        snprintf(text, sizeof text, "%.1f %% of the CPUs", *run.stMachine.fOtherCpuMean);
        other = text;
    }
    printf("block %u of %u, %s: %llu frames, %.2f frames/s, other processes %s; about %.0f s left\n", run.nBlock,
           m_stOptions.nBlocks, g_strArmNames[run.eArm], run.nFrames, run.fFramesPerSecond, other.c_str(), left);
    fflush(stdout);
}

// The rate's interval over the complete blocks, as the analysis will give it.
bool CExperiment::preciseEnough() const
{
    std::vector<double> logRatios;
    for (size_t i = 0; i + 1 < m_vRuns.size(); ++i)
    {
        const tagExperimentRun& a = m_vRuns[i];
        const tagExperimentRun& b = m_vRuns[i + 1];
        if (a.nBlock != b.nBlock || a.bFailed || b.bFailed || a.bInterrupted || b.bInterrupted ||
            !a.fFramesPerSecond || !b.fFramesPerSecond)
            continue;
        const tagExperimentRun& candidate = a.eArm == kArmCandidate ? a : b;
        const tagExperimentRun& baseline = a.eArm == kArmCandidate ? b : a;
        logRatios.push_back(std::log(candidate.fFramesPerSecond / baseline.fFramesPerSecond));
    }
    const tagPairedRatio ratio = pairedRatio(logRatios);
    if (!ratio.fLow)
        return false;
    const double halfWidth = 100.0 * std::max(ratio.fRatio - *ratio.fLow, *ratio.fHigh - ratio.fRatio) / ratio.fRatio;
    return halfWidth <= *m_stOptions.fPrecision;
}

bool CExperiment::startDisplay()
{
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    m_nDisplayServer = fork();
    if (m_nDisplayServer == 0)
    {
        setpgid(0, 0);
        dup2(pipe[1], 3);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1920x1080x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe[1]);
    char number[32] = {};
    ssize_t got = 0;
    for (ssize_t n; got < ssize_t(sizeof number - 1) && (n = read(pipe[0], number + got, 1)) > 0 && number[got] != '\n';)
        got += n;
    close(pipe[0]);
    if (got <= 0)
    {
        stopDisplay();
        return false;
    }
    number[got] = '\0';
    m_strDisplay = std::string(":") + number;
    return true;
}

void CExperiment::stopDisplay()
{
    if (m_nDisplayServer <= 0)
        return;
    kill(m_nDisplayServer, SIGTERM);
    waitpid(m_nDisplayServer, nullptr, 0);
    m_nDisplayServer = -1;
}

void CExperiment::writeManifest() const
{
    using nlohmann::json;
    json manifest;
    manifest[manifest::kSchemaVersion] = g_nManifestVersion;
    manifest[manifest::kSeed] = m_stOptions.nSeed;
    manifest[manifest::kBlocksPlanned] = m_stOptions.nBlocks;
    if (m_stOptions.nFrames)
    {
        manifest[manifest::kFrames] = m_stOptions.nFrames;
        manifest[manifest::kWarmUpFrames] = m_stOptions.nWarmUpFrames;
    }
    else
        manifest[manifest::kStop] = m_stOptions.fSeconds;
    manifest[manifest::kHost] = {{"name", hostName()},          {"kernel", hostKernel()},
                                 {"cpu", hostCpu()},            {"cores", hostCores()},
                                 {"memory_mb", hostMemoryMb()}};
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
        const tagMachineSummary& machine = run.stMachine;
        runs.push_back({{manifest::kBlock, run.nBlock},
                        {manifest::kArm, g_strArmNames[run.eArm]},
                        {manifest::kLog, run.strLog},
                        {manifest::kTrace, run.strTrace.empty() ? json(nullptr) : json(run.strTrace)},
                        {manifest::kSamples, run.strSamples},
                        {manifest::kWallStart, run.strWallStart},
                        {manifest::kWallEnd, run.strWallEnd},
                        {manifest::kMonotonicStart, run.fMonotonicStart},
                        {manifest::kMonotonicEnd, run.fMonotonicEnd},
                        {manifest::kExitStatus, run.nExitStatus},
                        {manifest::kInterrupted, run.bInterrupted},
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
    // Written whole, then renamed over the old one: a reader never sees half.
    const std::string path = m_stOptions.strFolder + "/" + g_strManifestFile;
    {
        std::ofstream out(path + ".new");
        out << manifest.dump(2) << "\n";
    }
    std::rename((path + ".new").c_str(), path.c_str());
}
