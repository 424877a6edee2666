#include "report/output/ExperimentJson.h"

#include "report/output/Json.h"
#include "report/output/SetText.h"

#include <cmath>

namespace velkor
{

nlohmann::ordered_json experimentJson(const tagExperimentResult& e)
{
    using nlohmann::ordered_json;
    ordered_json json = jsonHeader();
    const tagExperimentManifest& m = e.stManifest;
    json["experiment"] = m.strFolder;
    json["seed"] = m.nSeed;
    json["blocks_planned"] = m.nBlocksPlanned;
    json["blocks_complete"] = e.nCompleteBlocks;
    json["commands"] = {{"baseline", m.strCommands[kArmBaseline]}, {"candidate", m.strCommands[kArmCandidate]}};
    json["failed_runs"] = e.vFailedRuns;
    json["interrupted_runs"] = e.vInterruptedRuns;
    json["primary"] = metricKey(e.stPrimary);
    ordered_json rows = ordered_json::array();
    for (const tagPairedMetric& row : e.vRows)
    {
        const char* verdict = row.eVerdict == EVerdict::Same ? "same" : row.eVerdict == EVerdict::Faster ? "faster" : "slower";
        rows.push_back({{"metric", metricKey(row.stMetric)},
                        {"primary", row.bPrimary},
                        {"baseline_median", row.fBaselineMedian},
                        {"candidate_median", row.fCandidateMedian},
                        {"block_ratios", [&] {
                             std::vector<double> ratios;
                             for (double r : row.vLogRatios)
                                 ratios.push_back(std::exp(r));
                             return ratios;
                         }()},
                        {"ratio", row.stRatio.fRatio},
                        {"ratio_low", rateJson(row.bTooFewBlocks ? std::nullopt : row.stRatio.fLow)},
                        {"ratio_high", rateJson(row.bTooFewBlocks ? std::nullopt : row.stRatio.fHigh)},
                        {"signed_rank_w_plus", row.stTest.fPositiveRanks},
                        {"p_value", row.bTooFewBlocks ? ordered_json(nullptr) : ordered_json(row.stTest.fPValue)},
                        {"p_value_holm", rateJson(row.bTooFewBlocks ? std::nullopt : row.fHolmPValue)},
                        {"exact", row.stTest.bExact},
                        {"least_p_value", row.stTest.fLeastPValue},
                        {"verdict", verdict},
                        {"too_few_blocks", row.bTooFewBlocks}});
    }
    json["rows"] = rows;
    ordered_json notCompared = ordered_json::array();
    for (const tagMetricId& metric : e.vBelowResolution)
        notCompared.push_back(metricKey(metric));
    json["not_compared"] = {{"metrics", notCompared}, {"reason", belowResolutionText(e.nUnitUs)}};
    json["drift_percent"] = {{"baseline", rateJson(e.vDriftPercent[kArmBaseline])},
                             {"candidate", rateJson(e.vDriftPercent[kArmCandidate])}};
    json["span_hours"] = e.fSpanHours;
    ordered_json dropped = ordered_json::array();
    for (const tagDroppedBlock& block : e.vDroppedBlocks)
        dropped.push_back({{"block", block.nBlock}, {"reason", block.strReason}});
    json["dropped_blocks"] = dropped;
    json["busy_machine_other_cpu_percent"] = rateJson(e.fSaturatedOtherCpu);
    json["end"] = m.strEnd ? ordered_json(*m.strEnd) : ordered_json(nullptr);
    ordered_json interference = ordered_json::array();
    const char* kinds[] = {"other_processes", "steal", "frequency", "temperature"};
    for (const tagInterference& item : e.vInterference)
        interference.push_back({{"run", item.strRun}, {"kind", kinds[int(item.eKind)]}, {"value", item.fValue}});
    json["interference"] = interference;
    json["other_cpu_percent"] = {{"baseline", rateJson(e.vOtherCpu[kArmBaseline])},
                                 {"candidate", rateJson(e.vOtherCpu[kArmCandidate])}};
    json["arms_differ_in_load"] = armsDifferInLoad(e);
    json["software_renderer"] = e.strSoftwareRenderer.empty() ? ordered_json(nullptr) : ordered_json(e.strSoftwareRenderer);
    json["swap_interval"] = e.nSwapInterval ? ordered_json(*e.nSwapInterval) : ordered_json(nullptr);
    json["swaps_paced"] = e.bSwapsPaced;
    ordered_json differences = ordered_json::array();
    for (const tagSystemDifference& d : e.vArmDifferences)
        differences.push_back({{"name", d.strName}, {"baseline", d.strFirst}, {"candidate", d.strSecond}});
    json["system_differences"] = differences;
    return json;
}

} // namespace velkor
