/*
 * Gathers an experiment's result into one JSON object, starting from the common header and adding
 * keys in a fixed order. Values come from the manifest (what was planned and run) and from the
 * analysis (what was found), and the compared rows are delegated to comparedRowsJson. Keys are
 * written even when there is nothing to tell, with null or an empty array as the value.
 */
#include "report/output/ExperimentJson.h"

#include "report/output/ComparisonJson.h"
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
    // Braces around pairs that start with a string make a JSON object, here and in the entries
    // below.
    json["commands"] = {{"baseline", m.strCommands[kArmBaseline]}, {"candidate", m.strCommands[kArmCandidate]}};
    json["failed_runs"] = e.vFailedRuns;
    json["interrupted_runs"] = e.vInterruptedRuns;
    json["primary"] = metricKey(e.stPrimary);
    json["rows"] = comparedRowsJson(e.vRows);
    // Made an array at once: a default-constructed value would print as null, not as [], when no
    // metric is pushed.
    ordered_json notCompared = ordered_json::array();
    for (const tagMetricId& metric : e.vBelowResolution)
        notCompared.push_back(metricKey(metric));
    // The reason is written even when the metrics list is empty.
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
    // Indexed by the number behind EInterference, so the words must stand in the enumeration's
    // order, and a new kind needs its word here.
    const char* kinds[] = {"other_processes", "steal", "frequency", "temperature"};
    for (const tagInterference& item : e.vInterference)
        interference.push_back({{"run", item.strRun}, {"kind", kinds[int(item.eKind)]}, {"value", item.fValue}});
    json["interference"] = interference;
    json["other_cpu_percent"] = {{"baseline", rateJson(e.vOtherCpu[kArmBaseline])},
                                 {"candidate", rateJson(e.vOtherCpu[kArmCandidate])}};
    json["arms_differ_in_load"] = armsDifferInLoad(e);
    json["software_renderer"] = e.strSoftwareRenderer.empty() ? ordered_json(nullptr) : ordered_json(e.strSoftwareRenderer);
    // Null means that no interval is held, which differs from an interval of 0, written as a
    // number.
    json["swap_interval"] = e.nSwapInterval ? ordered_json(*e.nSwapInterval) : ordered_json(nullptr);
    json["swaps_paced"] = e.bSwapsPaced;
    ordered_json differences = ordered_json::array();
    for (const tagSystemDifference& d : e.vArmDifferences)
        differences.push_back({{"name", d.strName}, {"baseline", d.strFirst}, {"candidate", d.strSecond}});
    json["system_differences"] = differences;
    return json;
}

} // namespace velkor
