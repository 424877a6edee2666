#include "report/statistics/FrameStatistics.h"
#include "report/statistics/Timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace velkor;

namespace
{
tagFrame frame(U64 total, U64 render = 0)
{
    return {0, {0, 0, 0, render, total - render, total}, std::nullopt, 0};
}

// Nearest rank over a sorted copy: the yardstick for the histogram.
U64 nearestRank(std::vector<U64> values, U64 numerator, U64 denominator)
{
    std::sort(values.begin(), values.end());
    const U64 rank = std::max<U64>(1, (numerator * values.size() + denominator - 1) / denominator);
    return values[size_t(rank - 1)];
}
}

TEST(ValueHistogram, QuantilesByNearestRank)
{
    struct Case
    {
        U64 frames, numerator, denominator, expected;
    };
    // Values 1..frames: the value of rank ceil(q x frames).
    const Case cases[] = {
        {1, 1, 2, 1},      {2, 1, 2, 1},      {100, 7, 100, 7},     {300, 7, 100, 21},  {3, 1, 2, 2},
        {4, 1, 2, 2},      {20, 95, 100, 19}, {21, 95, 100, 20},    {100, 99, 100, 99}, {101, 99, 100, 100},
        {1000, 90, 100, 900}, {1000, 999, 1000, 999}, {999, 999, 1000, 999}, {2000, 999, 1000, 1998},
    };
    for (const Case& c : cases)
    {
        CValueHistogram h;
        for (U64 v = c.frames; v >= 1; --v)
            h.add(v);
        EXPECT_EQ(h.quantile(c.numerator, c.denominator), c.expected)
            << c.numerator << "/" << c.denominator << " of 1.." << c.frames;
    }
    CValueHistogram h;
    for (U64 v : {10ull, 20ull, 30ull})
        h.add(v);
    EXPECT_EQ(h.min(), 10u);
    EXPECT_EQ(h.max(), 30u);
    EXPECT_DOUBLE_EQ(h.mean(), 20.0);
    EXPECT_DOUBLE_EQ(h.stddev(), std::sqrt(200.0 / 3));
    EXPECT_EQ(h.countAbove(19), 2u);
    EXPECT_EQ(h.sumOfLargest(2), U128(50));
}

// Microseconds of long frames stay exact: a seeded run of 300000 values of
// 65 ms to 4 s against a sorted copy, every figure to the unit.
TEST(ValueHistogram, LargeValuesExactAgainstSorting)
{
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<U64> pick(1000, 4000000);
    std::vector<U64> values;
    CValueHistogram h;
    for (int i = 0; i < 300000; ++i)
    {
        values.push_back(pick(random));
        h.add(values.back());
    }
    EXPECT_TRUE(h.exact());
    for (const auto& [numerator, denominator] : std::vector<std::pair<U64, U64>>{{1, 2}, {9, 10}, {99, 100}, {999, 1000}, {1, 1000000}})
        EXPECT_EQ(h.quantile(numerator, denominator), nearestRank(values, numerator, denominator)) << numerator << "/" << denominator;
    std::sort(values.begin(), values.end());
    U128 largest = 0;
    for (size_t i = values.size() - 3000; i < values.size(); ++i)
        largest += values[i];
    EXPECT_EQ(h.sumOfLargest(3000), largest);
    EXPECT_EQ(h.countAbove(values[200000]), U64(values.end() - std::upper_bound(values.begin(), values.end(), values[200000])));

    // One frame of 241.174 ms has no spread; twice a 100-ms median is 200 ms,
    // and a frame of 200.050 ms lies above it.
    CValueHistogram one;
    one.add(241174);
    EXPECT_EQ(one.stddev(), 0.0);
    CValueHistogram frames;
    for (U64 v : {100000, 100000, 100000, 200050})
        frames.add(v);
    EXPECT_EQ(frames.countAbove(U128(frames.quantile(1, 2)) * 2), 1u);
}

// Past a million distinct values the large ones fall into buckets 1/1024
// wide, whose figures never exceed the true value; memory stays bounded.
TEST(ValueHistogram, PastAMillionDistinctValuesWithinATenthOfAPercent)
{
    CValueHistogram h;
    for (U64 v : {U64(5), U64(65535), U64(65536), U64(100000), U64(100001), ~U64(0) - 50})
        h.add(v);
    EXPECT_TRUE(h.exact());
    EXPECT_EQ(h.quantile(4, 6), 100000u);

    CValueHistogram wide;
    U64 state = 88172645463325252ull;
    const size_t distinct = CValueHistogram::kExactDistinct + 1000;
    for (size_t i = 0; i < distinct; ++i)
    {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        wide.add(state | (U64(1) << 63));
    }
    wide.add(100000);
    EXPECT_FALSE(wide.exact());
    U64 buckets = 0;
    wide.forEach([&](U64, U64) { ++buckets; });
    EXPECT_LE(buckets, 1025u) << "one octave, 1024 buckets at most, and the one small value";
    EXPECT_EQ(wide.count(), distinct + 1);
    const U64 q = wide.quantile(1, distinct + 1);
    EXPECT_EQ(q, 100000u) << "the smallest value is exact below the buckets";
}

