/*
 * Feeds hand-made lines, values and whole logs through the chain from text to figures and checks
 * each stage against numbers worked out by hand. The parser, line reader, escaping, histogram,
 * statistics and timeline are tested alone first, then CFrameReport, which takes text and yields
 * counts, statistics and optional CSV and trace output. Input and output stay in memory: strings
 * are opened as FILE streams, and Captured collects what the writers print. Writers have to
 * outlive the report that points to them, and captured text can be compared only after its stream
 * is closed.
 */
#include "FrameReport.h"
#include "FrameStatistics.h"
#include "FrameWriters.h"
#include "HandWorkedLog.h"
#include "LineReader.h"
#include "ReportText.h"
#include "TimingLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Hands the parser a half-open range, so the line needs no terminator. Callers that want only the
// kind pass no `times`, and the values then land in a scratch object.
ELineKind classify(const std::string& line, tagFrameTimes* times = nullptr)
{
    tagFrameTimes scratch;
    return parseTimingLine(line.data(), line.data() + line.size(), times ? *times : scratch);
}

// Splits the total between render and swap and leaves the other phases at zero, so the phases add
// up to the total. `render` must not exceed `total`, or the unsigned subtraction wraps; frame(10)
// puts all 10 into swap.
tagFrame frame(U64 total, U64 render = 0)
{
    return {{0, 0, 0, render, total - render, total}, std::nullopt, 0};
}

// fmemopen reads straight from the string, which therefore has to live until fclose. It takes a
// non-const pointer, hence the cast, but mode "r" never writes through it.
CFrameReport reportOf(const std::string& text, tagReportOptions options = {}, CFrameWriters* writers = nullptr)
{
    CFrameReport report(options, writers);
    FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_TRUE(report.read(input));
    fclose(input);
    return report;
}

// Reads `texts` one after another into one report, as a trace and its log.
void readInto(CFrameReport& report, const std::string& text)
{
    // Takes one text per call; calling it again on the same report carries the counts and frames
    // of the earlier input over, which the trace tests depend on.
    FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_TRUE(report.read(input));
    fclose(input);
}

// A three-frame trace: 10.5, 20.25 and 1.001 ms, the GPU timed on the first two.
const char* const kTrace = "# velkor frame trace\n"
                           "# gl.renderer : llvmpipe (LLVM 15.0.6, 256 bits)\n"
                           "# swap_interval : 1\n"
                           "# startup.window_us : 128430\n"
                           "# startup.first_frame_us : 10500\n"
                           "# gpu_timer : GL_EXT_disjoint_timer_query\n"
                           "# start_us counts from the start of set-up; an empty value was not measured\n"
                           "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us\n"
                           "1,400000,500,0,0,8000,2000,10500,7000\n"
                           "2,410500,250,0,0,18000,2000,20250,15000\n"
                           "3,430750,1,0,0,500,500,1001,\n";

// Collects a stream in memory. `text` and `size` are declared before `file` because members are
// initialised in that order and open_memstream stores through their addresses. For the same reason
// the object has to stay where it is while the stream is open.
struct Captured
{
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    std::string close()
    {
        // fclose flushes and brings `text` and `size` up to date, so it has to come before the
        // copy. The buffer belongs to the caller of open_memstream and is freed here, which means
        // close() can be called only once.
        fclose(file);
        std::string result(text, size);
        free(text);
        return result;
    }
};
}

// Separates four outcomes: lines that do not start with the timing prefix are Other (one leading
// space is enough), lines with the prefix but a wrong layout or number are Malformed, well-formed
// lines whose phases miss the total are NotAdding, and the rest are Timing.
TEST(TimingLine, Kinds)
{
    struct Case
    {
        const char* line;
        ELineKind kind;
    };
    // The limits of 64 bits matter here. 18446744073709551615 still parses, while one more is
    // Malformed. In the last case that maximum plus 1 wraps to 0 and would match tot:0, so
    // NotAdding is reached only if the sum notices its overflow.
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
    // Values are stored in the order of the line with the total last, and kPhaseCount includes
    // that total: 1 + 0 + 2 + 30 + 7 = 40.
    EXPECT_EQ(std::vector<U64>(times.nValues, times.nValues + kPhaseCount), std::vector<U64>({1, 0, 2, 30, 7, 40}));
}

