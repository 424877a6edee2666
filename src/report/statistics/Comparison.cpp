/*
 * Compares two sets of runs: mannWhitney tests whether one tends to give greater values,
 * bootstrapRatio estimates the ratio of their means with an interval, and holmAdjusted corrects
 * p-values that are judged together. The test counts orderings exactly for small samples without
 * ties and otherwise uses the normal approximation. Both ways end in helpers that need just a
 * statistic, its centre and its null distribution or variance, so they serve other rank statistics
 * too.
 */
#include "report/statistics/Comparison.h"

#include "report/statistics/OverRuns.h"

#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace velkor
{

namespace
{
// The table in exactDistribution grows with m^2 x n^2: at 20 and 20 it holds 21 x 21 x 401 =
// 176841 doubles. The counts, up to about 1.4e11 orderings in total, are still exact in a double.
const size_t kExactLimit = 20;
const unsigned long long kBootstrapSeed = 0x76656c6b6f72ULL;

// How many orderings of m first and n second values give each U from 0 to
// m x n: the exact null distribution without ties.
std::vector<double> exactDistribution(size_t m, size_t n)
{
    // ways[i][j][u]: arrangements of i first and j second values with U = u.
    std::vector<std::vector<std::vector<double>>> ways(
        m + 1, std::vector<std::vector<double>>(n + 1, std::vector<double>(m * n + 1, 0.0)));
    for (size_t i = 0; i <= m; ++i)
        for (size_t j = 0; j <= n; ++j)
        {
            if (i == 0 || j == 0)
            {
                // With one sample empty there is a single ordering, and its U is 0.
                ways[i][j][0] = 1;
                continue;
            }
            for (size_t u = 0; u <= i * j; ++u)
            {
                // The largest value is a second one (it beats all i firsts) or a first one.
                const double lastSecond = u >= i ? ways[i][j - 1][u - i] : 0.0;
                // For m = n = 2 this gives 1, 1, 2, 1, 1 for U from 0 to 4, the 6 orderings of two
                // and two. Each row has room for m x n, so a U out of reach for i - 1 and j reads
                // 0.
                ways[i][j][u] = lastSecond + ways[i - 1][j][u];
            }
        }
    return ways[m][n];
}

double exactTwoSided(double u, size_t m, size_t n)
{
    return twoSidedTail(exactDistribution(m, n), double(m * n) / 2.0, u);
}

// The normal approximation with the tie correction and a continuity correction.
double approximateTwoSided(double u, const std::vector<double>& pooled, size_t m, size_t n)
{
    const double total = double(m + n);
    // If all values are equal, the tie term over total x (total - 1) is total + 1. The variance is
    // then 0 and normalTwoSided answers 1.
    const double variance = double(m) * double(n) / 12.0 * ((total + 1) - tieTerm(pooled) / (total * (total - 1)));
    return normalTwoSided(u, double(m * n) / 2.0, variance);
}

bool hasTies(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return std::adjacent_find(values.begin(), values.end()) != values.end();
}
}

tagMannWhitney mannWhitney(const std::vector<double>& first, const std::vector<double>& second)
{
    const size_t m = first.size(), n = second.size();
    double u = 0;
    for (double a : first)
        for (double b : second)
            u += b > a ? 1.0 : (b == a ? 0.5 : 0.0);
    // For {1, 3} and {2, 4}, u is 3 of 4 pairs. An empty sample leaves both p-values at 1, which
    // shows no difference.
    tagMannWhitney result = {u, 1.0, 1.0, false};
    if (!m || !n)
        return result;
    std::vector<double> pooled = first;
    pooled.insert(pooled.end(), second.begin(), second.end());
    const bool small = m <= kExactLimit && n <= kExactLimit;
    // The most extreme U shows what these sample sizes can reach at best;
    // beyond the exact range that is far below any level of interest.
    result.fLeastPValue = small ? exactTwoSided(0, m, n) : 0.0;
    // Ties can give a U that ends in one half, which the exact counts do not cover.
    result.bExact = small && !hasTies(pooled);
    result.fPValue = result.bExact ? exactTwoSided(u, m, n) : approximateTwoSided(u, pooled, m, n);
    return result;
}

std::optional<tagRatio> bootstrapRatio(const std::vector<double>& baseline, const std::vector<double>& candidate,
                                        double confidence, unsigned int resamples)
{
    if (baseline.empty() || candidate.empty() || mean(baseline) == 0)
        return std::nullopt;
    std::mt19937_64 random(kBootstrapSeed);
    auto resampledMean = [&random](const std::vector<double>& values) {
        std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
        double sum = 0;
        for (size_t i = 0; i < values.size(); ++i)
            sum += values[pick(random)];
        return sum / double(values.size());
    };
    std::vector<double> ratios;
    ratios.reserve(resamples);
    for (unsigned int r = 0; r < resamples; ++r)
    {
        // Drawn before the candidate in a statement of its own, which fixes the order in which
        // both sets use the generator. A resample with a mean of 0 is skipped, so there may be
        // fewer ratios than resamples.
        const double base = resampledMean(baseline);
        if (base != 0)
            ratios.push_back(resampledMean(candidate) / base);
    }
    if (ratios.empty())
        return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    auto at = [&](double fraction) {
        // Rounds down: with 10000 ratios and 95 % confidence the bounds are at indices 249 and
        // 9749.
        const size_t index = size_t(std::clamp(fraction * double(ratios.size() - 1), 0.0, double(ratios.size() - 1)));
        return ratios[index];
    };
    const double tail = (1 - confidence) / 2;
    return tagRatio{mean(candidate) / mean(baseline), at(tail), at(1 - tail)};
}

double tieTerm(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double term = 0;
    for (size_t i = 0; i < values.size();)
    {
        size_t j = i;
        while (j < values.size() && values[j] == values[i])
            ++j;
        const double t = double(j - i);
        // A value that occurs once adds 0; three equal ones add 27 - 3 = 24.
        term += t * t * t - t;
        i = j;
    }
    return term;
}

double normalTwoSided(double statistic, double centre, double variance)
{
    if (variance <= 0)
        return 1.0;
    // The half accounts for a statistic that moves in whole steps. Within half a step of the
    // centre the distance is 0 and the p-value 1.
    const double distance = std::max(0.0, std::fabs(statistic - centre) - 0.5);
    const boost::math::normal_distribution<double> normal;
    return std::min(1.0, 2.0 * boost::math::cdf(boost::math::complement(normal, distance / std::sqrt(variance))));
}

double twoSidedTail(const std::vector<double>& counts, double centre, double statistic)
{
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    const double distance = std::fabs(statistic - centre);
    double tail = 0;
    // Takes both sides of the centre. The small slack keeps rounding from dropping values exactly
    // as far out as the statistic.
    for (size_t k = 0; k < counts.size(); ++k)
        if (std::fabs(double(k) - centre) >= distance - 1e-9)
            tail += counts[k];
    return std::min(1.0, tail / total);
}

std::vector<double> holmAdjusted(const std::vector<double>& pValues)
{
    const size_t m = pValues.size();
    std::vector<size_t> order(m);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pValues[a] < pValues[b]; });
    std::vector<double> adjusted(m);
    double running = 0;
    for (size_t rank = 0; rank < m; ++rank)
    {
        // 0.01, 0.03 and 0.04 become 0.03, 0.06 and 0.04; the running maximum lifts the last to
        // 0.06, so a greater p-value never ends up with the smaller adjusted one.
        running = std::max(running, std::min(1.0, double(m - rank) * pValues[order[rank]]));
        adjusted[order[rank]] = running;
    }
    return adjusted;
}

} // namespace velkor
