#pragma once

#include "experiment/ArmCommand.h"
#include "experiment/MachineSampler.h"
#include "format/ExperimentFormat.h"

#include <nlohmann/json.hpp>

#include <array>
#include <csignal>
#include <random>
#include <string>
#include <vector>

struct tagExperimentOptions
{
    unsigned nBlocks = 8;
    unsigned nMaxBlocks = 40;         // with a precision: the most blocks added
    double fSeconds = 20;             // each run's length, unless nFrames
    unsigned long long nFrames = 0;   // each run's frames, ended by velkor itself
    unsigned long long nWarmUpFrames = 0; // with nFrames: the first frames of each run left out of the analysis
    bool bTrace = false;
    unsigned long long nSeed = 0;
    std::optional<double> fPrecision; // percent: add blocks until the rate's interval is this narrow
    bool bKeepGoing = false;          // after a failed run
    std::string strFolder;
    std::array<tagArmCommand, kArmCount> stArms;
};

// One run of an arm in a block, as the manifest records it.
struct tagExperimentRun
{
    unsigned nBlock;
    EArm eArm;
    std::string strLog, strTrace, strSamples; // names in the folder
    std::string strWallStart, strWallEnd;
    double fMonotonicStart = 0, fMonotonicEnd = 0;
    int nExitStatus = 0; // the exit status, or 128 + the signal that ended it
    bool bInterrupted = false;
    bool bFailed = false;
    unsigned long long nFrames = 0;
    double fFramesPerSecond = 0;
    tagMachineSummary stMachine;
};

// Runs the experiment: blocks of both arms in an order drawn per block from
// the seed, each run a fresh process, the machine sampled beside it, the
// manifest rewritten after every run so that it is whole however the
// experiment ends.
class CExperiment
{
public:
    explicit CExperiment(tagExperimentOptions options);
    // The exit status: 0, 1 after a failed run, 130 after Ctrl-C.
    int run();

private:
    bool runBlock(unsigned block);
    tagExperimentRun runArm(unsigned block, EArm arm);
    bool startDisplay();
    void stopDisplay();
    void writeManifest() const;
    void progress(const tagExperimentRun& run) const;
    bool preciseEnough() const;

    tagExperimentOptions m_stOptions;
    std::vector<std::array<EArm, kArmCount>> m_vOrders;
    std::vector<tagExperimentRun> m_vRuns;
    std::array<nlohmann::json, kArmCount> m_stSystems;
    std::mt19937_64 m_stRandom;
    pid_t m_nDisplayServer = -1;
    std::string m_strDisplay;
    double m_fStart = 0;
};

// Set by SIGINT: the current run is ended and no other starts.
extern volatile sig_atomic_t g_bExperimentStop;