TEST(LineReader, BoundedLinesAndLineEnds)
{
    // Three times the limit, so a reader that handed out a long line in pieces would deliver more
    // than one line for it.
    const std::string longLine(3 * CLineReader::kMaxLineBytes, 'x');
    const std::string text = "one\r\ntwo\n" + longLine + "\nthree\r\r\n" + longLine + "no newline";
    FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::pair<std::string, bool>> lines;
    CLineReader reader;
    // The range is copied inside the callback, so the checks below do not depend on how long the
    // reader keeps its buffer.
    EXPECT_TRUE(reader.read(input, [&](const char* begin, const char* end, bool overLong) {
        lines.push_back({std::string(begin, end), overLong});
    }));
    fclose(input);
    // Five lines: each long one arrives once, cut to the limit and flagged, and the last one is
    // delivered although no newline ends it.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::make_pair(std::string("one"), false));
    EXPECT_EQ(lines[1], std::make_pair(std::string("two"), false));
    EXPECT_TRUE(lines[2].second);
    EXPECT_LE(lines[2].first.size(), CLineReader::kMaxLineBytes);
    EXPECT_EQ(lines[3], std::make_pair(std::string("three\r"), false)) << "only one carriage return is a line end";
    EXPECT_TRUE(lines[4].second);
}

// Output text must be valid UTF-8 without control characters. Each byte of an invalid sequence
// gets its own replacement character, so a cut two-byte piece gives two, while a well-formed but
// unwanted character, such as the C1 control, gives one for the whole sequence. Tabs are replaced
// as well.
TEST(ReportText, EveryOutputGetsValidText)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const std::string bad = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain/path.log", "plain/path.log"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"bad\xFF", "bad" + bad},
        {"overlong \xC0\xAF", "overlong " + bad + bad},
        {"surrogate \xED\xA0\x80", "surrogate " + bad + bad + bad},
        {"cut \xE2\x82", "cut " + bad + bad},
        {"bell\x07 tab\t esc\x1B[31m", "bell" + bad + " tab" + bad + " esc" + bad + "[31m"},
        {"C1 \xC2\x85 nonchar \xEF\xBF\xBE", "C1 " + bad + " nonchar " + bad},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayText(c.in), c.out) << c.in;
    // The five markup characters become entities, but \x01 is replaced instead: XML 1.0 does not
    // allow it even as a character reference.
    EXPECT_EQ(xmlText("a<b>&\"c'\x01"), "a&lt;b&gt;&amp;&quot;c&apos;" + bad);
}

// Quantiles take a numerator and a denominator so that the rank can be found in whole numbers. In
// doubles 0.07 x 100 comes out slightly above 7 and would round up to rank 8, where the table
// expects 7. For 21 frames, 95/100 gives 19.95 and so rank 20.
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
        // Values go in from largest to smallest, so a histogram that relied on the order of
        // arrival would fail. Stopping at 1 keeps the unsigned counter from wrapping.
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
    // This is the population deviation: the squared distances 100 + 0 + 100 are divided by 3, not
    // by 2.
    EXPECT_DOUBLE_EQ(h.stddev(), std::sqrt(200.0 / 3));
    EXPECT_EQ(h.countAbove(19), 2u);
    // The two largest are 30 and 20. The sum is 128 bits wide because a few large 64-bit values
    // would overflow a U64.
    EXPECT_EQ(h.sumOfLargest(2), U128(50));
}

