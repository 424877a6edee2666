#include "report/statistics/PairedTest.h"

#include "report/statistics/Comparison.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velkor
{

namespace
{
// Pairs up to which the exact distribution is used when no ranks tie.
const size_t kExactLimit = 50;

double normalQuantile(double p)
{
    const boost::math::normal_distribution<double> normal;
    return boost::math::quantile(normal, p);
}

// Mid-ranks of the absolute values (1-based), and whether any tie.
std::vector<double> ranksOf(const std::vector<double>& values, bool& tied)
{
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<double> ranks(values.size());
    tied = false;
    for (size_t i = 0; i < order.size();)
    {
        size_t j = i;
        while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]])
            ++j;
        tied = tied || j > i;
        for (size_t k = i; k <= j; ++k)
            ranks[order[k]] = double(i + j + 2) / 2.0;
        i = j + 1;
    }
    return ranks;
}

double exactTwoSided(double positiveRanks, size_t n)
{
    return twoSidedTail(signedRankCounts(n), double(n * (n + 1)) / 4.0, positiveRanks);
}

// The normal approximation, its variance reduced for tied ranks, with a
// continuity correction.
double approximateTwoSided(double positiveRanks, const std::vector<double>& ranks)
{
    const double n = double(ranks.size());
    const double variance = n * (n + 1) * (2 * n + 1) / 24.0 - tieTerm(ranks) / 48.0;
    return normalTwoSided(positiveRanks, n * (n + 1) / 4.0, variance);
}

// k of the interval [A(k), A(M + 1 - k)] over the M sorted Walsh averages:
// the largest k with P(W+ <= k - 1) <= (1 - confidence) / 2.
std::optional<size_t> criticalCount(size_t n, double confidence)
{
    const double alpha = (1.0 - confidence) / 2.0;
    if (n <= kExactLimit)
    {
        const std::vector<double> counts = signedRankCounts(n);
        const double total = std::ldexp(1.0, int(n));
        double below = 0;
        for (size_t w = 0; w < counts.size(); ++w)
        {
            if ((below + counts[w]) / total > alpha)
                return w == 0 ? std::nullopt : std::optional<size_t>(w);
            below += counts[w];
        }
        return std::nullopt;
    }
    const double m = double(n * (n + 1)) / 2.0;
    const double spread = std::sqrt(double(n) * double(n + 1) * double(2 * n + 1) / 24.0);
    const double c = std::floor(m / 2.0 - normalQuantile(1.0 - alpha) * spread);
    return c >= 1 ? std::optional<size_t>(size_t(c)) : std::nullopt;
}
}

double leastSignedRankPValue(size_t n)
{
    return std::min(1.0, std::ldexp(1.0, 1 - int(n)));
}

std::vector<double> signedRankCounts(size_t n)
{
    const size_t most = n * (n + 1) / 2;
    std::vector<double> counts(most + 1, 0.0);
    counts[0] = 1;
    // Add rank r with a positive sign or not.
    for (size_t r = 1; r <= n; ++r)
        for (size_t w = r * (r + 1) / 2; w >= r; --w)
            counts[w] += counts[w - r];
    return counts;
}

tagSignedRank signedRank(const std::vector<double>& differences)
{
    std::vector<double> nonZero, magnitudes;
    for (double d : differences)
        if (d != 0)
        {
            nonZero.push_back(d);
            magnitudes.push_back(std::fabs(d));
        }
    tagSignedRank result = {0, nonZero.size(), 1.0, 1.0, true};
    if (nonZero.empty())
        return result;
    bool tied = false;
    const std::vector<double> ranks = ranksOf(magnitudes, tied);
    for (size_t i = 0; i < nonZero.size(); ++i)
        if (nonZero[i] > 0)
            result.fPositiveRanks += ranks[i];
    const size_t n = nonZero.size();
    if (n <= kExactLimit)
        result.fLeastPValue = leastSignedRankPValue(n);
    else
    {
        std::vector<double> plain(n);
        std::iota(plain.begin(), plain.end(), 1.0);
        result.fLeastPValue = approximateTwoSided(0, plain);
    }
    result.bExact = !tied && n <= kExactLimit;
    result.fPValue = result.bExact ? exactTwoSided(result.fPositiveRanks, n)
                                   : approximateTwoSided(result.fPositiveRanks, ranks);
    return result;
}

