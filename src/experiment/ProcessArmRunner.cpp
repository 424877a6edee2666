#include "experiment/ProcessArmRunner.h"

#include "host/HostDescription.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace velkor
{

namespace
{
const int kSampleIntervalMs = 1000;
// How long a private X server may take to name its display, and the steps
// in which a stop is looked for meanwhile.
const double kDisplaySeconds = 60;
const int kDisplayStepMs = 100;

// A descriptor closed however the function that opened it ends.
class CDescriptor
{
public:
    explicit CDescriptor(int descriptor) : m_nDescriptor(descriptor) {}
    ~CDescriptor()
    {
        if (m_nDescriptor >= 0)
            close(m_nDescriptor);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int get() const { return m_nDescriptor; }
    void reset()
    {
        if (m_nDescriptor >= 0)
            close(m_nDescriptor);
        m_nDescriptor = -1;
    }

private:
    int m_nDescriptor;
};
}

double monotonicSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Xvfb picks a free display itself and names it on its standard output once
// it takes clients. Servers that start at the same moment can take one
// number, and the loser ends without naming one: it is tried again.
bool CProcessArmRunner::start(bool needsDisplay)
{
    if (!needsDisplay || getenv("DISPLAY"))
        return true;
    const int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt)
        if (const std::optional<bool> started = startDisplay(attempt == kAttempts))
            return *started;
    return false;
}

std::optional<bool> CProcessArmRunner::startDisplay(bool last)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    CDescriptor reading(ends[0]), writing(ends[1]);
    try
    {
        tagSpawnOptions options;
        options.vArgv = {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                         "1920x1080x24"};
        options.nOutput = writing.get();
        options.strLauncher = m_strLauncher;
        m_pDisplay = std::make_unique<CChildProcess>(options);
    }
    catch (const CSpawnError& error)
    {
        fprintf(stderr, "velkor-experiment: no X server could be started: %s\n", error.what());
        return false;
    }
    writing.reset();
    // In short steps, so that a stop is taken at once and a server that
    // never answers is given up.
    std::string number;
    const double deadline = monotonicSeconds() + kDisplaySeconds;
    bool named = false, ended = false;
    while (!named && !ended && !g_bExperimentStop && monotonicSeconds() < deadline)
    {
        pollfd answer = {reading.get(), POLLIN, 0};
        if (poll(&answer, 1, kDisplayStepMs) <= 0)
            continue;
        char c = 0;
        const ssize_t got = read(reading.get(), &c, 1);
        ended = got == 0 || (got < 0 && errno != EINTR);
        named = got == 1 && c == '\n';
        if (got == 1 && !named)
            number += c;
    }
    if (named && !number.empty())
    {
        m_strDisplay = ":" + number;
        return true;
    }
    m_pDisplay.reset();
    if (g_bExperimentStop)
        return false;
    if (ended && !last)
        return std::nullopt;
    fprintf(stderr, "velkor-experiment: no X server could be started (%s)\n",
            ended ? "Xvfb ended before it took clients"
                  : ("Xvfb named no display within " + std::to_string(int(kDisplaySeconds)) + " s").c_str());
    return false;
}

tagArmOutcome CProcessArmRunner::run(const tagArmRequest& request, const tagRunLimits& limits, double experimentStart)
{
    tagArmOutcome outcome;
    const tagArmCommand& command = *request.pCommand;
    CDescriptor log(open(request.strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    outcome.strWallStart = utcNow();
    outcome.fMonotonicStart = monotonicSeconds() - experimentStart;
    if (log.get() < 0)
    {
        outcome.strStartError = "cannot write " + request.strLog + ": " + strerror(errno);
        outcome.strWallEnd = outcome.strWallStart;
        outcome.fMonotonicEnd = outcome.fMonotonicStart;
        return outcome;
    }
    tagSpawnOptions options;
    options.vArgv = {command.strProgram};
    options.vArgv.insert(options.vArgv.end(), command.vArguments.begin(), command.vArguments.end());
    options.strDirectory = command.strAssets;
    options.nOutput = options.nError = log.get();
    options.strLauncher = m_strLauncher;
    options.vEnvironment = {"VELKOR_TRACE", "VELKOR_FRAMES"};
    if (!m_strDisplay.empty())
        options.vEnvironment.push_back("DISPLAY=" + m_strDisplay);
    if (limits.nFrames)
        options.vEnvironment.push_back("VELKOR_FRAMES=" + std::to_string(limits.nFrames));
    if (!request.strTrace.empty())
        options.vEnvironment.push_back("VELKOR_TRACE=" + request.strTrace);
    for (const auto& [name, value] : command.vEnvironment)
        options.vEnvironment.push_back(name + "=" + value);

    std::unique_ptr<CChildProcess> child;
    try
    {
        child = std::make_unique<CChildProcess>(options);
    }
    catch (const CSpawnError& error)
    {
        outcome.strStartError = error.what();
        outcome.strWallEnd = utcNow();
        outcome.fMonotonicEnd = monotonicSeconds() - experimentStart;
        return outcome;
    }
    log.reset();
    CMachineSampler sampler(child->pid(), m_pDisplay ? m_pDisplay->pid() : -1, request.strSamples);
    const double started = monotonicSeconds();
    const double limit = limits.nFrames ? limits.fLimitSeconds : limits.fSeconds;
    double stopSent = 0;
    sampler.sample(0);
    std::optional<int> status;
    // The last sample is taken once the run's group has ended.
    const auto lastSample = [&] { sampler.sample(monotonicSeconds() - started); };
    while (!(status = child->wait(kSampleIntervalMs, lastSample)))
    {
        const double now = monotonicSeconds();
        sampler.sample(now - started);
        const bool timeUp = now - started >= limit;
        if ((timeUp || g_bExperimentStop) && !stopSent)
        {
            outcome.bInterrupted = !timeUp;
            outcome.bLimited = timeUp && limits.nFrames;
            child->signalGroup(SIGINT);
            stopSent = now;
        }
        if (stopSent && now - stopSent >= limits.fGraceSeconds && !outcome.bKilled)
        {
            child->signalGroup(SIGKILL);
            outcome.bKilled = true;
        }
    }
    outcome.strWallEnd = utcNow();
    outcome.fMonotonicEnd = monotonicSeconds() - experimentStart;
    outcome.bLost = child->lost();
    outcome.nExitStatus = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    outcome.bInterrupted = outcome.bInterrupted || (g_bExperimentStop && outcome.nExitStatus != 0);
    outcome.stMachine = sampler.summary();
    return outcome;
}

} // namespace velkor
