#pragma once

#include "experiment/ArmCommand.h"
#include "experiment/ArmRunner.h"
#include "format/ExperimentFormat.h"
#include "report/results/SetResult.h"
#include "report/statistics/PairedTest.h"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velkor
{

struct tagExperimentOptions
{
    unsigned nBlocks = 8;
    unsigned nMaxBlocks = 40;       // with a precision: the most blocks added
    tagRunLimits stLimits;
    unsigned long long nWarmUpFrames = 0; // with frames: the first frames of each run left out
    bool bTrace = false;
    unsigned long long nSeed = 0;
    std::optional<double> fPrecision; // percent: add blocks until the rate's interval is this narrow
    // Else, when given: add blocks until it says the complete blocks' log
    // ratios (candidate over baseline) decide what the caller asks.
    std::function<bool(const std::vector<double>&)> fnDecided;
    // The figure of each run whose ratios completeLogRatios gives (and
    // fnDecided is asked about); empty: the average rate.
    std::optional<tagMetricId> stMetric;
    bool bKeepGoing = false;          // after a failed run
    std::string strFolder;
    std::array<tagArmCommand, kArmCount> stArms;
    nlohmann::json stPreflight; // what the machine was told, and how it stood before the first block
};

// One run of an arm in a block, as the manifest records it.
struct tagExperimentRun
{
    unsigned nBlock;
    EArm eArm;
    std::string strLog, strTrace, strSamples; // names in the folder
    tagArmOutcome stOutcome;
    bool bFailed = false;
    unsigned long long nFrames = 0;   // frames the run printed
    std::optional<double> fRate;      // its average rate after the warm-up, as the analysis has it
    std::optional<double> fMetric;    // the options' metric, the rate without one
    std::vector<std::string> vLastLines; // the end of its log, for a run that failed
};

// Runs the experiment: blocks of both arms in an order drawn per block from
// the seed, each run made by the arm runner, the manifest rewritten after
// every run so that it is whole however the experiment ends.
class CExperiment
{
public:
    CExperiment(tagExperimentOptions options, IArmRunner& runner);
    // The exit status: 0; 1 after a failed run or a manifest that could not
    // be written; 130 after Ctrl-C.
    int run();

    const std::vector<tagExperimentRun>& runs() const { return m_vRuns; }
    const std::vector<std::array<EArm, kArmCount>>& orders() const { return m_vOrders; }
    // The log of the candidate's metric (its rate, without one) over the
    // baseline's in each block both completed.
    std::vector<double> completeLogRatios() const;

private:
    bool runBlock(unsigned block);
    void runArm(unsigned block, EArm arm);
    void readFigures(tagExperimentRun& run);
    bool writeManifest(const char* end);
    int finish(const char* end);
    std::string reservePath() const;
    void keepRoomFor(size_t manifestBytes);
    void progress(const tagExperimentRun& run) const;
    bool enough() const;
    void estimateBlocks();

    tagExperimentOptions m_stOptions;
    IArmRunner& m_stRunner;
    std::vector<std::array<EArm, kArmCount>> m_vOrders;
    std::vector<tagExperimentRun> m_vRuns;
    std::array<nlohmann::json, kArmCount> m_stSystems;
    std::mt19937_64 m_stRandom;
    double m_fStart = 0;
    bool m_bManifestLost = false; // the last writing of the manifest stands, whatever comes
    size_t m_nReserved = 0;       // bytes of disk kept for the manifest's last writing
    unsigned m_nExpectedBlocks = 0; // with --precision, the blocks it now expects to run
};

// Writes `text` as the file `path` so that it is whole or not there: into
// `path`.new, synced, then renamed over `path`. 0, or the error (errno) of
// the step that failed; then the old file stays as it was and `path`.new is
// gone.
int writeFileWhole(const std::string& path, const std::string& text);

} // namespace velkor