// Exact up to 65535; above, buckets 1/1024 wide whose figures never exceed
// the true value; memory bounded however many distinct values arrive.
TEST(ValueHistogram, LargeValuesWithinATenthOfAPercent)
{
    CValueHistogram h;
    for (U64 v : {U64(5), U64(65535), U64(65536), U64(100000), U64(100001), ~U64(0) - 50})
        h.add(v);
    // Minimum and maximum are exact even for values that fall into wide buckets.
    EXPECT_EQ(h.min(), 5u);
    EXPECT_EQ(h.max(), ~U64(0) - 50);
    // With six values, 2/6 and 3/6 select ranks 2 and 3, the two sides of the limit between exact
    // values and buckets.
    EXPECT_EQ(h.quantile(2, 6), 65535u);
    EXPECT_EQ(h.quantile(3, 6), 65536u);
    const U64 q = h.quantile(4, 6);
    // Rank 4 is 100000, which lies in a bucket: the answer may be as low as about 99902.3 but not
    // higher than the true value.
    EXPECT_LE(q, 100000u);
    EXPECT_GE(double(q), 100000 * (1 - 1.0 / 1024));
    // The sum stays exact as well and passes 2^64, since the small values add 331077 to a number
    // just below it.
    EXPECT_EQ(h.sum(), U128(5) + 65535 + 65536 + 100000 + 100001 + (~U64(0) - 50));
    EXPECT_EQ(h.countAbove(65535), 4u);

    CValueHistogram wide;
    U64 state = 88172645463325252ull;
    for (int i = 0; i < 200000; ++i)
    {
        // A xorshift generator with a fixed start, so every run of the test sees the same values.
        // Setting the top bit keeps them all in 2^63 to 2^64 - 1, a single octave.
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        wide.add(state | (U64(1) << 63));
    }
    U64 buckets = 0;
    wide.forEach([&](U64, U64) { ++buckets; });
    EXPECT_LE(buckets, 1024u) << "one octave, 1024 buckets at most";
}

// Totals 1 to 1000 make each figure easy to derive: by nearest rank the median is 500, not the
// mean of 500.5, and the quantiles at 90, 95, 99 and 99.9 percent are 900, 950, 990 and 999.
TEST(FrameStatistics, FiguresOfAThousandFrames)
{
    CFrameStatistics s;
    for (U64 t = 1000; t >= 1; --t)
        s.add(frame(t, t / 2));
    const tagColumnSummary tot = s.summary(kPhaseTotal);
    EXPECT_EQ(tot.nCount, 1000u);
    EXPECT_EQ(tot.fMin, 1);
    EXPECT_DOUBLE_EQ(tot.fMean, 500.5);
    EXPECT_EQ(tot.fMedian, 500);
    ASSERT_EQ(tot.vQuantiles.size(), 4u);
    EXPECT_EQ(*tot.vQuantiles[0], 900);
    EXPECT_EQ(*tot.vQuantiles[1], 950);
    EXPECT_EQ(*tot.vQuantiles[2], 990);
    EXPECT_EQ(*tot.vQuantiles[3], 999);
    EXPECT_EQ(tot.fMax, 1000);
    // Closed form for the population deviation of 1..n, sqrt((n^2 - 1) / 12), about 288.67 for n =
    // 1000.
    EXPECT_NEAR(tot.fStddev, std::sqrt((1000.0 * 1000 - 1) / 12), 1e-9);
    EXPECT_NEAR(tot.fCv, tot.fStddev / 500.5, 1e-12);
    EXPECT_DOUBLE_EQ(tot.fShare, 1.0);
    // The average rate is frames over total time, 1000 frames in 500.5 seconds or about 2 per
    // second, not the mean of the single rates.
    EXPECT_DOUBLE_EQ(*s.averageFps(), 1000 * 1000.0 / 500500);
    // The slowest 10 frames (991..1000 ms) and the slowest one; p99 990 ms, p99.9 999 ms.
    EXPECT_DOUBLE_EQ(*s.slowestFps(10), 10 * 1000.0 / 9955);
    EXPECT_DOUBLE_EQ(*s.slowestFps(1), 1.0);
    // The argument is an index into the quantiles of the summary, so 2 stands for p99 and 3 for
    // p99.9.
    EXPECT_DOUBLE_EQ(*s.quantileFps(2), 1000.0 / 990);
    EXPECT_DOUBLE_EQ(*s.quantileFps(3), 1000.0 / 999);
}

