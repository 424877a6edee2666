/*
 * Runs one arm as a child process, with its output in a log file, and reports how it went. start()
 * comes first and provides a private X server if a display is needed and none is set; run() then
 * passes that server's name to each child. While the child lives, a single loop samples the
 * machine and watches the time limit and the Ctrl-C flag, asking the child to stop with SIGINT and
 * later forcing it with SIGKILL. Failures to open the log or start the child come back in the
 * outcome, not as exceptions.
 */
#include "experiment/ProcessArmRunner.h"

#include "format/Variables.h"
#include "host/HostDescription.h"
#include "process/Descriptor.h"

#include <fcntl.h>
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
}

// This clock does not jump when the system time is set, so limits and durations hold; the
// wall-clock times are only recorded.
double monotonicSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool CProcessArmRunner::start(bool needsDisplay)
{
    // With nothing to start, m_pDisplay stays null and run() adds no DISPLAY of its own.
    if (!needsDisplay || getenv("DISPLAY"))
        return true;
    m_pDisplay =
        std::make_unique<CPrivateXServer>(tagServerStart{m_strLauncher, [] { return bool(g_bExperimentStop); }});
    if (m_pDisplay->name().empty() && !m_pDisplay->failure().empty())
        fprintf(stderr, "velkor-experiment: no X server could be started (%s)\n", m_pDisplay->failure().c_str());
    return !m_pDisplay->name().empty();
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
    // Both streams share one descriptor, so the log keeps messages and errors in the order they
    // were written.
    options.nOutput = options.nError = log.get();
    options.strLauncher = m_strLauncher;
    options.vEnvironment = {g_strTraceVariable, g_strFramesVariable};
    if (m_pDisplay)
        options.vEnvironment.push_back("DISPLAY=" + m_pDisplay->name());
    if (limits.nFrames)
        options.vEnvironment.push_back(std::string(g_strFramesVariable) + "=" + std::to_string(limits.nFrames));
    if (!request.strTrace.empty())
        options.vEnvironment.push_back(std::string(g_strTraceVariable) + "=" + request.strTrace);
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
    // -1 tells the sampler that there is no helper group.
    CMachineSampler sampler(child->pid(), m_pDisplay ? m_pDisplay->pid() : -1, request.strSamples);
    const double started = monotonicSeconds();
    // With a frame count, the time is only a backstop; without one, it is the length of the run.
    const double limit = limits.nFrames ? limits.fLimitSeconds : limits.fSeconds;
    double stopSent = 0;
    // Sets the starting point from which the first row in the loop is measured.
    sampler.sample(0);
    std::optional<int> status;
    // The last sample is taken once the run's group has ended.
    const auto lastSample = [&] { sampler.sample(monotonicSeconds() - started); };
    while (!(status = child->wait(kSampleIntervalMs, lastSample)))
    {
        const double now = monotonicSeconds();
        sampler.sample(now - started);
        const bool timeUp = now - started >= limit;
        // SIGINT is sent once, as stopSent is no longer 0 afterwards. If time runs out and Ctrl-C
        // comes in the same pass, the time counts as the reason. Reaching the time is a limit only
        // when frames were asked for; otherwise it is the planned end.
        if ((timeUp || g_bExperimentStop) && !stopSent)
        {
            outcome.bInterrupted = !timeUp;
            outcome.bLimited = timeUp && limits.nFrames;
            child->signalGroup(SIGINT);
            stopSent = now;
        }
        // The grace period runs from the SIGINT: sent at 60 s with 5 s of grace, SIGKILL goes out
        // on the first pass from 65 s on.
        if (stopSent && now - stopSent >= limits.fGraceSeconds && !outcome.bKilled)
        {
            child->signalGroup(SIGKILL);
            outcome.bKilled = true;
        }
    }
    outcome.strWallEnd = utcNow();
    outcome.fMonotonicEnd = monotonicSeconds() - experimentStart;
    outcome.bLost = child->lost();
    // An exit code is kept as it is; a death by signal becomes 128 plus its number, as in a shell,
    // so SIGKILL gives 137.
    outcome.nExitStatus = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    // The child may end after Ctrl-C before the loop has seen the flag. A failing status then
    // counts as interrupted, while a run that still ended with 0 is kept as complete.
    outcome.bInterrupted = outcome.bInterrupted || (g_bExperimentStop && outcome.nExitStatus != 0);
    outcome.stMachine = sampler.summary();
    return outcome;
}

} // namespace velkor
