/*
 * Turns the runs of an experiment into its result: paired rows, drift and clusters per arm,
 * interference, dropped blocks and facts about the system. The runs are moved into the result
 * first and then handled through pointers, so vRuns must not grow or be reordered while the result
 * is built. Rows, drift and clusters use complete blocks alone, while the other findings also look
 * at runs outside them. The rows are decided together once the last one has been added.
 */
#include "report/results/ExperimentResult.h"

#include "format/SystemBlock.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace velkor
{

namespace
{
// Points of the CPUs above the experiment's usual run at which a run stands
// out: other processes' share, and the hypervisor's steal.
const double kOtherCpuStandsOut = 10.0;
// Lower than the limit for other processes, and applied to the run's maximum steal, not to a mean.
const double kStealStandsOut = 5.0;
// Other processes' share of the CPUs in the usual run of a busy machine.
const double kSaturatedOtherCpu = 25.0;
// In percent, and judged as it stands without regard to the other runs; a drop of exactly 10 is
// not named.
const double kFrequencyDropLimit = 10.0;
// In degrees, judged in the same way as the frequency drop.
const double kTemperatureRiseLimit = 10.0;
const double kArmOtherCpuGap = 10.0; // points of the CPUs between the arms' means

// The usual run: the lower quartile, so that a disturbance through half of
// the runs or more, which would be the median, still stands out.
double lowerQuartile(std::vector<double> values)
{
    // Needs at least one value, since the size less one would wrap around at zero. The index
    // rounds down: 8 values give the second smallest, 4 give the smallest.
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 4];
}

// The change of the figure over the span of the points (hours, value), from
// the Theil-Sen slope of its log: the median of the slopes between every two
// points, which one far point cannot move much. In percent.
std::optional<double> driftOverSpan(const std::vector<std::pair<double, double>>& points, double spanHours)
{
    if (points.size() < kLeastRunsForDrift)
        return std::nullopt;
    // Six points give up to 15 slopes. Two points with the same start time have no slope and would
    // divide by zero, so they are passed over. The values must be positive for their logs to be
    // finite.
    std::vector<double> slopes;
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size(); ++j)
            if (points[j].first != points[i].first)
                slopes.push_back((std::log(points[j].second) - std::log(points[i].second)) /
                                 (points[j].first - points[i].first));
    // Happens when all points share one start time.
    if (slopes.empty())
        return std::nullopt;
    // The slope is in log units per hour, so the change over the span is exponential: 0.01 per
    // hour over 5 hours is 0.05, or about 5.13 percent.
    return 100.0 * std::expm1(median(slopes) * spanHours);
}

// Judges a kind of interference that a busy or stealing machine shows in
// every run against the experiment's own runs: only those well above the
// usual run are named.
void findStandingOut(tagExperimentResult& result, EInterference kind, double standsOut,
                     const std::vector<std::pair<std::string, std::optional<double>>>& runs)
{
    // Runs without a reading neither shape the usual level nor count among the runs judged.
    std::vector<double> values;
    for (const auto& run : runs)
        if (run.second)
            values.push_back(*run.second);
    if (values.empty())
        return;
    // With a usual level of 4 and a margin of 10, a run at 14 is named and one at 13.9 is not.
    const double usual = lowerQuartile(values);
    result.vInterferenceLevels.push_back({kind, usual, values.size()});
    for (const auto& [name, value] : runs)
        if (value && *value >= usual + standsOut)
            result.vInterference.push_back({kind, name, *value});
    // Covers what the comparison with the usual run cannot show: if all runs sit at 30 percent
    // none stands out, but the whole experiment is marked as run on a busy machine.
    if (kind == EInterference::OtherProcesses && usual >= kSaturatedOtherCpu)
        result.fSaturatedOtherCpu = usual;
}

void findInterference(tagExperimentResult& result)
{
    // Gathered over all the runs before any is judged, because the usual level has to be known
    // first. Frequency and temperature have fixed limits and are judged at once, so their entries
    // come first in the result.
    std::vector<std::pair<std::string, std::optional<double>>> other, steal;
    for (const tagExperimentRun& run : result.vRuns)
    {
        const tagManifestRun& r = run.stRun;
        // A run that did not finish could distort the usual level. Runs that finished count here
        // even if their block is incomplete.
        if (r.bFailed || r.bInterrupted)
            continue;
        const std::string& name = run.stFigures.strName;
        other.push_back({name, r.fOtherCpuMean});
        steal.push_back({name, r.fStealMax});
        if (r.fFrequencyDrop && *r.fFrequencyDrop > kFrequencyDropLimit)
            result.vInterference.push_back({EInterference::Frequency, name, *r.fFrequencyDrop});
        if (r.fTemperatureRise && *r.fTemperatureRise > kTemperatureRiseLimit)
            result.vInterference.push_back({EInterference::Temperature, name, *r.fTemperatureRise});
    }
    findStandingOut(result, EInterference::OtherProcesses, kOtherCpuStandsOut, other);
    findStandingOut(result, EInterference::Steal, kStealStandsOut, steal);
}

