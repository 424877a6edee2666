// Change points of seeded synthetic series: a flat series, one step, two
// steps, a lone outlier, a regression later fixed; and the false alarms and
// misses over many series.
#include "store/statistics/ChangePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace velkor;

namespace
{
// Runs of about 100 with `spread` noise (lognormal: 0.01 is 1 %), times
// `factor` from `from` on.
std::vector<double> series(unsigned seed, size_t count, std::vector<std::pair<size_t, double>> steps = {},
                           double spread = 0.01)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, spread);
    std::vector<double> values;
    for (size_t i = 0; i < count; ++i)
    {
        double level = 100;
        for (const auto& [from, factor] : steps)
            if (i >= from)
                level *= factor;
        values.push_back(level * std::exp(noise(random)));
    }
    return values;
}
}

TEST(ChangePoints, SyntheticSeries)
{
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        EXPECT_TRUE(changePoints(series(seed, 60)).empty()) << "flat, seed " << seed;

        const std::vector<tagChangePoint> step = changePoints(series(seed, 60, {{40, 1.05}}));
        ASSERT_EQ(step.size(), 1u) << "5 % step, seed " << seed;
        EXPECT_NEAR(double(step[0].nPosition), 40, 1) << seed;
        EXPECT_NEAR(step[0].fRatio, 1.05, 0.01) << seed;
        EXPECT_LT(step[0].fRatioLow, step[0].fRatio);
        EXPECT_GT(step[0].fRatioHigh, step[0].fRatio);
        EXPECT_EQ(step[0].nBefore + step[0].nAfter, 60u);

        const std::vector<tagChangePoint> two = changePoints(series(seed, 90, {{30, 0.92}, {60, 1.10}}));
        ASSERT_EQ(two.size(), 2u) << "two steps, seed " << seed;
        EXPECT_NEAR(double(two[0].nPosition), 30, 1) << seed;
        EXPECT_LT(two[0].fRatio, 1);
        EXPECT_NEAR(double(two[1].nPosition), 60, 1) << seed;
        EXPECT_GT(two[1].fRatio, 1);
        // Each change is judged between its neighbours: 30 runs a side.
        EXPECT_EQ(two[1].nBefore, size_t(two[1].nPosition - two[0].nPosition));

        std::vector<double> outlier = series(seed, 60);
        outlier[30] *= 3;
        EXPECT_TRUE(changePoints(outlier).empty()) << "lone outlier, seed " << seed;
    }
}

namespace
{
// Whether the changes are exactly a drop at `from` and a recovery at `to`,
// each within `tolerance` runs.
bool foundEpisode(const std::vector<tagChangePoint>& changes, size_t from, size_t to, long tolerance)
{
    return changes.size() == 2 && std::abs(long(changes[0].nPosition) - long(from)) <= tolerance &&
           std::abs(long(changes[1].nPosition) - long(to)) <= tolerance && changes[0].fRatio < 1 &&
           changes[1].fRatio > 1;
}
}

// A regression that was later fixed: the whole series shows little change,
// so a search that stops at the first weak split finds neither edge.
TEST(ChangePoints, RegressionLaterFixed)
{
    for (unsigned seed = 1; seed <= 5; ++seed)
    {
        EXPECT_TRUE(foundEpisode(changePoints(series(seed, 120, {{45, 1 / 1.05}, {75, 1.05}}, 0.02)), 45, 75, 5))
            << "runs 46-75 of 120 slower, seed " << seed;
        EXPECT_TRUE(foundEpisode(changePoints(series(seed, 300, {{135, 1 / 1.05}, {165, 1.05}}, 0.02)), 135, 165, 5))
            << "runs 136-165 of 300 slower, seed " << seed;
    }
}

// Worked by hand: 6 runs of 100 and 6 of 110, no noise: the change is at 6
// exactly, ratio 1.1, and with no spread at all its p is as good as 0.
TEST(ChangePoints, HandWorkedStepAndTheRules)
{
    std::vector<double> values(12, 100.0);
    for (size_t i = 6; i < 12; ++i)
        values[i] = 110;
    const std::vector<tagChangePoint> changes = changePoints(values);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].nPosition, 6u);
    EXPECT_DOUBLE_EQ(changes[0].fBeforeMedian, 100);
    EXPECT_DOUBLE_EQ(changes[0].fAfterMedian, 110);
    EXPECT_NEAR(changes[0].fRatio, 1.1, 1e-12);
    EXPECT_LT(changes[0].fPValue, 1e-12);

    tagChangeRules rules;
    rules.nMinPoints = 7; // 12 runs cannot hold 7 on each side
    EXPECT_TRUE(changePoints(values, rules).empty());
    rules = {};
    rules.fMinChange = 0.11; // a 10 % change is below it
    EXPECT_TRUE(changePoints(values, rules).empty());
    values[3] = 0; // a ratio needs values above 0
    EXPECT_TRUE(changePoints(values).empty());
}

// Over 1000 seeded series with 2 % noise: how often a flat one of 60 and of
// 300 runs shows a change, how often a 3 % and a 5 % step at run 40 of 60
// are found there (within 2 runs), and how often both edges of a 30-run
// 5 % regression in 120 runs are.
TEST(ChangePoints, SimulatedFalseAlarmsAndPower)
{
    const unsigned kSeries = 1000;
    unsigned falseAlarms = 0, longFalseAlarms = 0, found3 = 0, found5 = 0, episodes = 0;
    for (unsigned seed = 1000; seed < 1000 + kSeries; ++seed)
    {
        falseAlarms += !changePoints(series(seed, 60, {}, 0.02)).empty();
        longFalseAlarms += !changePoints(series(seed, 300, {}, 0.02)).empty();
        episodes += foundEpisode(changePoints(series(seed, 120, {{45, 1 / 1.05}, {75, 1.05}}, 0.02)), 45, 75, 2);
        for (const auto& [factor, found] : {std::pair{1.03, &found3}, std::pair{1.05, &found5}})
        {
            const std::vector<tagChangePoint> changes = changePoints(series(seed, 60, {{40, factor}}, 0.02));
            *found += changes.size() == 1 && std::abs(long(changes[0].nPosition) - 40) <= 2;
        }
    }
    printf("flat series with a change: %.1f %% of 60 runs, %.1f %% of 300; 3 %% step found: %.1f %%; 5 %% step "
           "found: %.1f %%; both edges of a regression later fixed: %.1f %%\n",
           100.0 * falseAlarms / kSeries, 100.0 * longFalseAlarms / kSeries, 100.0 * found3 / kSeries,
           100.0 * found5 / kSeries, 100.0 * episodes / kSeries);
    EXPECT_LE(falseAlarms, kSeries / 100);
    EXPECT_LE(longFalseAlarms, kSeries / 100);
    EXPECT_GE(episodes, kSeries * 3 / 4);
    EXPECT_GE(found5, kSeries * 9 / 10);
    EXPECT_GE(found3, kSeries / 2);
}
