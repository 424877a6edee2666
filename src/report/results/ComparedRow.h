#pragma once

#include "report/results/SetResult.h"

#include <optional>
#include <vector>

namespace velkor
{

// One model for every comparison of a candidate with a baseline: a row per
// figure, filled by one of two strategies (runs against runs, unpaired; or
// the runs of each block against each other, paired), and decided by one
// rule, alone or with the other rows of its table.

// How the two sides are matched.
enum class EPairing
{
    Runs,   // every run of one side against every run of the other: Mann-Whitney U, a bootstrap interval
    Blocks, // each block's candidate run against its own baseline run: Wilcoxon signed-rank, Hodges-Lehmann
};

// What a row can say: no significant difference (or too few runs or blocks
// to tell), or a significant change for the better or the worse.
enum class EVerdict
{
    Same,
    Faster,
    Slower,
};

inline constexpr double kSignificanceLevel = 0.05;
// Blocks needed before a paired verdict is possible: with 5 the least p is 0.0625.
inline constexpr size_t kLeastBlocksForVerdict = 6;

struct tagComparedRow
{
    tagMetricId stMetric;
    bool bPrimary = false;
    EPairing ePairing = EPairing::Runs;
    // Each side's level: the mean over its runs (unpaired), the median of the
    // complete blocks' runs (paired).
    double fBaseline = 0, fCandidate = 0;
    // Candidate / baseline: the ratio of the means, or the Hodges-Lehmann
    // estimate of the blocks' ratios; empty when the baseline's mean is 0.
    std::optional<double> fRatio;
    std::optional<double> fLow, fHigh; // the ratio's 95% interval
    std::vector<double> vBlockRatios;  // paired: candidate / baseline, block by block
    double fStatistic = 0;             // Mann-Whitney U, or the signed-rank W+
    double fPValue = 1;                // the test's own, two-sided
    double fLeastPValue = 1;           // the smallest p-value these sizes can give
    bool bExact = false;               // p from the exact distribution
    // No verdict is possible: too few runs (the least p is not below the
    // level) or too few blocks.
    bool bTooFew = false;
    std::optional<double> fHolmPValue; // adjusted with the table's other rows; empty for the primary row
    double fDecisionPValue = 1;        // the p the verdict is taken at
    bool bSignificant = false;
    EVerdict eVerdict = EVerdict::Same;
    std::optional<double> fChangePercent; // the ratio's change, in percent

    // Paired: the sides' medians move the other way from the blocks' ratio:
    // runs of different moments pooled, against runs paired within their block.
    bool mediansDisagree() const;
};

// The sides' values, run by run, compared unpaired.
tagComparedRow unpairedRow(const tagMetricId& metric, const std::vector<double>& baseline,
                           const std::vector<double>& candidate);
// The sides' values, block by block, compared paired; blocks where either
// value is missing or not positive are left out.
tagComparedRow pairedRow(const tagMetricId& metric, const std::vector<std::optional<double>>& baseline,
                         const std::vector<std::optional<double>>& candidate);
// The verdict at `pValue`: significant when a verdict is possible, p is
// below the level and the interval excludes 1; better or worse by the
// ratio's side of 1 and whether the figure is a rate or a time.
void decideAt(tagComparedRow& row, double pValue);
// The rows other than the primary one that can reach a verdict are tested
// together: their p-values adjusted (Holm), so that many rows do not make a
// false "faster" or "slower" likely, and each decided at its adjusted p.
void decideTogether(std::vector<tagComparedRow>& rows);

} // namespace velkor
