#include "report/results/ExperimentResult.h"

#include "format/SystemBlock.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
const double kBusyOtherShare = 0.25;
const double kStealLimit = 5.0;
const double kFrequencyDropLimit = 10.0;
const double kTemperatureRiseLimit = 10.0;
const double kArmOtherCpuGap = 10.0; // points of the CPUs between the arms' means

// The least-squares slope of ln(value) against hours, in % per hour.
std::optional<double> driftPerHour(const std::vector<std::pair<double, double>>& points)
{
    if (points.size() < 3)
        return std::nullopt;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [hours, value] : points)
    {
        const double y = std::log(value);
        sx += hours, sy += y, sxx += hours * hours, sxy += hours * y;
    }
    const double n = double(points.size());
    const double denominator = n * sxx - sx * sx;
    if (denominator <= 0)
        return std::nullopt;
    return 100.0 * (n * sxy - sx * sy) / denominator;
}

void findInterference(tagExperimentResult& result)
{
    for (const tagExperimentRun& run : result.vRuns)
    {
        const tagManifestRun& r = run.stRun;
        if (r.bFailed || r.bInterrupted)
            continue;
        const std::string& name = run.stFigures.strName;
        if (r.fOtherCpuBusyShare && *r.fOtherCpuBusyShare > kBusyOtherShare)
            result.vInterference.push_back({EInterference::OtherProcesses, name, 100.0 * *r.fOtherCpuBusyShare});
        if (r.fStealMax && *r.fStealMax > kStealLimit)
            result.vInterference.push_back({EInterference::Steal, name, *r.fStealMax});
        if (r.fFrequencyDrop && *r.fFrequencyDrop > kFrequencyDropLimit)
            result.vInterference.push_back({EInterference::Frequency, name, *r.fFrequencyDrop});
        if (r.fTemperatureRise && *r.fTemperatureRise > kTemperatureRiseLimit)
            result.vInterference.push_back({EInterference::Temperature, name, *r.fTemperatureRise});
    }
}

tagPairedMetric pairedMetric(const tagMetricId& metric, const std::vector<const tagExperimentRun*>& baseline,
                             const std::vector<const tagExperimentRun*>& candidate)
{
    tagPairedMetric row;
    row.stMetric = metric;
    std::vector<double> baselineValues, candidateValues;
    for (size_t b = 0; b < baseline.size(); ++b)
    {
        const std::optional<double> first = metricValue(baseline[b]->stFigures, metric);
        const std::optional<double> second = metricValue(candidate[b]->stFigures, metric);
        if (!first || !second || *first <= 0 || *second <= 0)
            continue;
        baselineValues.push_back(*first);
        candidateValues.push_back(*second);
        row.vLogRatios.push_back(std::log(*second / *first));
    }
    if (!baselineValues.empty())
    {
        row.fBaselineMedian = median(baselineValues);
        row.fCandidateMedian = median(candidateValues);
    }
    row.stRatio = pairedRatio(row.vLogRatios);
    row.stTest = signedRank(row.vLogRatios);
    row.fDecisionPValue = row.stTest.fPValue;
    row.fChangePercent = 100.0 * (row.stRatio.fRatio - 1.0);
    row.bTooFewBlocks = row.vLogRatios.size() < kLeastBlocksForVerdict;
    return row;
}

void decide(tagPairedMetric& row)
{
    const bool excludesOne =
        row.stRatio.fLow && row.stRatio.fHigh && (*row.stRatio.fLow > 1.0 || *row.stRatio.fHigh < 1.0);
    const bool significant = !row.bTooFewBlocks && row.fDecisionPValue < kSignificanceLevel && excludesOne;
    if (!significant)
    {
        row.eVerdict = EVerdict::Same;
        return;
    }
    const bool higher = row.stRatio.fRatio > 1.0;
    row.eVerdict = higher == row.stMetric.higherIsBetter() ? EVerdict::Faster : EVerdict::Slower;
}

void findFacts(tagExperimentResult& result, const std::array<const tagRunFigures*, kArmCount>& first)
{
    if (first[kArmBaseline])
    {
        const std::vector<tagSystemValue>& system = first[kArmBaseline]->vSystem;
        if (const std::string* renderer = systemValue(system, kSystemGlRenderer))
            if (const char* software = softwareRenderer(*renderer))
                result.strSoftwareRenderer = software;
        if (const std::string* interval = systemValue(system, kSystemSwapInterval))
            result.nSwapInterval = std::strtol(interval->c_str(), nullptr, 10);
        result.bSwapsPaced = swapsPaced(system);
    }
    if (first[kArmBaseline] && first[kArmCandidate])
        result.vArmDifferences = systemDifferences(first[kArmBaseline]->vSystem, first[kArmCandidate]->vSystem);
}
}

