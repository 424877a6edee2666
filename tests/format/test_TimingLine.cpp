/*
 * Checks that the reader and the writers of a timing line agree on one exact format. The first
 * test gives the parser fixed lines and compares the kind it returns: other output, a broken
 * timing line, one whose phases do not add up to the total, or a good one. The second goes the
 * other way, printing values and reading them back through both the parser and the regular
 * expression. Both reach the parser through one helper, so a change to the format has to keep all
 * these forms in step.
 */
#include "format/TimingLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using namespace velkor;

namespace
{
// The parser gets a begin and end pointer, so the line's length decides where it stops. A caller
// that wants only the kind passes no times, and the values go to a scratch object.
ELineKind classify(const std::string& line, tagFrameTimes* times = nullptr)
{
    tagFrameTimes scratch;
    return parseTimingLine(line.data(), line.data() + line.size(), times ? *times : scratch);
}
}

TEST(TimingLine, Kinds)
{
    struct Case
    {
        const char* line;
        ELineKind kind;
    };
    // A line that lacks the exact prefix at its first character is Other; once the prefix matches,
    // any departure is Malformed. The last case guards the sum against wrapping:
    // 18446744073709551615 + 1 is 0 in 64 bits, which would equal its tot:0, yet it must be
    // NotAdding.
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
        // velkor never pads: a leading zero is not its format.
        {"Times : clr:0001, bind:0, cpu:0, render:0, swap:0, tot:1", ELineKind::Malformed},
        {"Times : clr:1, bind:0, cpu:0, render:5, swap:0, tot:000000006", ELineKind::Malformed},
        {"Times : clr:1, bind:00, cpu:0, render:0, swap:0, tot:1", ELineKind::Malformed},
        {"Times : clr:1, bind:0, cpu:0, render:0, swap:0, tot:2", ELineKind::NotAdding},
        {"Times : clr:18446744073709551615, bind:1, cpu:0, render:0, swap:0, tot:0", ELineKind::NotAdding},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify(c.line), c.kind) << '"' << c.line << '"';

    // The values are stored in printed order, with the total last.
    tagFrameTimes times;
    ASSERT_EQ(classify("Times : clr:1, bind:0, cpu:2, render:30, swap:7, tot:40", &times), ELineKind::Timing);
    EXPECT_EQ(std::vector<U64>(times.nValues, times.nValues + kPhaseCount), std::vector<U64>({1, 0, 2, 30, 7, 40}));
}

// What velkor prints is what printf makes of the format, and what the parser
// and the scripts' pattern read.
TEST(TimingLine, PrintedLinesReadBack)
{
    // Each row's last value must be the sum of the five before it, or the parser would not answer
    // Timing: 10 + 100 + 1000 + 10000 + 100000 = 111110. The last row's total is above 2^63, so a
    // signed conversion anywhere would show.
    const unsigned long long values[][kPhaseCount] = {{0, 0, 0, 0, 0, 0},
                                                      {1, 0, 2, 30, 7, 40},
                                                      {10, 100, 1000, 10000, 100000, 111110},
                                                      {9, 99, 999999, 1ull << 63, 1ull << 62, 13835058055283163819ull}};
    const std::regex pattern(timingLinePattern(), std::regex::extended);
    for (const auto& v : values)
    {
        char line[256];
        const int length = snprintf(line, sizeof line, g_strTimingLineFormat, v[0], v[1], v[2], v[3], v[4], v[5]);
        char written[kTimingLineMax];
        const U64 u[kPhaseCount] = {v[0], v[1], v[2], v[3], v[4], v[5]};
        // The string is built from the returned length, so the buffer needs no terminating zero;
        // the newline is part of what is compared.
        EXPECT_EQ(std::string(written, writeTimingLine(written, u)), std::string(line, size_t(length)));
        ASSERT_GT(length, 0);
        ASSERT_EQ(line[length - 1], '\n');
        // The newline is cut off because regex_match must match the whole text.
        const std::string text(line, size_t(length - 1));
        tagFrameTimes times;
        ASSERT_EQ(classify(text, &times), ELineKind::Timing) << text;
        EXPECT_EQ(std::vector<U64>(times.nValues, times.nValues + kPhaseCount), std::vector<U64>(v, v + kPhaseCount));
        EXPECT_TRUE(std::regex_match(text, pattern)) << text;
    }
    EXPECT_FALSE(std::regex_match(std::string("Times : clr:01, bind:0, cpu:0, render:0, swap:0, tot:1"), pattern));
    // The prefix ends at the colon, which is why a bare "Times :" counts as Malformed above and
    // not as Other.
    EXPECT_EQ(g_strTimingLinePrefix, "Times :");
}