// Figures that need more frames than there are come back empty, and a rate over zero time comes
// back as infinity. Callers have to keep these two cases apart.
TEST(FrameStatistics, TooFewFramesStutterAndInstantFrames)
{
    CFrameStatistics s;
    for (U64 t : {10, 10, 10, 10, 10, 10, 10, 10, 25, 30})
        s.add(frame(t));
    const tagColumnSummary tot = s.summary(kPhaseTotal);
    // With ten frames p90 is rank 9, the 25 ms frame.
    EXPECT_EQ(*tot.vQuantiles[0], 25);
    EXPECT_FALSE(tot.vQuantiles[1]) << "p95 needs 20 frames";
    // The argument counts thousandths, so 10 means the slowest 1%, which needs 100 frames.
    EXPECT_FALSE(s.slowestFps(10));
    EXPECT_FALSE(s.quantileFps(2));
    // Median 10 ms: the two frames above 20 ms stutter.
    const tagStutter stutter = *s.stutter();
    EXPECT_EQ(stutter.fThresholdMs, 20);
    EXPECT_EQ(stutter.nFrames, 2u);
    // The share is of frames, 2 of 10, not of time, which would be 55 of 135 ms.
    EXPECT_DOUBLE_EQ(stutter.fShare, 0.2);
    EXPECT_FALSE(CFrameStatistics().averageFps());
    EXPECT_FALSE(CFrameStatistics().stutter());

    CFrameStatistics instant;
    // 100 frames is the least that gives slowestFps(10) a value, so the infinity checked below
    // comes from the zero time.
    for (int i = 0; i < 100; ++i)
        instant.add(frame(0));
    EXPECT_TRUE(std::isinf(*instant.slowestFps(10)));
    EXPECT_TRUE(std::isinf(*instant.averageFps()));
    EXPECT_EQ(CFrameStatistics::framesForSlowest(10), 100u);
    EXPECT_EQ(CFrameStatistics::framesForSlowest(1), 1000u);
}

// Merging frames into few buckets must lose nothing. Totals cycle through 0 to 6, so 1000 frames
// add up to 142 x 21 + 21 = 3003, and both the sum of the buckets and the end of the last one must
// reach that.
TEST(Timeline, BoundedBucketsCoverEveryFrameAndItsTime)
{
    CTimeline timeline(10);
    U128 sum = 0;
    U64 start = 0;
    for (U64 f = 1; f <= 1000; ++f)
    {
        tagFrame times = frame(f % 7);
        // Each frame starts where the one before ended; the check for gaps between buckets relies
        // on this.
        times.nStart = start;
        timeline.add(f, times);
        sum += f % 7;
        start += f % 7;
    }
    const auto& buckets = timeline.buckets();
    EXPECT_LE(buckets.size(), 20u);
    U64 frames = 0, next = 1, time = 0;
    U128 total = 0;
    for (const auto& b : buckets)
    {
        EXPECT_EQ(b.nFirstFrame, next);
        EXPECT_EQ(b.nStart, time) << "buckets follow each other without gaps";
        next += b.nFrames;
        frames += b.nFrames;
        time = b.nEnd;
        total += b.nSums[kPhaseTotal];
        // Both extremes must survive merging in each bucket. A bucket that spans at least seven
        // frames in a row holds a whole cycle and so both 0 and 6.
        EXPECT_EQ(b.nMinTotal, 0u);
        EXPECT_EQ(b.nMaxTotal, 6u);
    }
    EXPECT_EQ(frames, 1000u);
    EXPECT_EQ(total, sum);
    EXPECT_EQ(time, start);
}

TEST(FrameReport, LinesOfAHandWorkedLog)
{
    // The last line has no newline.
    const std::string log = std::string(g_strHandWorkedLog) + "Times : clr:0, bind:0, cpu:0, render:1, swap:1, tot:2";
    Captured csv;
    // A null second stream leaves the trace output off, so only the CSV is written.
    CFrameWriters writers(csv.file, nullptr);
    tagReportOptions options;
    options.nSkipFrames = 1;
    const CFrameReport report = reportOf(log, options, &writers);
    // The lines are fully accounted for: 4 frames, 4 ignored, 1 malformed and 1 not adding make
    // 10.
    EXPECT_EQ(report.m_nLines, 10u);
    EXPECT_EQ(report.m_nFramesSeen, 4u);
    EXPECT_EQ(report.m_nSkipped, 1u);
    EXPECT_EQ(report.m_stStatistics.frames(), 3u);
    EXPECT_EQ(report.m_stStatistics.totalMs(), 52);
    // The three frames kept take 20 + 30 + 2 = 52 ms, and the skipped one adds 10.
    EXPECT_EQ(report.m_nDuration, 62u) << "skipped frames are part of the run's time";
    EXPECT_EQ(report.m_nIgnored, 4u);
    EXPECT_EQ(report.m_nMalformed, 1u);
    EXPECT_EQ(report.m_vMalformedLines, std::vector<U64>{8});
    EXPECT_EQ(report.m_nNotAdding, 1u);
    // Line numbers count from 1 and include lines of every kind. In the CSV, frames keep their
    // number in the run, so the first row is frame 2, and elapsed time is taken at the frame's
    // end: 10 + 20 = 30.
    EXPECT_EQ(report.m_vNotAddingLines, std::vector<U64>{7});
    // Elapsed time counts from the run's first frame, skipped or not.
    EXPECT_EQ(csv.close(), "frame,elapsed_ms,clr,bind,cpu,render,swap,tot\n"
                           "2,30,0,0,1,10,9,20\n"
                           "3,60,2,0,0,20,8,30\n"
                           "4,62,0,0,0,1,1,2\n");
}