// Each block that the analysis leaves out, with the reason of its first run that cannot count.
void findDroppedBlocks(tagExperimentResult& result)
{
    // Filled with the planned blocks first, so that a block with no run at all is still reported.
    // A run with a block number outside the plan adds its own entry, with the other arm null.
    std::map<unsigned, std::array<const tagExperimentRun*, kArmCount>> blocks;
    for (unsigned block = 1; block <= result.stManifest.nBlocksPlanned; ++block)
        blocks[block] = {nullptr, nullptr};
    // If a block has two runs of the same arm, the later one in the list is kept.
    for (const tagExperimentRun& run : result.vRuns)
        blocks[run.stRun.nBlock][run.stRun.eArm] = &run;
    for (const auto& [block, pair] : blocks)
    {
        std::string reason;
        // Stops at the first arm with a reason, so a block gets one reason even when both arms
        // fell short. A run that is both interrupted and failed is reported as interrupted.
        for (int arm = 0; arm < kArmCount && reason.empty(); ++arm)
        {
            const tagExperimentRun* run = pair[size_t(arm)];
            const std::string whose = std::string("its ") + g_strArmNames[arm] + "'s run ";
            if (!run)
                reason = whose + "did not run";
            else if (run->stRun.bInterrupted)
                reason = whose + "was interrupted";
            else if (run->stRun.bFailed)
                reason = whose + "failed";
            else if (!run->stFigures.nFrames)
                reason = whose + "has no frames after the warm-up";
        }
        if (!reason.empty())
            result.vDroppedBlocks.push_back({block, reason});
    }
}

// The metric's value in each of the runs, in their order.
std::vector<std::optional<double>> valuesOf(const std::vector<const tagExperimentRun*>& runs, const tagMetricId& metric)
{
    // A missing value stays in the list as an empty one, which keeps position i the same block in
    // both arms.
    std::vector<std::optional<double>> values;
    for (const tagExperimentRun* run : runs)
        values.push_back(metricValue(run->stFigures, metric));
    return values;
}

void findFacts(tagExperimentResult& result, const std::array<const tagRunFigures*, kArmCount>& first)
{
    // The renderer and the swap settings are read from the baseline arm alone; a candidate that
    // differs shows up in vArmDifferences.
    if (first[kArmBaseline])
    {
        const std::vector<tagSystemValue>& system = first[kArmBaseline]->vSystem;
        if (const std::string* renderer = systemValue(system, kSystemGlRenderer))
            if (const char* software = softwareRenderer(*renderer))
                result.strSoftwareRenderer = software;
        // Text that does not start with a number gives 0.
        if (const std::string* interval = systemValue(system, kSystemSwapInterval))
            result.nSwapInterval = std::strtol(interval->c_str(), nullptr, 10);
        result.bSwapsPaced = swapsPaced(system);
    }
    if (first[kArmBaseline] && first[kArmCandidate])
        result.vArmDifferences = systemDifferences(first[kArmBaseline]->vSystem, first[kArmCandidate]->vSystem);
    // Looks at all runs, failed and interrupted ones too. One run that drew nothing marks its
    // whole arm.
    for (const tagExperimentRun& run : result.vRuns)
        if (drewNothing(run.stFigures.vSystem))
            result.vBlank[size_t(run.stRun.eArm)] = true;
}
}

