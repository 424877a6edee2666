/*
 * Finds where a series of positive values shifts to a new level, by splitting it again and again
 * at its strongest break. changePoints takes logarithms, then search asks bestSplit for a
 * position, keeps it if judged and isChange accept it, and goes on in both halves. The kept
 * positions are sorted and tested again between their nearest neighbours before they are reported.
 * Splitting and testing use the logarithms, so a rise from 10 to 11 weighs as much as one from 100
 * to 110, while the medians come from the values themselves.
 */
#include "report/statistics/ChangePoints.h"

#include "report/statistics/OverRuns.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// Counts and sums of the values below each rank, for sums of distances to
// a set of values in O(log n).
class CRankSums
{
public:
    // A binary indexed tree counted from 1: index 0 has no lowest set bit to step by, so its slot
    // stays unused.
    explicit CRankSums(size_t size) : m_vCount(size + 1), m_vSum(size + 1) {}
    void add(size_t rank, double value) { change(rank, value, 1); }
    void remove(size_t rank, double value) { change(rank, -value, -1); }
    // The sum of |value - x| over the set, value being of `rank`.
    double distances(size_t rank, double value) const
    {
        // In {1, 4, 6} the value 4 has rank 1, with one value below it summing to 1: 4 x 1 - 1 = 3
        // below, (11 - 1) - 4 x 2 = 2 from there up, 5 in all. Values equal to it, itself
        // included, add 0 on either side.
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
        // In ascending order the value at r is the greater one in r pairs and the lesser in n - 1
        // - r. For 1, 4, 6 the weights are -2, 0, 2 and the sum is 10 = 3 + 5 + 2.
        within += x[order[r]] * (2.0 * double(r) - double(n) + 1.0);
        right.add(r, x[order[r]]);
    }
    double cross = 0, withinLeft = 0, withinRight = within;
    double best = -1;
    // Stands if no candidate beats the starting -1, as the statistic can be negative.
    size_t split = first + least;
    for (size_t t = first; t + least <= last; ++t)
    {
        const size_t p = t - first, q = n - p;
        if (p >= least)
        {
            // Twice the mean distance across the split, less the mean distance within each side.
            // The divisors p - 1 and q - 1 need two points a side.
            const double energy = 2.0 * cross / double(p * q) - 2.0 * withinLeft / double(p * (p - 1)) -
                                  2.0 * withinRight / double(q * (q - 1));
            // The weight favours balanced splits: of 10 points, 5 and 5 weigh 2.5, 2 and 8 weigh
            // 1.6.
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
        // Its pairs with the left side no longer cross the split; those with the rest of the right
        // side now do.
        cross += toRight - toLeft;
        left.add(r, x[t]);
    }
    return split;
}

double meanOf(const std::vector<double>& x, size_t first, size_t last)
{
    return std::accumulate(x.begin() + long(first), x.begin() + long(last), 0.0) / double(last - first);
}

double varianceOf(const std::vector<double>& x, size_t first, size_t last, double mean)
{
    double sum = 0;
    for (size_t i = first; i < last; ++i)
        sum += (x[i] - mean) * (x[i] - mean);
    return sum / double(last - first - 1);
}

double medianOf(const std::vector<double>& x, size_t first, size_t last)
{
    return median(std::vector<double>(x.begin() + long(first), x.begin() + long(last)));
}

// The change between x[first, split) and x[split, last), judged on the logarithms.
tagChangePoint judged(const std::vector<double>& values, const std::vector<double>& logs, size_t first, size_t split,
                      size_t last)
{
    tagChangePoint change = {};
    change.nPosition = split;
    change.nBefore = split - first;
    change.nAfter = last - split;
    change.fBeforeMedian = medianOf(values, first, split);
    change.fAfterMedian = medianOf(values, split, last);
    const double a = meanOf(logs, first, split), b = meanOf(logs, split, last);
    const double va = varianceOf(logs, first, split, a) / double(change.nBefore);
    const double vb = varianceOf(logs, split, last, b) / double(change.nAfter);
    const double difference = b - a, error = std::sqrt(va + vb);
    // A difference of mean logarithms is the logarithm of the ratio of geometric means.
    change.fRatio = std::exp(difference);
    // Both sides are constant, so there is no t statistic: a difference counts as certain, and the
    // interval shrinks to the ratio.
    if (error == 0)
    {
        change.fPValue = difference == 0 ? 1.0 : 0.0;
        change.fRatioLow = change.fRatioHigh = change.fRatio;
        return change;
    }
    // Welch-Satterthwaite degrees of freedom.
    const double freedom = (va + vb) * (va + vb) /
                           (va * va / double(change.nBefore - 1) + vb * vb / double(change.nAfter - 1));
    // With equal va and vb and 5 points a side, freedom is (2v)^2 / (2v^2 / 4) = 8.
    const boost::math::students_t t(freedom);
    change.fPValue = std::min(1.0, 2.0 * boost::math::cdf(boost::math::complement(t, std::fabs(difference) / error)));
    // 2.5 % in each tail leaves a 95 % interval. It is symmetric in logarithms, so around the
    // ratio its upper arm is the longer.
    const double half = boost::math::quantile(boost::math::complement(t, 0.025)) * error;
    change.fRatioLow = std::exp(difference - half);
    change.fRatioHigh = std::exp(difference + half);
    return change;
}

bool isChange(const tagChangePoint& change, const tagChangeRules& rules)
{
    // A small p-value is not enough: with fMinChange at 0.05, medians of 10 and 10.4 differ by
    // 0.04 and are no change. Falls count as rises do.
    return change.fPValue < rules.fMaxPValue && change.fBeforeMedian > 0 &&
           std::fabs(change.fAfterMedian / change.fBeforeMedian - 1.0) >= rules.fMinChange;
}

void search(const std::vector<double>& values, const std::vector<double>& logs, size_t first, size_t last,
            const tagChangeRules& rules, std::vector<size_t>& splits)
{
    if (last - first < 2 * rules.nMinPoints)
        return;
    const size_t split = bestSplit(logs, first, last, rules.nMinPoints);
    if (!isChange(judged(values, logs, first, split, last), rules))
        return;
    // A split is stored before those of its halves, so the list is not in order of position.
    splits.push_back(split);
    search(values, logs, first, split, rules, splits);
    search(values, logs, split, last, rules, splits);
}
}