TEST(FrameStatistics, FiguresOfAThousandFrames)
{
    CFrameStatistics s;
    for (U64 t = 1000; t >= 1; --t)
        s.add(frame(t, t / 2));
    const tagColumnFigures tot = s.figures(kPhaseTotal);
    EXPECT_EQ(tot.nCount, 1000u);
    EXPECT_EQ(tot.fMin, 1);
    EXPECT_DOUBLE_EQ(tot.fMean, 500.5);
    EXPECT_EQ(*tot.fMedian, 500);
    EXPECT_EQ(*tot.vQuantiles[kQuantileP90], 900);
    EXPECT_EQ(*tot.vQuantiles[kQuantileP95], 950);
    EXPECT_EQ(*tot.vQuantiles[kQuantileP99], 990);
    EXPECT_EQ(*tot.vQuantiles[kQuantileP999], 999);
    EXPECT_EQ(tot.fMax, 1000);
    EXPECT_TRUE(tot.bExact);
    EXPECT_NEAR(*tot.fStddev, std::sqrt((1000.0 * 1000 - 1) / 12), 1e-9);
    EXPECT_NEAR(*tot.fCv, *tot.fStddev / 500.5, 1e-12);
    EXPECT_DOUBLE_EQ(tot.fShare, 1.0);
    EXPECT_DOUBLE_EQ(s.totalMs(), 500500);
    // The slowest 10 frames (991..1000 ms) and the slowest one; p99 990 ms, p99.9 999 ms.
    EXPECT_DOUBLE_EQ(*s.slowestFps(10), 10 * 1000.0 / 9955);
    EXPECT_DOUBLE_EQ(*s.slowestFps(1), 1.0);
    EXPECT_DOUBLE_EQ(*s.quantileFps(kQuantileP99), 1000.0 / 990);
    EXPECT_DOUBLE_EQ(*s.quantileFps(kQuantileP999), 1000.0 / 999);
    // 1 % of 1099 frames is 10.99: the slowest 10, rounded down.
    for (U64 t = 0; t < 99; ++t)
        s.add(frame(1));
    EXPECT_EQ(s.slowestFrames(10), 10u);
}

TEST(FrameStatistics, TooFewFramesStutterAndInstantFrames)
{
    CFrameStatistics s;
    for (U64 t : {100, 100, 100, 100, 100, 100, 100, 100, 250, 300})
        s.add(frame(t));
    const tagColumnFigures tot = s.figures(kPhaseTotal);
    EXPECT_EQ(*tot.vQuantiles[kQuantileP90], 250);
    EXPECT_FALSE(tot.vQuantiles[kQuantileP95]) << "p95 needs 20 frames";
    EXPECT_FALSE(s.slowestFps(10));
    EXPECT_FALSE(s.quantileFps(kQuantileP99));
    // Median 100 ms: the two frames above 200 ms stutter.
    const tagStutter stutter = *s.stutter();
    EXPECT_EQ(stutter.fThresholdMs, 200);
    EXPECT_EQ(stutter.nFrames, 2u);
    EXPECT_DOUBLE_EQ(stutter.fShare, 0.2);
    EXPECT_FALSE(CFrameStatistics().stutter());

    // Frames of no measurable time, even in a trace's microseconds: no rate
    // of the slowest from them.
    CFrameStatistics instant(1);
    for (int i = 0; i < 100; ++i)
        instant.add(frame(0));
    EXPECT_FALSE(instant.slowestFps(10));
    EXPECT_EQ(CFrameStatistics::framesForSlowest(10), 100u);
    EXPECT_EQ(CFrameStatistics::framesForSlowest(1), 1000u);

    // Totals near 2^64: twice the median is beyond 64 bits, the sum too.
    CFrameStatistics huge;
    huge.add(frame(~U64(0) - 100));
    huge.add(frame(~U64(0)));
    EXPECT_DOUBLE_EQ(huge.stutter()->fThresholdMs, 2.0 * double(~U64(0) - 100));
    EXPECT_DOUBLE_EQ(huge.totalMs(), 2.0 * double(~U64(0)));
}

