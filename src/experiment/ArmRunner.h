#pragma once

#include "experiment/ArmCommand.h"
#include "experiment/MachineSampler.h"
#include "format/ExperimentFormat.h"

#include <csignal>
#include <string>

namespace velkor
{

// How each run of an arm is made: the experiment decides what runs when, an
// arm runner runs it. The real one starts the arm's command as a process
// beside a sampler of the machine; a test's runs without any process.

// One run to make.
struct tagArmRequest
{
    unsigned nBlock;
    EArm eArm;
    const tagArmCommand* pCommand;
    std::string strLog;     // path of the run's console log
    std::string strTrace;   // path of its frame trace; empty: none
    std::string strSamples; // path of the machine's samples
};

// What a run gave back.
struct tagArmOutcome
{
    int nExitStatus = 0;       // the exit status, or 128 + the signal that ended it
    bool bInterrupted = false; // stopped by the user before its end
    bool bKilled = false;      // did not end by itself within its limit and was killed
    bool bLimited = false;     // a run of frames stopped at its limit (--limit) before its end
    bool bLost = false;        // ended with no status to be had (another process reaped it)
    std::string strStartError; // the run could not be started: why
    std::string strWallStart, strWallEnd;
    double fMonotonicStart = 0, fMonotonicEnd = 0; // seconds since the experiment began
    tagMachineSummary stMachine;
};

// How long a run may take, and how it is stopped.
struct tagRunLimits
{
    double fSeconds = 20;         // a timed run: SIGINT after this long
    unsigned long long nFrames = 0; // a run of frames ends by itself
    double fLimitSeconds = 600;   // with frames: SIGINT after this long nevertheless
    double fGraceSeconds = 30;    // after SIGINT: how long until SIGKILL for its whole process group
};

class IArmRunner
{
public:
    virtual ~IArmRunner() = default;
    // Readies the runs (a private X server when an arm needs one); false
    // after the line that says why.
    virtual bool start(bool needsDisplay) = 0;
    virtual tagArmOutcome run(const tagArmRequest& request, const tagRunLimits& limits, double experimentStart) = 0;
};

// Seconds of the monotonic clock.
double monotonicSeconds();

// Set by the stop signals: the current run is ended and no other starts.
extern volatile sig_atomic_t g_bExperimentStop;

} // namespace velkor
