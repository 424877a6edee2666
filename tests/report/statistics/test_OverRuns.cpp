// Statistics over runs, on synthetic numbers whose verdicts are worked out
// beforehand.
#include "report/statistics/Comparison.h"
#include "report/statistics/OverRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velkor;

namespace
{
// Two-sided p-value by trying every split of the pooled values: the
// yardstick for the exact distribution.
double bruteForcePValue(const std::vector<double>& first, const std::vector<double>& second)
{
    std::vector<double> pooled = first;
    pooled.insert(pooled.end(), second.begin(), second.end());
    const size_t m = first.size(), n = pooled.size();
    auto u = [&](const std::vector<bool>& inFirst) {
        double count = 0;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                if (inFirst[i] && !inFirst[j])
                    count += pooled[j] > pooled[i] ? 1.0 : (pooled[j] == pooled[i] ? 0.5 : 0.0);
        return count;
    };
    std::vector<bool> observed(n, false);
    std::fill(observed.begin(), observed.begin() + long(m), true);
    const double centre = double(m * (n - m)) / 2, distance = std::fabs(u(observed) - centre);
    std::vector<bool> split(n, false);
    std::fill(split.end() - long(m), split.end(), true);
    double extreme = 0, total = 0;
    do
    {
        total += 1;
        extreme += std::fabs(u(split) - centre) >= distance - 1e-9;
    } while (std::next_permutation(split.begin(), split.end()));
    return extreme / total;
}

// Five runs with about 1% of noise between them.
const std::vector<double> kBaseline = {100.2, 99.1, 101.3, 98.7, 100.9};
}

TEST(MannWhitney, ExactAgainstEverySplit)
{
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
        {{1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}},
        {{1, 2, 4}, {3, 5, 6, 7}},
        {{5, 1, 9, 3}, {2, 8, 4, 6, 7, 10}},
    };
    for (const auto& [first, second] : cases)
    {
        const tagMannWhitney test = mannWhitney(first, second);
        EXPECT_TRUE(test.bExact);
        EXPECT_NEAR(test.fPValue, bruteForcePValue(first, second), 1e-12);
    }
    const tagMannWhitney separated = mannWhitney({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10});
    EXPECT_EQ(separated.fU, 25);
    EXPECT_NEAR(separated.fPValue, 2.0 / 252, 1e-12);
    EXPECT_NEAR(separated.fLeastPValue, 2.0 / 252, 1e-12);
    EXPECT_NEAR(mannWhitney({1, 2, 3}, {4, 5, 6}).fLeastPValue, 0.1, 1e-12);

    // Ties: the normal approximation; all values equal say nothing.
    const tagMannWhitney tied = mannWhitney({0, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_FALSE(tied.bExact);
    EXPECT_EQ(tied.fPValue, 1.0);
}

TEST(Comparison, BootstrapIsReproducible)
{
    const auto first = bootstrapRatio(kBaseline, {90, 95, 92, 97, 91});
    const auto second = bootstrapRatio(kBaseline, {90, 95, 92, 97, 91});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fLow, second->fLow);
    EXPECT_EQ(first->fHigh, second->fHigh);
    EXPECT_LT(first->fLow, first->fRatio);
    EXPECT_GT(first->fHigh, first->fRatio);
    EXPECT_FALSE(bootstrapRatio({}, {1}));
}

TEST(OverRuns, SpreadClustersAndFarRuns)
{
    const tagSpread spread = spreadOf({4, 5, 6});
    EXPECT_EQ(spread.fMedian, 5);
    EXPECT_EQ(spread.fMin, 4);
    EXPECT_EQ(spread.fMax, 6);
    EXPECT_DOUBLE_EQ(spread.fCv, 0.2) << "sample standard deviation 1 over mean 5";

    // llvmpipe's two regimes: 3.1 and 5.3 frames/s.
    const std::optional<tagClusters> clusters = findClusters({3.1, 5.2, 3.2, 5.3, 3.0, 5.4});
    ASSERT_TRUE(clusters);
    EXPECT_EQ(clusters->vLow, (std::vector<size_t>{0, 2, 4}));
    EXPECT_EQ(clusters->vHigh, (std::vector<size_t>{1, 3, 5}));
    EXPECT_EQ(clusters->fLowMin, 3.0);
    EXPECT_EQ(clusters->fHighMax, 5.4);
    EXPECT_FALSE(findClusters({5.0, 5.1, 4.9, 5.05, 4.95}));
    // Whole-millisecond medians of 0 and 1 are one value apart: no gap at that resolution.
    EXPECT_TRUE(findClusters({0, 0, 1, 1, 0}));
    EXPECT_FALSE(findClusters({0, 0, 1, 1, 0}, 1.0));

    const std::optional<tagFarRun> cold = slowFirstRun({3.0, 5.0, 5.1, 4.9, 5.05});
    ASSERT_TRUE(cold);
    EXPECT_EQ(cold->fOthersMedian, 5.025);
    EXPECT_FALSE(slowFirstRun({5.0, 5.0, 5.1, 4.9, 5.05}));
    const std::vector<tagFarRun> far = farRuns({5.0, 5.1, 2.5, 4.9, 5.05, 5.0});
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].nIndex, 2u);
}

// Holm's adjustment, worked by hand: sorted 0.005, 0.01, 0.03, 0.04 times 4, 3, 2, 1 is
// 0.02, 0.03, 0.06, 0.04, each at least the one before: 0.02, 0.03, 0.06, 0.06.
TEST(Comparison, HolmAdjustmentWorkedByHand)
{
    const std::vector<double> adjusted = holmAdjusted({0.01, 0.04, 0.03, 0.005});
    const std::vector<double> expected = {0.03, 0.06, 0.06, 0.02};
    ASSERT_EQ(adjusted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(adjusted[i], expected[i], 1e-15) << i;
    // 0.5 x 2 is 1; 0.9 x 1 is less, but an adjusted p never falls below the one before.
    EXPECT_EQ(holmAdjusted({0.5, 0.9}), (std::vector<double>{1.0, 1.0}));
    EXPECT_TRUE(holmAdjusted({}).empty());
}
