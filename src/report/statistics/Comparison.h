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

// What a comparison of one metric can say: no significant difference (or
// too few runs to tell), or a significant change for the better or worse.
enum class EVerdict
{
    Same,
    Faster,
    Slower,
};

// One metric of a comparison, and what can be said of it.
struct tagMetricComparison
{
    double fBaselineMean;
    double fCandidateMean;
    std::optional<tagRatio> stRatio; // empty when the baseline's mean is 0
    tagMannWhitney stTest;
    EVerdict eVerdict;
    // The candidate's mean against the baseline's in percent; empty when the
    // baseline's mean is 0.
    std::optional<double> fChangePercent;
    // The p-value the verdict is taken at: the test's own, or adjusted for
    // being one of several figures tested together.
    double fDecisionPValue;
    bool bSignificant;
    bool bTooFewRuns;
};

const double kSignificanceLevel = 0.05;

// `higherIsBetter`: a rate (higher is faster) against a time (higher is slower).
// A difference is significant when p < 0.05 and the interval excludes 1.
tagMetricComparison compareMetric(const std::vector<double>& baseline, const std::vector<double>& candidate,
                                  bool higherIsBetter);
// The verdict again at another p-value (an adjusted one).
void decideAt(tagMetricComparison& comparison, double pValue, bool higherIsBetter);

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