tagPairedRatio pairedRatio(const std::vector<double>& logRatios, double confidence)
{
    tagPairedRatio result = {1.0, std::nullopt, std::nullopt};
    if (logRatios.empty())
        return result;
    const size_t n = logRatios.size();
    std::vector<double> walsh;
    walsh.reserve(n * (n + 1) / 2);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i; j < n; ++j)
            walsh.push_back((logRatios[i] + logRatios[j]) / 2.0);
    std::sort(walsh.begin(), walsh.end());
    const size_t m = walsh.size();
    result.fRatio = std::exp(m % 2 ? walsh[m / 2] : (walsh[m / 2 - 1] + walsh[m / 2]) / 2.0);
    const std::optional<size_t> c = criticalCount(n, confidence);
    if (!c)
        return result;
    result.fLow = std::exp(walsh[*c - 1]);
    result.fHigh = std::exp(walsh[walsh.size() - *c]);
    return result;
}

std::optional<double> halfWidthPercent(const tagPairedRatio& ratio)
{
    if (!ratio.fLow || !ratio.fHigh)
        return std::nullopt;
    return 100.0 * std::max(ratio.fRatio - *ratio.fLow, *ratio.fHigh - ratio.fRatio) / ratio.fRatio;
}

namespace
{
// Beyond this many blocks the interval's half-width follows its asymptote,
// z sqrt(pi / 3) sigma / sqrt(n) (the Hodges-Lehmann estimate's spread for
// normal blocks), to within a block; below it each count is computed.
const size_t kComputedBlocks = 400;

// The half-width, in percent, of the interval of n blocks spread as normal
// ones of deviation sigma: their expected order statistics.
double typicalHalfWidth(size_t n, double sigma)
{
    std::vector<double> blocks(n);
    for (size_t i = 0; i < n; ++i)
        blocks[i] = sigma * normalQuantile((double(i) + 0.5) / double(n));
    return halfWidthPercent(pairedRatio(blocks)).value_or(INFINITY);
}
}

size_t blocksNeeded(const std::vector<double>& logRatios, double precisionPercent)
{
    const size_t n = logRatios.size();
    if (n < 2)
        return n;
    const double mean = std::accumulate(logRatios.begin(), logRatios.end(), 0.0) / double(n);
    double squares = 0;
    for (double x : logRatios)
        squares += (x - mean) * (x - mean);
    const boost::math::chi_squared_distribution<double> spread(double(n - 1));
    const double sigma = std::sqrt(squares / boost::math::median(spread));
    if (sigma == 0)
        return n;
    const double reach = std::log1p(precisionPercent / 100.0);
    const double asymptote = normalQuantile(0.975) * std::sqrt(M_PI / 3.0) * sigma / reach;
    const size_t far = size_t(std::ceil(asymptote * asymptote));
    if (far > kComputedBlocks)
        return std::max(far, n);
    // The least count whose interval is narrow enough, by bisection: the
    // half-width falls as blocks are added.
    size_t low = n, high = std::max(n, kComputedBlocks);
    if (typicalHalfWidth(low, sigma) <= precisionPercent)
        return low;
    if (typicalHalfWidth(high, sigma) > precisionPercent)
        return std::max(far, high);
    while (high - low > 1)
    {
        const size_t middle = (low + high) / 2;
        (typicalHalfWidth(middle, sigma) <= precisionPercent ? high : low) = middle;
    }
    return high;
}

} // namespace velkor
