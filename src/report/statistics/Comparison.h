#pragma once

#include <optional>
#include <vector>

namespace velkor
{

// Statistics over runs: within one run the frames are not independent
// samples, so a run is the unit of every comparison here.

// Two-sided Mann-Whitney U test of two samples.
struct tagMannWhitney
{
    double fU;            // pairs in which the second sample's value is greater (ties count one half)
    double fPValue;       // two-sided
    double fLeastPValue;  // the smallest p-value these sample sizes can give
    bool bExact;          // from the exact distribution (no ties, small samples)
};
tagMannWhitney mannWhitney(const std::vector<double>& first, const std::vector<double>& second);

// The ratio of the candidate's mean to the baseline's with a percentile
// bootstrap interval: runs resampled with replacement within each set, from a
// fixed seed so that a report is reproducible.
struct tagRatio
{
    double fRatio;
    double fLow;
    double fHigh;
};
std::optional<tagRatio> bootstrapRatio(const std::vector<double>& baseline, const std::vector<double>& candidate,
                                        double confidence = 0.95, unsigned int resamples = 10000);

// The two-sided tail of an exact null distribution given as counts of each
// whole value from 0: the share of the counts at least as far from `centre`
// as `statistic` is.
double twoSidedTail(const std::vector<double>& counts, double centre, double statistic);

// The sum of t^3 - t over each group of t equal values: what ties take
// from a rank statistic's variance.
double tieTerm(std::vector<double> values);
// The two-sided p-value of a rank statistic by the normal approximation,
// with a continuity correction; 1 when the variance is not positive.
double normalTwoSided(double statistic, double centre, double variance);

// Holm's step-down adjustment of p-values tested together, in their order:
// the family's chance of any false "significant" stays at the level.
std::vector<double> holmAdjusted(const std::vector<double>& pValues);

} // namespace velkor
