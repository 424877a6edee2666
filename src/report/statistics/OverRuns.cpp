/*
 * Summarises the values of repeated runs and picks out those that do not belong together: two
 * separate groups, or single runs far from the rest. The checks build on median(), which sorts its
 * own copy, so the caller's run order survives and results can name runs by index. Sets too small
 * for a check give an empty result, not an error.
 */
#include "report/statistics/OverRuns.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velkor
{

namespace
{
// A run lies far out when it differs from the others' median by this many
// robust standard deviations (1.4826 x the median absolute deviation) and
// by more than kFarFraction of that median.
const double kFarDeviations = 3.5;
const double kFarFraction = 0.10;
// Two clusters: the widest gap between sorted runs is this many times the
// spread inside either side, and more than kClusterFraction of the median.
const double kClusterGapRatio = 2.0;
const double kClusterFraction = 0.10;

double robustDeviation(const std::vector<double>& values, double centre)
{
    std::vector<double> deviations;
    for (double v : values)
        deviations.push_back(std::fabs(v - centre));
    return 1.4826 * median(deviations);
}

// `others` must not hold the value itself. When more than half of them are equal the deviation is
// 0 and the fraction alone decides: against {100, 100, 100}, 109 is not far (9 is under 10) while
// 111 is.
bool isFar(double value, const std::vector<double>& others)
{
    const double centre = median(others);
    const double deviation = robustDeviation(others, centre);
    const double distance = std::fabs(value - centre);
    return distance > kFarDeviations * deviation && distance > kFarFraction * std::fabs(centre);
}
}

// Needs at least one value; the callers here check sizes first.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double mean(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

tagSpread spreadOf(const std::vector<double>& values)
{
    if (values.empty())
        return {0, 0, 0, 0};
    const double average = mean(values);
    double squares = 0;
    for (double v : values)
        squares += (v - average) * (v - average);
    // Dividing by n - 1 needs two values, so a single run reports a deviation of 0.
    const double deviation = values.size() > 1 ? std::sqrt(squares / double(values.size() - 1)) : 0.0;
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end()), average != 0 ? deviation / std::fabs(average) : 0.0};
}

std::optional<tagClusters> findClusters(const std::vector<double>& values, double resolution)
{
    const size_t n = values.size();
    if (n < 4)
        return std::nullopt;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    size_t split = 0;
    double widest = -1;
    // k is where the upper group starts; running from 2 to n - 2 leaves two runs or more on either
    // side. Of equal gaps the lowest split stays.
    for (size_t k = 2; k + 2 <= n; ++k)
    {
        const double gap = values[order[k]] - values[order[k - 1]];
        if (gap > widest)
            widest = gap, split = k;
    }
    if (!split)
        return std::nullopt;
    const double lowSpread = values[order[split - 1]] - values[order[0]];
    const double highSpread = values[order[n - 1]] - values[order[split]];
    // {10, 11, 20, 21} splits at k = 2: the gap of 9 exceeds both 2 x 1 and 10 % of the median
    // 15.5.
    if (widest <= resolution || widest <= kClusterGapRatio * std::max(lowSpread, highSpread) ||
        widest <= kClusterFraction * std::fabs(median(values)))
        return std::nullopt;
    tagClusters clusters;
    clusters.vLow.assign(order.begin(), order.begin() + long(split));
    clusters.vHigh.assign(order.begin() + long(split), order.end());
    std::sort(clusters.vLow.begin(), clusters.vLow.end());
    std::sort(clusters.vHigh.begin(), clusters.vHigh.end());
    clusters.fLowMin = values[order[0]];
    clusters.fLowMax = values[order[split - 1]];
    clusters.fHighMin = values[order[split]];
    clusters.fHighMax = values[order[n - 1]];
    return clusters;
}

// Only a first value under the others' median counts; a high one is passed over here, and
// farRuns() starts at index 1.
std::optional<tagFarRun> slowFirstRun(const std::vector<double>& values)
{
    if (values.size() < 3)
        return std::nullopt;
    const std::vector<double> rest(values.begin() + 1, values.end());
    if (values[0] < median(rest) && isFar(values[0], rest))
        return tagFarRun{0, values[0], median(rest)};
    return std::nullopt;
}

std::vector<tagFarRun> farRuns(const std::vector<double>& values)
{
    std::vector<tagFarRun> far;
    const size_t n = values.size();
    for (size_t i = 1; i < n && n >= 4; ++i)
    {
        // Leaving run i out keeps it from pulling the median it is measured against. Run 0 stays
        // among the others.
        std::vector<double> others = values;
        others.erase(others.begin() + long(i));
        if (isFar(values[i], others))
            far.push_back({i, values[i], median(others)});
    }
    return far;
}

} // namespace velkor
