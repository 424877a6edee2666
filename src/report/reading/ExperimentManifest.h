#pragma once

#include "format/ExperimentFormat.h"
#include "report/reading/RunFiles.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// One run of an experiment, as its manifest lists it.
struct tagManifestRun
{
    unsigned nBlock = 0;
    EArm eArm = kArmBaseline;
    std::string strLog, strTrace, strSamples; // paths, empty when absent
    double fMonotonicStart = 0;               // seconds since the experiment began
    int nExitStatus = 0;
    bool bInterrupted = false;
    bool bFailed = false;
    std::optional<double> fOtherCpuMean, fOtherCpuBusyShare, fStealMax, fFrequencyDrop, fTemperatureRise;
};

struct tagExperimentManifest
{
    std::string strFolder;
    unsigned long long nSeed = 0;
    unsigned nBlocksPlanned = 0;
    // Runs of equal work leave out their first frames rather than seconds:
    // how long a warm-up takes depends on the speed being measured.
    std::optional<unsigned long long> nWarmUpFrames;
    std::string strCommands[kArmCount];
    std::string strPrograms[kArmCount]; // the velkor each arm ran
    std::vector<tagManifestRun> vRuns;
    std::optional<std::string> strEnd;      // how it ended; empty: not recorded
    std::vector<std::string> vEnvironment;  // NAME=VALUE the runs inherited that change a GPU run
    std::vector<std::string> vPreflightWarnings;
};

// A run's files, named by its log's stem ("block-01-baseline").
tagRunFiles runFilesOf(const tagManifestRun& run);

// Whether the folder holds an experiment's manifest.
bool isExperimentFolder(const std::string& folder);
// The manifest, or why it cannot be read (`error`).
std::optional<tagExperimentManifest> readManifest(const std::string& folder, std::string& error);

} // namespace velkor