TEST(FrameReport, SkipSecondsLeavesOutTheFramesThatStartEarly)
{
    std::string log;
    for (int i = 0; i < 30; ++i)
        log += "Times : clr:0, bind:0, cpu:0, render:50, swap:50, tot:100\n";
    tagReportOptions options;
    options.fSkipSeconds = 1.0;
    // Frames start at 0, 100, ... 2900 ms: those before 1000 ms go.
    EXPECT_EQ(reportOf(log, options).m_nSkipped, 10u);
    // The two limits do not add up: the larger one wins, so 15 frames go, not 10 + 15.
    options.nSkipFrames = 15;
    EXPECT_EQ(reportOf(log, options).m_nSkipped, 15u);
}

TEST(FrameReport, BadLinesCrlfAndOverLongLines)
{
    std::string log;
    for (int i = 0; i < 8; ++i)
        log += "Times : broken\nTimes : clr:0, bind:0, cpu:0, render:0, swap:0, tot:1\n";
    const CFrameReport report = reportOf(log);
    EXPECT_EQ(report.m_nMalformed, 8u);
    // The count goes on to 8, but only the first five line numbers are kept, which bounds the list
    // for a badly damaged log.
    EXPECT_EQ(report.m_vMalformedLines, (std::vector<U64>{1, 3, 5, 7, 9}));
    EXPECT_EQ(report.m_nNotAdding, 8u);
    EXPECT_EQ(report.m_vNotAddingLines, (std::vector<U64>{2, 4, 6, 8, 10}));
    // A line that does not add up is well formed, yet its times stay out of the statistics.
    EXPECT_EQ(report.m_stStatistics.frames(), 0u);

    std::string crlf = g_strHandWorkedLog;
    // After the insertion the newline sits at `at + 1`, so the search resumes at `at + 2`;
    // starting earlier would find the same newline again and never end.
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    const CFrameReport windows = reportOf(crlf), plain = reportOf(g_strHandWorkedLog);
    EXPECT_EQ(windows.m_stStatistics.frames(), plain.m_stStatistics.frames());
    EXPECT_EQ(windows.m_stStatistics.totalMs(), plain.m_stStatistics.totalMs());
    EXPECT_EQ(windows.m_nIgnored, plain.m_nIgnored);

    // Built with an explicit length, so the NUL bytes really reach the reader. The whole run of
    // them counts as one malformed line, and the frame after it is still read.
    const CFrameReport zeros = reportOf(std::string(100000, '\0') + "\nTimes : clr:0, bind:0, cpu:0, render:1, swap:1, tot:2");
    EXPECT_EQ(zeros.m_nMalformed, 1u);
    EXPECT_EQ(zeros.m_stStatistics.frames(), 1u);
}

