#include "store/statistics/ChangePoints.h"

#include "report/statistics/OverRuns.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace velkor
{

namespace
{
// Counts and sums of the values below each rank, for sums of distances to
// a set of values in O(log n).
class CRankSums
{
public:
    explicit CRankSums(size_t size) : m_vCount(size + 1), m_vSum(size + 1) {}
    void add(size_t rank, double value) { change(rank, value, 1); }
    void remove(size_t rank, double value) { change(rank, -value, -1); }
    // The sum of |value - x| over the set, value being of `rank`.
    double distances(size_t rank, double value) const
    {
        long below = 0;
        double belowSum = 0;
        for (size_t i = rank; i > 0; i -= i & -i)
        {
            below += m_vCount[i];
            belowSum += m_vSum[i];
        }
        return value * double(below) - belowSum + (m_fTotal - belowSum) - value * double(m_nTotal - below);
    }
private:
    void change(size_t rank, double value, long count)
    {
        for (size_t i = rank + 1; i < m_vCount.size(); i += i & -i)
        {
            m_vCount[i] += count;
            m_vSum[i] += value;
        }
        m_fTotal += value;
        m_nTotal += count;
    }

    std::vector<long> m_vCount;
    std::vector<double> m_vSum;
    double m_fTotal = 0;
    long m_nTotal = 0;
};

// The split of x[first, last) with the greatest energy statistic, each side
// holding at least `least` points.
size_t bestSplit(const std::vector<double>& x, size_t first, size_t last, size_t least)
{
    const size_t n = last - first;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), first);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
    std::vector<size_t> rank(n);
    for (size_t r = 0; r < n; ++r)
        rank[order[r] - first] = r;

    CRankSums left(n), right(n);
    double within = 0; // of the right side, over unordered pairs
    for (size_t r = 0; r < n; ++r)
    {
        within += x[order[r]] * (2.0 * double(r) - double(n) + 1.0);
        right.add(r, x[order[r]]);
    }
    double cross = 0, withinLeft = 0, withinRight = within;
    double best = -1;
    size_t split = first + least;
    for (size_t t = first; t + least <= last; ++t)
    {
        const size_t p = t - first, q = n - p;
        if (p >= least)
        {
            const double energy = 2.0 * cross / double(p * q) - 2.0 * withinLeft / double(p * (p - 1)) -
                                  2.0 * withinRight / double(q * (q - 1));
            const double statistic = double(p * q) / double(n) * energy;
            if (statistic > best)
            {
                best = statistic;
                split = t;
            }
        }
        // x[t] moves from the right side to the left.
        const size_t r = rank[t - first];
        right.remove(r, x[t]);
        const double toRight = right.distances(r, x[t]), toLeft = left.distances(r, x[t]);
        withinRight -= toRight;
        withinLeft += toLeft;
        cross += toRight - toLeft;
        left.add(r, x[t]);
    }
    return split;
}

// Sums of a series' logarithms and of their squares below each point, so
// that any stretch's mean and variance come in constant time.
class CStretchSums
{
public:
    explicit CStretchSums(const std::vector<double>& x) : m_vSum(x.size() + 1), m_vSquares(x.size() + 1)
    {
        for (size_t i = 0; i < x.size(); ++i)
        {
            m_vSum[i + 1] = m_vSum[i] + x[i];
            m_vSquares[i + 1] = m_vSquares[i] + x[i] * x[i];
        }
    }
    double mean(size_t first, size_t last) const { return (m_vSum[last] - m_vSum[first]) / double(last - first); }
    double variance(size_t first, size_t last) const
    {
        const double m = mean(first, last);
        return std::max(0.0, (m_vSquares[last] - m_vSquares[first] - double(last - first) * m * m) /
                                 double(last - first - 1));
    }

private:
    std::vector<double> m_vSum, m_vSquares;
};

double medianOf(const std::vector<double>& x, size_t first, size_t last)
{
    return median(std::vector<double>(x.begin() + long(first), x.begin() + long(last)));
}

// The Welch t-test of x[first, split) against x[split, last) on the
// logarithms: the p-value, and the ratio with its 95 % interval.
tagChangePoint tested(const CStretchSums& logs, size_t first, size_t split, size_t last)
{
    tagChangePoint change = {};
    change.nPosition = split;
    change.nBefore = split - first;
    change.nAfter = last - split;
    const double va = logs.variance(first, split) / double(change.nBefore);
    const double vb = logs.variance(split, last) / double(change.nAfter);
    const double difference = logs.mean(split, last) - logs.mean(first, split), error = std::sqrt(va + vb);
    change.fRatio = std::exp(difference);
    if (error == 0)
    {
        change.fPValue = difference == 0 ? 1.0 : 0.0;
        change.fRatioLow = change.fRatioHigh = change.fRatio;
        return change;
    }
    // Welch-Satterthwaite degrees of freedom.
    const double freedom = (va + vb) * (va + vb) /
                           (va * va / double(change.nBefore - 1) + vb * vb / double(change.nAfter - 1));
    const boost::math::students_t t(freedom);
    change.fPValue = std::min(1.0, 2.0 * boost::math::cdf(boost::math::complement(t, std::fabs(difference) / error)));
    const double half = boost::math::quantile(boost::math::complement(t, 0.025)) * error;
    change.fRatioLow = std::exp(difference - half);
    change.fRatioHigh = std::exp(difference + half);
    return change;
}

