#pragma once

#include "report/reading/ExperimentManifest.h"
#include "report/results/ComparedRow.h"
#include "report/results/SetResult.h"
#include "report/statistics/PairedTest.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// A run of an experiment with its figures.
struct tagExperimentRun
{
    tagManifestRun stRun;
    tagRunFigures stFigures;
};

// Why a run's figures may not be the machine's alone. The first two are
// judged against the experiment's own runs: a machine that is always this
// busy makes every run alike, and only a run that stands out is named.
enum class EInterference
{
    OtherProcesses, // fValue: other processes' mean share of the CPUs in the run, %
    Steal,          // fValue: the most the hypervisor stole, % of the CPUs
    Frequency,      // fValue: how far a CPU's frequency fell below its start, %
    Temperature,    // fValue: how far a thermal zone rose, degrees C
};

struct tagInterference
{
    EInterference eKind;
    std::string strRun;
    double fValue;
};

// A kind of interference over the runs that ran whole: their usual level
// (the lower quartile) beside which a run stands out.
struct tagInterferenceLevel
{
    EInterference eKind;
    double fUsual;
    size_t nRuns; // the runs judged
};

// A block that the analysis leaves out, and why.
struct tagDroppedBlock
{
    unsigned nBlock;
    std::string strReason;
};

struct tagExperimentResult
{
    tagExperimentManifest stManifest;
    tagWarmUp stWarmUp;
    std::vector<tagExperimentRun> vRuns;
    size_t nCompleteBlocks = 0;
    std::vector<std::string> vFailedRuns, vInterruptedRuns;
    tagMetricId stPrimary;
    std::vector<tagComparedRow> vRows; // paired, over the complete blocks
    // Figures without a row: whole units cannot carry them in some run.
    std::vector<tagMetricId> vBelowResolution;
    U64 nUnitUs = 1; // the coarsest clock unit among the runs
    std::vector<tagDroppedBlock> vDroppedBlocks;
    // The primary figure's trend over the experiment, per arm, as its change
    // over the experiment's own span, from the Theil-Sen slope of its log
    // (one slow block does not make a trend); empty with too few runs.
    std::array<std::optional<double>, kArmCount> vDriftPercent;
    double fSpanHours = 0;
    std::vector<tagInterference> vInterference;
    std::vector<tagInterferenceLevel> vInterferenceLevels;
    // Other processes took this share of the CPUs in the usual run: the whole
    // experiment ran on a busy machine. Empty on a machine that was not.
    std::optional<double> fSaturatedOtherCpu;
    // Other processes' mean share of the CPUs in each arm's runs.
    std::array<std::optional<double>, kArmCount> vOtherCpu;
    // Pre-flight facts.
    std::string strSoftwareRenderer; // empty: a hardware renderer
    std::optional<long> nSwapInterval; // in force
    bool bSwapsPaced = false;          // by a display: frames wait for its refresh
    std::array<bool, kArmCount> vBlank = {false, false}; // an arm's runs drew nothing
    std::vector<tagSystemDifference> vArmDifferences;
    std::array<std::optional<tagClusters>, kArmCount> vRegimes; // of the primary figure, within each arm
    std::array<std::vector<std::string>, kArmCount> vRunNames; // the complete blocks' runs, by arm
};

// Runs of an arm before a drift is given.
inline constexpr size_t kLeastRunsForDrift = 6;

// Other processes took a very different share of the CPUs in the two arms.
bool armsDifferInLoad(const tagExperimentResult& result);

tagExperimentResult experimentResultOf(tagExperimentManifest manifest, const tagWarmUp& warmUp,
                                       std::vector<tagExperimentRun> runs, const tagMetricId& primary);

} // namespace velkor
