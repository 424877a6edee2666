#pragma once

#include <optional>
#include <vector>

namespace velkor
{

// Statistics over paired runs: in each block of an experiment the candidate
// ran beside the baseline, so each block gives one difference (of logs: a
// ratio) and drift between blocks cancels out.

// Two-sided Wilcoxon signed-rank test that the differences are centred on 0.
// Zero differences are left out (Wilcoxon's own rule).
struct tagSignedRank
{
    double fPositiveRanks; // W+: the ranks of the positive differences, summed
    size_t nPairs;         // the non-zero differences ranked
    double fPValue;        // two-sided; 1 with no pair
    double fLeastPValue;   // the smallest p-value nPairs pairs can give
    bool bExact;           // from the exact distribution (no ties, not too many pairs)
};
tagSignedRank signedRank(const std::vector<double>& differences);

// The smallest two-sided p-value that n pairs without ties can give: 2 / 2^n.
double leastSignedRankPValue(size_t n);

// How many of the 2^n sign patterns of ranks 1..n give W+ = w, for w from 0
// to n(n+1)/2.
std::vector<double> signedRankCounts(size_t n);

// The ratio of the candidate to the baseline over paired blocks, from the
// logs of the blocks' ratios, as the signed-rank test sees them: the
// Hodges-Lehmann estimate (the median of the Walsh averages, the pairwise
// means of the log ratios), and the distribution-free interval that inverts
// the test (the Walsh averages between its critical ranks). The estimate lies
// inside the interval, so one slow block cannot turn a ratio against the
// interval beside it, as a geometric mean can. The interval covers the true
// ratio at least as often as it claims whenever the log ratios are symmetric
// about it, which the random order of the arms in each block makes them
// under no change.
struct tagPairedRatio
{
    double fRatio; // the Hodges-Lehmann estimate; 1 without blocks
    std::optional<double> fLow, fHigh; // empty with too few blocks for the confidence
};
tagPairedRatio pairedRatio(const std::vector<double>& logRatios, double confidence = 0.95);

// How far the interval reaches from the estimate, at its wider side, in
// percent of the estimate; empty without an interval.
std::optional<double> halfWidthPercent(const tagPairedRatio& ratio);

// The blocks after which the interval is expected to be within
// `precisionPercent`, from the spread of the blocks so far: their
// variance, scaled so that it is as often above the true one as below
// (the median of its chi-squared distribution), gives normal blocks of the
// same spread, and the interval of such blocks (exactly as pairedRatio
// makes it, which with few blocks narrows faster than one over the root of
// their number) is found for each count. At least the blocks so far; needs
// two of them.
size_t blocksNeeded(const std::vector<double>& logRatios, double precisionPercent);

} // namespace velkor
