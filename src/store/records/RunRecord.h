#pragma once

#include "report/reading/ExperimentManifest.h"
#include "report/reading/RunFiles.h"
#include "report/results/RunResult.h"
#include "store/database/Store.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// The label that an experiment's runs carry: their arm's command.
inline constexpr char g_strArmCommandLabel[] = "arm_command";

// What the store is told about a run besides its files.
struct tagRunOrigin
{
    std::vector<tagStoreEntry> vLabels;
    std::string strExecutable; // the velkor that ran it, when known
    std::string strVelkorHash; // its SHA-256, once per executable (executableHashOf)
    std::string strExperiment, strArm;
    int64_t nBlock = 0;
    bool bInterrupted = false;
    std::vector<tagStoreFigure> vEnvironment;
    // What its measurement left out; empty: the warm-up velkor-report leaves out.
    std::optional<tagWarmUp> stWarmUp;
};

// A run read for the store: its figures without the warm-up it was measured
// with (velkor-report's by default), and every frame packed. Empty, with the reason on
// standard error, when the run cannot be read; throws std::runtime_error for
// a run the store must not take as it is.
std::optional<tagStoreRun> storeRunOf(const tagRunFiles& files, const tagRunOrigin& origin);
// A run's identity in the store: the hashes of its log's and trace's bytes
// (a run with nothing else filled in).
tagStoreRun runIdentity(const tagRunFiles& files);
// The warm-up a stored run's figures were computed without, as its figures
// say; velkor-report's for a run that does not say.
tagWarmUp storedWarmUp(CStore& store, int64_t id);
// The origin of each run of an experiment's manifest; with `armLabelled`,
// labelled with its arm's command, so that each arm is its own series.
tagRunOrigin originOf(const tagExperimentManifest& manifest, const tagManifestRun& run, tagRunOrigin common,
                      bool armLabelled);
// The SHA-256 of an executable, hashed once however many runs name it.
std::string executableHashOf(const std::string& path, std::map<std::string, std::string>& known);

} // namespace velkor
