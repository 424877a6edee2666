/*
 * Checks the report's arithmetic from the bottom up: the kind of a single line, then percentiles,
 * averages and lows over frames, then the timeline's buckets, then whole logs. The logs are
 * strings read through memory streams, so these tests need no files or processes. The inputs are
 * small or regular enough for the expected figures to be worked out by hand.
 */
#include "FrameReport.h"
#include "FrameStatistics.h"
#include "HandWorkedLog.h"
#include "TimingLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
ELineKind classify(const std::string& line, tagFrameTimes* times = nullptr)
{
    tagFrameTimes scratch;
    return parseTimingLine(line.data(), line.data() + line.size(), times ? *times : scratch);
}

// Builds a frame whose phases add up to `total`: what render does not take goes to swap. `render`
// must not exceed `total`, as the subtraction is unsigned.
tagFrameTimes frame(U64 total, U64 render = 0)
{
    return {{0, 0, 0, render, total - render, total}};
}

CFrameReport reportOf(const std::string& log, U64 skip = 0, FILE* csv = nullptr)
{
    CFrameReport report(skip, csv);
    // The stream is opened for reading only, so the cast never leads to a write into the const
    // string.
    FILE* input = fmemopen(const_cast<char*>(log.data()), log.size(), "r");
    EXPECT_TRUE(report.read(input));
    fclose(input);
    return report;
}
}

TEST(TimingLine, Kinds)
{
    struct Case
    {
        const char* line;
        ELineKind kind;
    };
    // 18446744073709551615 is the largest 64-bit value and must be accepted; one more is
    // malformed. In the last case that value plus 1 wraps round to 0, which equals tot, so a sum
    // that ignored overflow would wrongly accept the line.
    const Case cases[] = {
        {"Times : clr:1, bind:0, cpu:2, render:30, swap:7, tot:40", ELineKind::Timing},
        {"Times : clr:18446744073709551615, bind:0, cpu:0, render:0, swap:0, tot:18446744073709551615",
         ELineKind::Timing},
        {"triangles : 500000", ELineKind::Other},
        {"Caught signal 2", ELineKind::Other},
        {"", ELineKind::Other},
        {" Times : clr:1, bind:0, cpu:0, render:0, swap:0, tot:1", ELineKind::Other},
        {"Times :", ELineKind::Malformed},
        {"Times : clr:1, bind:0, cpu:0, render:0, swap:0", ELineKind::Malformed},
        {"Times : clr:1, bind:0, cpu:0, render:0, swap:0, tot:", ELineKind::Malformed},
        {"Times : clr:-1, bind:0, cpu:0, render:0, swap:2, tot:1", ELineKind::Malformed},
        {"Times : clr:1, bind:0, cpu:0, render:0, swap:0, tot:1\r", ELineKind::Malformed},
        {"Times : clr:1, bind:0, cpu:0, render:0, swap:0, tot:1 ", ELineKind::Malformed},
        {"Times : clr:1,bind:0, cpu:0, render:0, swap:0, tot:1", ELineKind::Malformed},
        {"Times : clr:18446744073709551616, bind:0, cpu:0, render:0, swap:0, tot:0", ELineKind::Malformed},
        {"Times : clr:1, bind:0, cpu:0, render:0, swap:0, tot:2", ELineKind::NotAdding},
        {"Times : clr:18446744073709551615, bind:1, cpu:0, render:0, swap:0, tot:0", ELineKind::NotAdding},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify(c.line), c.kind) << '"' << c.line << '"';

    tagFrameTimes times;
    ASSERT_EQ(classify("Times : clr:1, bind:0, cpu:2, render:30, swap:7, tot:40", &times), ELineKind::Timing);
    EXPECT_EQ(std::vector<U64>(times.nValues, times.nValues + kPhaseCount), std::vector<U64>({1, 0, 2, 30, 7, 40}));
}