tagExperimentResult experimentResultOf(tagExperimentManifest manifest, const tagWarmUp& warmUp,
                                       std::vector<tagExperimentRun> runs, const tagMetricId& primary)
{
    tagExperimentResult result;
    result.stManifest = std::move(manifest);
    result.stWarmUp = warmUp;
    result.vRuns = std::move(runs);
    result.stPrimary = primary;

    // A block counts when both of its arms ran whole and measured frames.
    std::map<unsigned, std::array<const tagExperimentRun*, kArmCount>> blocks;
    std::array<const tagRunFigures*, kArmCount> first = {nullptr, nullptr};
    for (const tagExperimentRun& run : result.vRuns)
    {
        if (run.stRun.bFailed)
            result.vFailedRuns.push_back(run.stFigures.strName);
        if (run.stRun.bInterrupted)
            result.vInterruptedRuns.push_back(run.stFigures.strName);
        if (run.stRun.bFailed || run.stRun.bInterrupted || !run.stFigures.nFrames)
            continue;
        blocks[run.stRun.nBlock][run.stRun.eArm] = &run;
        result.nUnitUs = std::max(result.nUnitUs, run.stFigures.nUnitUs);
        if (!first[run.stRun.eArm])
            first[run.stRun.eArm] = &run.stFigures;
    }
    std::vector<const tagExperimentRun*> byArm[kArmCount];
    for (const auto& [block, pair] : blocks)
        if (pair[kArmBaseline] && pair[kArmCandidate])
            for (int arm = 0; arm < kArmCount; ++arm)
            {
                byArm[arm].push_back(pair[size_t(arm)]);
                result.vRunNames[size_t(arm)].push_back(pair[size_t(arm)]->stFigures.strName);
            }
    result.nCompleteBlocks = byArm[kArmBaseline].size();

    std::vector<double> others;
    std::vector<size_t> otherRows;
    for (const tagMetricId& metric : experimentMetrics())
    {
        const auto unresolved = [&](const tagExperimentRun* run) {
            const std::vector<tagMetricId>& gaps = run->stFigures.vBelowResolution;
            return std::find(gaps.begin(), gaps.end(), metric) != gaps.end();
        };
        if (std::any_of(byArm[kArmBaseline].begin(), byArm[kArmBaseline].end(), unresolved) ||
            std::any_of(byArm[kArmCandidate].begin(), byArm[kArmCandidate].end(), unresolved))
        {
            result.vBelowResolution.push_back(metric);
            continue;
        }
        tagPairedMetric row = pairedMetric(metric, byArm[kArmBaseline], byArm[kArmCandidate]);
        if (row.vLogRatios.empty() && !(metric == primary))
            continue;
        row.bPrimary = metric == primary;
        if (!row.bPrimary)
        {
            others.push_back(row.stTest.fPValue);
            otherRows.push_back(result.vRows.size());
        }
        result.vRows.push_back(row);
    }
    const std::vector<double> adjusted = holmAdjusted(others);
    for (size_t i = 0; i < otherRows.size(); ++i)
    {
        result.vRows[otherRows[i]].fHolmPValue = adjusted[i];
        result.vRows[otherRows[i]].fDecisionPValue = adjusted[i];
    }
    for (tagPairedMetric& row : result.vRows)
        decide(row);

    for (int arm = 0; arm < kArmCount; ++arm)
    {
        std::vector<std::pair<double, double>> points;
        std::vector<double> values, other;
        for (const tagExperimentRun* run : byArm[arm])
            if (const std::optional<double> value = metricValue(run->stFigures, primary))
            {
                points.push_back({run->stRun.fMonotonicStart / 3600.0, *value});
                values.push_back(*value);
                if (run->stRun.fOtherCpuMean)
                    other.push_back(*run->stRun.fOtherCpuMean);
            }
        result.vDriftPerHour[size_t(arm)] = driftPerHour(points);
        for (const auto& point : points)
            result.fSpanHours = std::max(result.fSpanHours, point.first);
        result.vRegimes[size_t(arm)] = findClusters(values, primary.eKind == EMetric::AverageRate ? 0.0 : 1.0);
        if (!other.empty())
            result.vOtherCpu[size_t(arm)] = median(other);
    }
    findInterference(result);
    findFacts(result, first);
    return result;
}

bool armsDifferInLoad(const tagExperimentResult& result)
{
    const auto& [baseline, candidate] = result.vOtherCpu;
    return baseline && candidate && std::fabs(*baseline - *candidate) > kArmOtherCpuGap;
}
