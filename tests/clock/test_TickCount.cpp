/*
 * Checks a timespec's conversion to milliseconds: leftover nanoseconds are dropped, not rounded.
 */
#include "clock/TickCount.h"

#include <gtest/gtest.h>

TEST(TickCount, TruncatesToWholeMilliseconds)
{
    struct Case
    {
        time_t seconds;
        long nanoseconds;
        U64 expected;
    };
    // 345999999 ns counts as 345 ms, where rounding would give 346; the last row's result needs
    // more than 32 bits.
    const Case cases[] = {
        {12, 345999999, 12345},
        {7, 999999, 7000},
        {7, 0, 7000},
        {0, 999999999, 999},
        {4000000000, 1000000, 4000000000001ull},
    };
    for (const Case& c : cases)
    {
        timespec ts = {c.seconds, c.nanoseconds};
        EXPECT_EQ(millisecondsFromTimespec(ts), c.expected) << c.seconds << " s " << c.nanoseconds << " ns";
    }
}