TEST(FrameReport, SystemBlockAndProblemsAreNotOtherLines)
{
    const CFrameReport report = reportOf("gl.vendor : Mesa/X.org\n"
                                         "gl.renderer : llvmpipe (LLVM 15.0.6, 256 bits)\n"
                                         "swap_interval : 1\n"
                                         "gl.unknown : not a block name\n"
                                         "triangles : 500000\n"
                                         "Failed to load texture : can't fopen\n"
                                         "ERROR::SHADER_COMPILATION_ERROR of type: VERTEX\n"
                                         "X failed to open display.\n"
                                         "Error initializing NVidia window system\n"
                                         "Display lost: the frame was not presented; the run stops\n");
    // ASSERT stops the test here, since the next checks index into the vector. Ten lines split
    // into 3 system entries, 5 problems and 2 ignored; gl.unknown is ignored despite its prefix.
    ASSERT_EQ(report.m_vSystem.size(), 3u);
    EXPECT_EQ(report.m_vSystem[1].strName, "gl.renderer");
    EXPECT_EQ(report.m_vSystem[1].strValue, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(report.m_nProblems, 5u);
    const EProblem kinds[] = {EProblem::Texture, EProblem::Shaders, EProblem::Window, EProblem::Window,
                              EProblem::DisplayLost};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(report.m_vProblems[i].eKind, kinds[i]) << i;
    EXPECT_EQ(report.m_nIgnored, 2u);
}

TEST(FrameReport, TraceFramesInMicroseconds)
{
    Captured csv, chrome;
    CFrameWriters writers(csv.file, chrome.file);
    CFrameReport report({}, &writers);
    readInto(report, kTrace);
    readInto(report, std::string("gl.renderer : llvmpipe (LLVM 15.0.6, 256 bits)\n") + g_strHandWorkedLog);
    // The writers are started only once both inputs are read, then finished, and the streams are
    // closed last; the text is complete only then.
    report.startWriters();
    writers.finish("\"velkor\"", "{}");
    EXPECT_TRUE(report.fromTrace());
    EXPECT_EQ(report.unitUs(), 1u);
    EXPECT_EQ(report.m_stStatistics.frames(), 3u);
    // The trace counts in microseconds: 10500 + 20250 + 1001 = 31751, or 31.751 ms.
    EXPECT_DOUBLE_EQ(report.m_stStatistics.totalMs(), 31.751);
    EXPECT_EQ(report.m_nLogFrames, 3u) << "the log's frames are counted beside the trace, not used";
    EXPECT_EQ(report.m_stStatistics.gpu().count(), 2u);
    // Frame 3 has an empty GPU value and is left out of the mean instead of counting as zero: (7 +
    // 15) / 2 = 11.
    EXPECT_DOUBLE_EQ(report.m_stStatistics.gpuSummary().fMean, 11.0);
    EXPECT_DOUBLE_EQ(report.m_stStatistics.summary(kPhaseTotal).fMedian, 10.5);
    EXPECT_TRUE(report.m_bGpuTimer);
    ASSERT_EQ(report.m_vStartup.size(), 2u);
    EXPECT_EQ(report.m_vStartup[0].strName, "window_us");
    EXPECT_EQ(report.m_vStartup[0].strValue, "128430");
    // The log repeats gl.renderer, which does not add a third entry to the two from the trace.
    ASSERT_EQ(report.m_vSystem.size(), 2u);
    EXPECT_EQ(csv.close(), "frame,elapsed_ms,clr,bind,cpu,render,swap,tot,gpu\n"
                           "1,10.500,0.500,0.000,0.000,8.000,2.000,10.500,7.000\n"
                           "2,30.750,0.250,0.000,0.000,18.000,2.000,20.250,15.000\n"
                           "3,31.751,0.001,0.000,0.000,0.500,0.500,1.001,\n");
    // Event times count from the first frame: frame 2 starts at 410500 - 400000 = 10500. Its
    // phases are laid end to end, so render follows 250 us of clr at 10750.
    const std::string events = chrome.close();
    EXPECT_NE(events.find("{\"name\":\"frame\",\"cat\":\"frame\",\"ph\":\"X\",\"pid\":1,\"tid\":1,\"ts\":10500,\"dur\":"
                          "20250,\"args\":{\"frame\":2}}"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("{\"name\":\"render\",\"cat\":\"phase\",\"ph\":\"X\",\"pid\":1,\"tid\":1,\"ts\":10750,"),
              std::string::npos);

    // Frames come from one input: a second trace adds none.
    CFrameReport twice;
    readInto(twice, kTrace);
    readInto(twice, kTrace);
    EXPECT_EQ(twice.m_stStatistics.frames(), 3u);

    // Frame 4 adds up to 3 but states 9. The row of frame 5 is broken, and that of frame 6 lacks
    // the last comma: a GPU time that was not measured still needs its empty field.
    const CFrameReport broken = reportOf(std::string(kTrace) + "4,431751,1,0,0,1,1,9,\n5,x\n6,1,0,0,0,0,0,0\n");
    EXPECT_EQ(broken.m_stStatistics.frames(), 3u);
    EXPECT_EQ(broken.m_nNotAdding, 1u);
    EXPECT_EQ(broken.m_nMalformed, 2u);
}
