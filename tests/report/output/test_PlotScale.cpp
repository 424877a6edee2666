// The plots' scales: their ends, ticks and labels, worked out by hand.
#include "report/output/PlotScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velkor;

namespace
{
std::vector<std::string> labels(const tagScale& scale)
{
    std::vector<std::string> texts;
    for (double tick : scale.vTicks)
        texts.push_back(scale.label(tick));
    return texts;
}
}

TEST(PlotScale, TicksInStepsOfOneTwoFive)
{
    struct Case
    {
        tagScale scale;
        bool logarithmic;
        std::vector<std::string> ticks;
    };
    const Case cases[] = {
        {linearScale(0, 7.3, true), false, {"0", "2", "4", "6", "8"}},
        {linearScale(0, 0.37, true), false, {"0", "0.1", "0.2", "0.3", "0.4"}},
        // An experiment's rates: from near the lowest, not from 0.
        {linearScale(108701, 132444, false), false, {"105000", "110000", "115000", "120000", "125000", "130000", "135000"}},
        {linearScale(0.05, 0.58, false), false, {"0", "0.2", "0.4", "0.6"}},
        {linearScale(0.25, 0.38, false), false, {"0.25", "0.3", "0.35", "0.4"}},
        // Around rates that reach near 0 (the no-op driver's 12 600-fold
        // against llvmpipe's): never below 0; one value: from 0.
        {linearScaleAround(5.2, 65000, 0.05), false, {"0", "20000", "40000", "60000", "80000"}},
        {linearScaleAround(0.407, 0.407, 0.08), false, {"0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
        {linearScaleAround(-3, -1, 0.05), false, {"-3.5", "-3", "-2.5", "-2", "-1.5", "-1", "-0.5"}},
        // Three decades or fewer: 1, 2 and 5 of each; more: each decade.
        {logScale(0.002, 0.05), true, {"0.001", "0.002", "0.005", "0.01", "0.02", "0.05", "0.1"}},
        {logScale(1, 5000), true, {"1", "10", "100", "1000", "10000"}},
        {logScale(1, 10), true, {"1", "2", "5", "10"}},
        // Ratios: 1 and pairs as far from it on each side.
        {ratioScale(0.96, 1.13), true, {"0.8", "0.91", "1", "1.1", "1.25"}},
        {ratioScale(0.5, 2), true, {"0.5", "0.8", "1", "1.25", "2"}},
        {ratioScale(0.3, 1.2), true, {"0.2", "0.5", "1", "2", "5"}},
        {ratioScale(0.995, 1.004), true, {"0.99", "1", "1.01"}},
        // Frame times: linear from 0 within a decade, logarithmic beyond.
        {frameTimeScale(150, 260), false, {"0", "100", "200", "300"}},
        {frameTimeScale(0.005, 0.05), false, {"0", "0.01", "0.02", "0.03", "0.04", "0.05"}},
        {frameTimeScale(0.004, 0.05), true, {"0.001", "0.002", "0.005", "0.01", "0.02", "0.05", "0.1"}},
        {frameTimeScale(0, 8), true, {"0.001", "0.01", "0.1", "1", "10"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.scale.bLogarithmic, c.logarithmic);
        EXPECT_EQ(labels(c.scale), c.ticks);
        EXPECT_DOUBLE_EQ(c.scale.fraction(c.scale.vTicks.front()), 0);
        EXPECT_DOUBLE_EQ(c.scale.fraction(c.scale.vTicks.back()), 1);
    }
}

TEST(PlotScale, WhereValuesLie)
{
    const tagScale ratios = ratioScale(0.5, 2);
    // Halving and doubling lie as far from 1.
    EXPECT_DOUBLE_EQ(ratios.fraction(1), 0.5);
    EXPECT_DOUBLE_EQ(ratios.fraction(0.8) + ratios.fraction(1.25), 1);
    const tagScale times = logScale(0.001, 10);
    EXPECT_DOUBLE_EQ(times.fraction(0.1), 0.5);
    // Under the axis's start, 0 included, and over its end: at its ends.
    EXPECT_EQ(times.fraction(0), 0);
    EXPECT_EQ(times.fraction(1e-9), 0);
    EXPECT_EQ(times.fraction(50), 1);
    EXPECT_DOUBLE_EQ(linearScale(0, 8, true).fraction(2), 0.25);
}

// Values no measurement gives (infinite, not a number, beyond 10^15) make an
// axis of a few ticks, never one that reaches towards them.
TEST(PlotScale, AbsurdValuesMakeFiniteAxes)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const tagScale scales[] = {
        linearScale(0, inf, true),  linearScale(-inf, inf, false), linearScale(nan, nan, false),
        linearScale(1e300, 1e301, false), logScale(0, inf),        logScale(nan, 1e-300),
        ratioScale(0, inf),         ratioScale(nan, nan),           frameTimeScale(0, inf),
    };
    for (const tagScale& scale : scales)
    {
        EXPECT_TRUE(std::isfinite(scale.fLow) && std::isfinite(scale.fHigh)) << scale.fLow << " " << scale.fHigh;
        EXPECT_LE(scale.vTicks.size(), 40u);
        for (double tick : scale.vTicks)
            EXPECT_TRUE(std::isfinite(tick));
    }
    // A ratio beyond the largest axis lies at its end.
    EXPECT_EQ(ratioScale(1, 1e9).fHigh, 1e6);
    EXPECT_EQ(ratioScale(1, 1e9).fraction(1e9), 1);
}
