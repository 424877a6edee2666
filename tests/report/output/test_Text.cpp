// Ratios as people read them: a percentage near 1, a factor far from it,
// worked out by hand at the edges and at the extremes a fast GPU gives.
#include "report/output/Text.h"

#include <gtest/gtest.h>

using namespace velkor;

TEST(Text, RatiosNearOneArePercentagesFarFromItFactors)
{
    struct tagCase
    {
        double fRatio;
        const char* strNumber;
        const char* strAmount;
    };
    const tagCase cases[] = {
        {1.036, "1.036", "+3.6%"},
        {0.97, "0.970", "-3.0%"},
        {0.5, "0.500", "-50.0%"},
        {2.0, "2.000", "+100.0%"},
        {2.5, "2.50", "x2.50"},
        {0.3, "0.300", "x1/3.33"},
        {0.147, "0.147", "x1/6.80"},
        {12634, "12 600", "x12 600"},
        {1.0 / 12634, "0.0000792", "x1/12 600"},
        {123456, "123 000", "x123 000"},
        {2345, "2350", "x2350"},
    };
    for (const tagCase& c : cases)
    {
        EXPECT_EQ(ratioNumber(c.fRatio), c.strNumber) << c.fRatio;
        EXPECT_EQ(changeAmount(c.fRatio), c.strAmount) << c.fRatio;
    }
}