tagExperimentResult experimentResultOf(tagExperimentManifest manifest, const tagWarmUp& warmUp,
                                       std::vector<tagExperimentRun> runs, const tagMetricId& primary)
{
    tagExperimentResult result;
    result.stManifest = std::move(manifest);
    result.stWarmUp = warmUp;
    // Must come before the loops below, which keep pointers to the elements of this vector.
    result.vRuns = std::move(runs);
    result.stPrimary = primary;

    // A block counts when both of its arms ran whole and measured frames.
    std::map<unsigned, std::array<const tagExperimentRun*, kArmCount>> blocks;
    // The first usable run of each arm, whether or not its block is complete.
    std::array<const tagRunFigures*, kArmCount> first = {nullptr, nullptr};
    for (const tagExperimentRun& run : result.vRuns)
    {
        // Not exclusive: a run with both flags is listed in both vectors.
        if (run.stRun.bFailed)
            result.vFailedRuns.push_back(run.stFigures.strName);
        if (run.stRun.bInterrupted)
            result.vInterruptedRuns.push_back(run.stFigures.strName);
        if (run.stRun.bFailed || run.stRun.bInterrupted || !run.stFigures.nFrames)
            continue;
        blocks[run.stRun.nBlock][run.stRun.eArm] = &run;
        // Taken over the usable runs, including those whose partner is missing.
        result.nUnitUs = std::max(result.nUnitUs, run.stFigures.nUnitUs);
        if (!first[run.stRun.eArm])
            first[run.stRun.eArm] = &run.stFigures;
    }
    // The map yields the blocks in ascending order and both arms are filled in the same step, so
    // entry i of either arm belongs to the same block. pairedRow relies on this.
    std::vector<const tagExperimentRun*> byArm[kArmCount];
    for (const auto& [block, pair] : blocks)
        if (pair[kArmBaseline] && pair[kArmCandidate])
            for (int arm = 0; arm < kArmCount; ++arm)
            {
                byArm[arm].push_back(pair[size_t(arm)]);
                result.vRunNames[size_t(arm)].push_back(pair[size_t(arm)]->stFigures.strName);
            }
    result.nCompleteBlocks = byArm[kArmBaseline].size();

    for (const tagMetricId& metric : experimentMetrics())
    {
        const auto unresolved = [&](const tagExperimentRun* run) {
            const std::vector<tagMetricId>& gaps = run->stFigures.vBelowResolution;
            return std::find(gaps.begin(), gaps.end(), metric) != gaps.end();
        };
        // One run that cannot resolve the figure removes it for both arms, because leaving out
        // single runs would compare fewer blocks for this figure than for the others.
        if (std::any_of(byArm[kArmBaseline].begin(), byArm[kArmBaseline].end(), unresolved) ||
            std::any_of(byArm[kArmCandidate].begin(), byArm[kArmCandidate].end(), unresolved))
        {
            result.vBelowResolution.push_back(metric);
            continue;
        }
        tagComparedRow row =
            pairedRow(metric, valuesOf(byArm[kArmBaseline], metric), valuesOf(byArm[kArmCandidate], metric));
        // Set before decideTogether, which keeps the primary row out of the adjustment.
        row.bPrimary = metric == primary;
        if (!row.vBlockRatios.empty() || row.bPrimary)
            result.vRows.push_back(row);
    }
    decideTogether(result.vRows);

    // Start time in hours and the primary figure's value: a start at 7200 seconds becomes 2.
    std::array<std::vector<std::pair<double, double>>, kArmCount> points;
    for (int arm = 0; arm < kArmCount; ++arm)
    {
        std::vector<double> values, other;
        for (const tagExperimentRun* run : byArm[arm])
            if (const std::optional<double> value = metricValue(run->stFigures, primary))
            {
                points[size_t(arm)].push_back({run->stRun.fMonotonicStart / 3600.0, *value});
                values.push_back(*value);
                if (run->stRun.fOtherCpuMean)
                    other.push_back(*run->stRun.fOtherCpuMean);
            }
        // The latest start in either arm. Both arms must be through this loop before the drift is
        // worked out, hence the separate loop below.
        for (const auto& point : points[size_t(arm)])
            result.fSpanHours = std::max(result.fSpanHours, point.first);
        // Clusters are sought within one arm at a time, so a difference between the arms cannot
        // pass for two regimes.
        result.vRegimes[size_t(arm)] = findClusters(values, primary.eKind == EMetric::AverageRate ? 0.0 : 1.0);
        // The median of the runs' means, so one disturbed run hardly moves it.
        if (!other.empty())
            result.vOtherCpu[size_t(arm)] = median(other);
    }
    for (int arm = 0; arm < kArmCount; ++arm)
        result.vDriftPercent[size_t(arm)] = driftOverSpan(points[size_t(arm)], result.fSpanHours);
    findInterference(result);
    findDroppedBlocks(result);
    findFacts(result, first);
    return result;
}

bool armsDifferInLoad(const tagExperimentResult& result)
{
    // False when either arm has no reading. Shares of 12 and 23 differ by 11 points and count; a
    // gap of exactly 10 does not.
    const auto& [baseline, candidate] = result.vOtherCpu;
    return baseline && candidate && std::fabs(*baseline - *candidate) > kArmOtherCpuGap;
}

} // namespace velkor