// Every split the search finds significant within its stretch. Both sides
// are searched even past a split that is not: a regression that was later
// fixed leaves two changes whose stretch, taken whole, may show none.
void search(const std::vector<double>& logs, const CStretchSums& sums, size_t first, size_t last, size_t least,
            double maxPValue, std::vector<size_t>& splits)
{
    if (last - first < 2 * least)
        return;
    const size_t split = bestSplit(logs, first, last, least);
    if (tested(sums, first, split, last).fPValue < maxPValue)
        splits.push_back(split);
    search(logs, sums, first, split, least, maxPValue, splits);
    search(logs, sums, split, last, least, maxPValue, splits);
}

// The stretch around split i: from the change before it to the one after.
std::pair<size_t, size_t> stretchOf(const std::vector<size_t>& splits, size_t i, size_t size)
{
    return {i ? splits[i - 1] : 0, i + 1 < splits.size() ? splits[i + 1] : size};
}

// Places each split again where the energy statistic is greatest between
// its neighbours: a split found in a stretch that held another change sits
// where both pulled it, not where its own change is.
void refine(const std::vector<double>& logs, std::vector<size_t>& splits, size_t least)
{
    for (int pass = 0; pass < 8; ++pass)
    {
        bool moved = false;
        for (size_t i = 0; i < splits.size(); ++i)
        {
            const auto [first, last] = stretchOf(splits, i, logs.size());
            const size_t best = bestSplit(logs, first, last, least);
            moved = moved || best != splits[i];
            splits[i] = best;
        }
        if (!moved)
            return;
    }
}

// Drops, one at a time, the split that `weakness` ranks weakest among those
// `fails`, each judged between its neighbours, until none fails.
template <typename Fails, typename Weakness>
void dropFailing(std::vector<size_t>& splits, size_t size, Fails fails, Weakness weakness)
{
    for (;;)
    {
        std::optional<size_t> weakest;
        double weakestValue = 0;
        for (size_t i = 0; i < splits.size(); ++i)
        {
            const auto [first, last] = stretchOf(splits, i, size);
            if (!fails(first, splits[i], last))
                continue;
            const double value = weakness(first, splits[i], last);
            if (!weakest || value > weakestValue)
            {
                weakest = i;
                weakestValue = value;
            }
        }
        if (!weakest)
            return;
        splits.erase(splits.begin() + long(*weakest));
    }
}
}

std::vector<tagChangePoint> changePoints(const std::vector<double>& values, const tagChangeRules& rules)
{
    const size_t least = std::max<size_t>(rules.nMinPoints, 2);
    std::vector<double> logs;
    for (const double value : values)
    {
        if (!(value > 0) || !std::isfinite(value))
            return {};
        logs.push_back(std::log(value));
    }
    const CStretchSums sums(logs);
    std::vector<size_t> splits;
    search(logs, sums, 0, values.size(), least, rules.fMaxPValue, splits);
    std::sort(splits.begin(), splits.end());
    const auto pValue = [&](size_t first, size_t split, size_t last) {
        return tested(sums, first, split, last).fPValue;
    };
    const auto medianChange = [&](size_t first, size_t split, size_t last) {
        return std::fabs(medianOf(values, split, last) / medianOf(values, first, split) - 1.0);
    };
    // First the splits that are noise between their neighbours, weakest
    // first; then those that move the medians too little to report, smallest
    // first, so that a small step beside a large one does not take it along.
    dropFailing(
        splits, values.size(), [&](size_t f, size_t s, size_t l) { return pValue(f, s, l) >= rules.fMaxPValue; },
        pValue);
    refine(logs, splits, least);
    dropFailing(
        splits, values.size(),
        [&](size_t f, size_t s, size_t l) {
            return pValue(f, s, l) >= rules.fMaxPValue || medianChange(f, s, l) < rules.fMinChange;
        },
        [&](size_t f, size_t s, size_t l) { return -medianChange(f, s, l); });
    std::vector<tagChangePoint> changes;
    for (size_t i = 0; i < splits.size(); ++i)
    {
        const auto [first, last] = stretchOf(splits, i, values.size());
        tagChangePoint change = tested(sums, first, splits[i], last);
        change.fBeforeMedian = medianOf(values, first, splits[i]);
        change.fAfterMedian = medianOf(values, splits[i], last);
        changes.push_back(change);
    }
    return changes;
}

} // namespace velkor