TEST(FrameStatistics, PercentilesByNearestRank)
{
    struct Case
    {
        U64 frames;
        unsigned int percent;
        U64 expected;
    };
    // Values 1..frames: the value of rank ceil(p / 100 x frames).
    const Case cases[] = {
        {1, 50, 1},   {2, 50, 1},   {100, 7, 7},   {300, 7, 21},   {3, 50, 2},   {4, 50, 2},   {20, 95, 19},  {21, 95, 20},
        {100, 99, 99}, {101, 99, 100}, {100, 95, 95}, {100, 50, 50}, {200, 99, 198},
    };
    // 95% of 21 is 19.95, so rank 20; 99% of 101 is 99.99, so rank 100. The 7% cases need exact
    // arithmetic: in doubles 0.07 x 100 comes out just above 7 and would round up to 8.
    for (const Case& c : cases)
    {
        CValueHistogram h;
        // Added from the largest down, so the result cannot lean on the order of arrival.
        for (U64 v = c.frames; v >= 1; --v)
            h.add(v);
        EXPECT_EQ(h.percentile(c.percent), c.expected) << c.percent << "% of 1.." << c.frames;
    }
    CValueHistogram mixed;
    for (U64 v : {5ull, 100000ull, 5ull, 70000ull, 3ull})
        mixed.add(v);
    // Sorted, the values are 3, 5, 5, 70000, 100000: 50% is rank ceil(2.5) = 3, and 80% is rank 4.
    EXPECT_EQ(mixed.percentile(50), 5u);
    EXPECT_EQ(mixed.percentile(80), 70000u);
    EXPECT_EQ(mixed.percentile(100), 100000u);
    EXPECT_EQ(mixed.max(), 100000u);
    EXPECT_EQ(mixed.sumOfLargest(2), U128(170000));
    EXPECT_EQ(mixed.sumOfLargest(4), U128(170010));
    // Asking for more values than there are sums all five.
    EXPECT_EQ(mixed.sumOfLargest(99), U128(170013));
}

TEST(FrameStatistics, SummaryAndTooFewFrames)
{
    CFrameStatistics s;
    // Totals of 10 to 190 ms, half of each in render: 1900 ms over 19 frames gives the mean of
    // 100, and the median is the value of rank 10.
    for (U64 t = 1; t <= 19; ++t)
        s.add(frame(t * 10, t * 5));
    tagPhaseSummary tot = s.summary(kPhaseTotal);
    EXPECT_DOUBLE_EQ(tot.fMean, 100.0);
    EXPECT_EQ(tot.nMedian, 100u);
    EXPECT_EQ(tot.nMax, 190u);
    EXPECT_FALSE(tot.nP95);
    EXPECT_FALSE(tot.nP99);
    EXPECT_DOUBLE_EQ(s.summary(kPhaseRender).fShare, 0.5);
    EXPECT_DOUBLE_EQ(*s.averageFps(), 19 * 1000.0 / 1900);
    EXPECT_FALSE(s.lowFps(10));

    s.add(frame(200));
    tot = s.summary(kPhaseTotal);
    ASSERT_TRUE(tot.nP95);
    // The twentieth frame makes p95 available: rank 19 of 20, which is 190.
    EXPECT_EQ(*tot.nP95, 190u);
    EXPECT_FALSE(tot.nP99);
    EXPECT_FALSE(CFrameStatistics().averageFps());
}

TEST(FrameStatistics, LowsOverTheSlowestFrames)
{
    CFrameStatistics s;
    for (int i = 0; i < 99; ++i)
        s.add(frame(10));
    // The argument is in tenths of a percent: 10 asks for the 1% low, which needs 100 frames, and
    // 1 for the 0.1% low, which needs 1000.
    EXPECT_FALSE(s.lowFps(10));
    s.add(frame(100));
    // One percent of 100 frames is the single 100 ms frame: 1000 / 100 = 10 frames/s.
    EXPECT_DOUBLE_EQ(*s.lowFps(10), 10.0);
    EXPECT_FALSE(s.lowFps(1));

    // 1000 frames: the 1% low takes the 10 slowest, the 0.1% low the slowest one.
    for (int i = 0; i < 895; ++i)
        s.add(frame(10));
    for (int i = 0; i < 5; ++i)
        s.add(frame(40));
    ASSERT_EQ(s.frames(), 1000u);
    EXPECT_DOUBLE_EQ(*s.lowFps(1), 10.0);
    // The ten slowest are one frame of 100 ms, five of 40 and four of 10: 340 ms, or about 29.4
    // frames/s.
    EXPECT_DOUBLE_EQ(*s.lowFps(10), 10 * 1000.0 / (100 + 5 * 40 + 4 * 10));
    EXPECT_EQ(CFrameStatistics::framesForLow(10), 100u);
    EXPECT_EQ(CFrameStatistics::framesForLow(1), 1000u);

    CFrameStatistics instant;
    for (int i = 0; i < 100; ++i)
        instant.add(frame(0));
    // Frames that took 0 ms in all give an infinite rate, not a missing one.
    EXPECT_TRUE(std::isinf(*instant.lowFps(10)));
    EXPECT_TRUE(std::isinf(*instant.averageFps()));
}