std::vector<tagChangePoint> changePoints(const std::vector<double>& values, const tagChangeRules& rules)
{
    // Variances divide by the count less one, so a side of one point cannot be judged.
    const size_t least = std::max<size_t>(rules.nMinPoints, 2);
    tagChangeRules used = rules;
    used.nMinPoints = least;
    std::vector<double> logs;
    for (const double value : values)
    {
        // The negated test also catches NaN. One value without a finite logarithm empties the
        // whole result.
        if (!(value > 0) || !std::isfinite(value))
            return {};
        logs.push_back(std::log(value));
    }
    std::vector<size_t> splits;
    search(values, logs, 0, values.size(), used, splits);
    std::sort(splits.begin(), splits.end());
    // Each change again between its neighbours, until every one holds.
    for (bool dropped = true; dropped;)
    {
        // A removal widens the ranges of both neighbours, so the pass starts over. The list
        // shrinks each time, which ends the loop.
        dropped = false;
        for (size_t i = 0; i < splits.size(); ++i)
        {
            // search may have judged this split over a longer range, before later splits cut it
            // shorter.
            const size_t first = i ? splits[i - 1] : 0, last = i + 1 < splits.size() ? splits[i + 1] : values.size();
            if (!isChange(judged(values, logs, first, splits[i], last), used))
            {
                splits.erase(splits.begin() + long(i));
                dropped = true;
                break;
            }
        }
    }
    std::vector<tagChangePoint> changes;
    for (size_t i = 0; i < splits.size(); ++i)
    {
        const size_t first = i ? splits[i - 1] : 0, last = i + 1 < splits.size() ? splits[i + 1] : values.size();
        changes.push_back(judged(values, logs, first, splits[i], last));
    }
    return changes;
}