// Whole units of frames under 20 of them: the clock's steps, not the
// frames. Their distribution is not given; their count and total are, a
// log's total with its error: each frame holds one tick more or fewer than
// its time, a variance of at most 1/4 a frame and at most its time.
TEST(FrameStatistics, WholeUnitsBelowTheirResolution)
{
    struct Case
    {
        std::vector<U64> totals;
        double errorMs; // 2 standard deviations
        bool stutter;   // twice the median, 20 units or more
    };
    const Case cases[] = {
        {std::vector<U64>(400, 1), 2 * std::sqrt(100.0), false},   // 400 frames / 4 = 100 < 400 ms
        {std::vector<U64>(400, 0), 2 * std::sqrt(1.0), false},     // no tick counted: at least one allowed for
        {std::vector<U64>(1000, 19), 2 * std::sqrt(250.0), true},  // just below: the median is 19, twice it 38
        {[] {                                                      // 300 frames: 200 of 0 ms, 100 of 3 ms
             std::vector<U64> v(200, 0);
             v.insert(v.end(), 100, 3);
             return v;
         }(),
         2 * std::sqrt(75.0), false},
    };
    for (const Case& c : cases)
    {
        CFrameStatistics s;
        for (U64 t : c.totals)
            s.add(frame(t));
        const tagColumnFigures tot = s.figures(kPhaseTotal);
        EXPECT_TRUE(tot.bBelowResolution);
        EXPECT_FALSE(tot.fMedian || tot.fStddev || tot.fCv || tot.vQuantiles[kQuantileP90] ||
                     tot.vQuantiles[kQuantileP99]);
        EXPECT_FALSE(s.slowestFps(10) || s.quantileFps(kQuantileP99));
        EXPECT_EQ(s.stutter().has_value(), c.stutter);
        EXPECT_EQ(tot.nCount, c.totals.size());
        EXPECT_NEAR(s.totalErrorMs(), c.errorMs, 1e-9) << c.totals.size();
    }
    // From 20 units up the distribution is there; a trace's microseconds
    // follow the same rule, and its clock needs no error bound.
    CFrameStatistics twenty, trace(1), fastTrace(1);
    for (int i = 0; i < 100; ++i)
    {
        twenty.add(frame(20));
        trace.add(frame(25));
        fastTrace.add(frame(3));
    }
    EXPECT_FALSE(twenty.figures(kPhaseTotal).bBelowResolution);
    EXPECT_EQ(*twenty.figures(kPhaseTotal).fMedian, 20);
    EXPECT_FALSE(trace.figures(kPhaseTotal).bBelowResolution);
    EXPECT_DOUBLE_EQ(*trace.figures(kPhaseTotal).fMedian, 0.025);
    EXPECT_TRUE(fastTrace.figures(kPhaseTotal).bBelowResolution);
    EXPECT_EQ(fastTrace.totalErrorMs(), 0);
}

// A fast GPU's trace: a median of 14 us, which whole microseconds cannot
// carry, and a tail that they can: each figure by its own value.
TEST(FrameStatistics, EachFigureByItsOwnResolution)
{
    CFrameStatistics s(1);
    for (const auto& [count, us] : {std::pair{980, 14}, std::pair{15, 44}, std::pair{5, 134}})
        for (int i = 0; i < count; ++i)
            s.add(frame(U64(us)));
    const tagColumnFigures tot = s.figures(kPhaseTotal);
    EXPECT_TRUE(tot.bBelowResolution);
    EXPECT_FALSE(tot.fMedian || tot.fStddev || tot.fCv);
    // p90 and p95 are 14 us; p99 (the 990th of 1000) 44 us; p99.9 134 us.
    EXPECT_FALSE(tot.vQuantiles[kQuantileP90] || tot.vQuantiles[kQuantileP95]);
    EXPECT_TRUE(tot.vQuantileBelowResolution[kQuantileP90] && tot.vQuantileBelowResolution[kQuantileP95]);
    EXPECT_DOUBLE_EQ(*tot.vQuantiles[kQuantileP99], 0.044);
    EXPECT_DOUBLE_EQ(*tot.vQuantiles[kQuantileP999], 0.134);
    EXPECT_FALSE(tot.vQuantileBelowResolution[kQuantileP99] || tot.vQuantileBelowResolution[kQuantileP999]);
    // The 1 % low: the slowest 10 frames, 5 of 134 us and 5 of 44, 890 us.
    EXPECT_DOUBLE_EQ(*s.slowestFps(10), 10 / 890e-6);
    EXPECT_DOUBLE_EQ(*s.slowestFps(1), 1 / 134e-6);
    EXPECT_DOUBLE_EQ(*s.quantileFps(kQuantileP99), 1 / 44e-6);
    // Twice the median, 28 us: the 20 frames of the tail lie above it.
    EXPECT_DOUBLE_EQ(s.stutter()->fThresholdMs, 0.028);
    EXPECT_EQ(s.stutter()->nFrames, 20u);
}

TEST(Timeline, BoundedBucketsCoverEveryFrameAndItsTime)
{
    CTimeline timeline(10);
    U128 sum = 0;
    U64 start = 0;
    for (U64 f = 1; f <= 1000; ++f)
    {
        tagFrame times = frame(f % 7);
        times.nNumber = f;
        times.nStart = start;
        timeline.add(times);
        sum += f % 7;
        start += f % 7;
    }
    const auto& buckets = timeline.buckets();
    EXPECT_LE(buckets.size(), 20u);
    U64 frames = 0, next = 1;
    U128 time = 0, total = 0;
    for (const auto& b : buckets)
    {
        EXPECT_EQ(b.nFirstFrame, next);
        EXPECT_TRUE(b.nStart == time) << "buckets follow each other without gaps";
        next += b.nFrames;
        frames += b.nFrames;
        time = b.nEnd;
        total += b.nSums[kPhaseTotal];
        EXPECT_EQ(b.nMinTotal, 0u);
        EXPECT_EQ(b.nMaxTotal, 6u);
    }
    EXPECT_EQ(frames, 1000u);
    EXPECT_TRUE(total == sum);
    EXPECT_TRUE(time == start);
}