TEST(Timeline, BoundedBucketsCoverEveryFrame)
{
    CTimeline timeline(10);
    U128 sum = 0;
    for (U64 f = 1; f <= 1000; ++f)
    {
        // The totals run 0 to 6 over and over, so any seven frames in a row hold both extremes.
        // That is why the buckets below must have a minimum of 0 and a maximum of 6.
        timeline.add(f, frame(f % 7));
        sum += f % 7;
    }
    const auto& buckets = timeline.buckets();
    EXPECT_LE(buckets.size(), 20u);
    U64 frames = 0;
    U128 total = 0;
    U64 next = 1;
    for (const auto& b : buckets)
    {
        // Each bucket starts where the one before it ended, with no gap or overlap.
        EXPECT_EQ(b.nFirstFrame, next);
        next += b.nFrames;
        frames += b.nFrames;
        total += b.nSums[kPhaseTotal];
        EXPECT_EQ(b.nMinTotal, 0u);
        EXPECT_EQ(b.nMaxTotal, 6u);
    }
    EXPECT_EQ(frames, 1000u);
    EXPECT_EQ(total, sum);
    const auto columns = timeline.columns(10);
    EXPECT_LE(columns.size(), 10u);
    U64 columnFrames = 0;
    for (const auto& c : columns)
        columnFrames += c.nFrames;
    EXPECT_EQ(columnFrames, 1000u);
}

TEST(FrameReport, LinesOfAHandWrittenLog)
{
    // The last line has no newline.
    const std::string log =
        std::string(g_strHandWorkedLog) + "Times : clr:0, bind:0, cpu:0, render:1, swap:1, tot:2";
    char* csvText = nullptr;
    size_t csvSize = 0;
    FILE* csv = open_memstream(&csvText, &csvSize);
    const CFrameReport report = reportOf(log, 1, csv);
    // The memory stream's buffer and size can be relied on only after a flush or close, so it is
    // closed before they are read; the buffer is then ours to free.
    fclose(csv);
    // The ten lines split into 4 frames, 4 ignored, 1 malformed and 1 not adding up. Skipping one
    // frame leaves 20 + 30 + 2 = 52 ms, and in the CSV the elapsed time leaves the skipped frame
    // out while the frame numbers still count it.
    EXPECT_EQ(report.m_nLines, 10u);
    EXPECT_EQ(report.m_nFramesSeen, 4u);
    EXPECT_EQ(report.m_stStatistics.frames(), 3u);
    EXPECT_EQ(report.m_stStatistics.totalMs(), U128(52));
    EXPECT_EQ(report.m_nIgnored, 4u);
    EXPECT_EQ(report.m_nMalformed, 1u);
    EXPECT_EQ(report.m_vMalformedLines, std::vector<U64>{8});
    EXPECT_EQ(report.m_nNotAdding, 1u);
    EXPECT_EQ(report.m_vNotAddingLines, std::vector<U64>{7});
    EXPECT_EQ(std::string(csvText, csvSize), "frame,elapsed_ms,clr,bind,cpu,render,swap,tot\n"
                                             "2,20,0,0,1,10,9,20\n"
                                             "3,50,2,0,0,20,8,30\n"
                                             "4,52,0,0,0,1,1,2\n");
    free(csvText);
}

TEST(FrameReport, OnlyTheFirstBadLinesAreListed)
{
    std::string log;
    for (int i = 0; i < 8; ++i)
        log += "Times : broken\nTimes : clr:0, bind:0, cpu:0, render:0, swap:0, tot:1\n";
    const CFrameReport report = reportOf(log);
    // The counts go on to 8 while the lists stop at five line numbers.
    EXPECT_EQ(report.m_nMalformed, 8u);
    EXPECT_EQ(report.m_vMalformedLines, (std::vector<U64>{1, 3, 5, 7, 9}));
    EXPECT_EQ(report.m_nNotAdding, 8u);
    EXPECT_EQ(report.m_vNotAddingLines, (std::vector<U64>{2, 4, 6, 8, 10}));
    EXPECT_EQ(report.m_stStatistics.frames(), 0u);
}

TEST(FrameReport, LinesAcrossReadChunksAndEmptyLogs)
{
    std::string log;
    const std::string line = "Times : clr:1, bind:2, cpu:3, render:4, swap:5, tot:15\n";
    // A line is 55 bytes long, so no multiple of 1 MiB inside this log falls between two lines:
    // reading in such chunks has to join split lines.
    while (log.size() < 3 * (1u << 20))
        log += line;
    const CFrameReport big = reportOf(log);
    EXPECT_EQ(big.m_stStatistics.frames(), log.size() / line.size());
    EXPECT_EQ(big.m_nMalformed + big.m_nIgnored + big.m_nNotAdding, 0u);

    const CFrameReport empty = reportOf("");
    EXPECT_EQ(empty.m_nLines, 0u);
    EXPECT_EQ(empty.m_stStatistics.frames(), 0u);
    const CFrameReport skippedAll = reportOf(line, 5);
    // Skipping more frames than there are still counts the one seen.
    EXPECT_EQ(skippedAll.m_nFramesSeen, 1u);
    EXPECT_EQ(skippedAll.m_stStatistics.frames(), 0u);
}
