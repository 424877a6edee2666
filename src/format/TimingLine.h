#pragma once

#include "format/Types.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velkor
{

// The line velkor prints after every frame, and how it is read back.

// The phases of a timing line in the order printed: clr, bind, cpu, render,
// swap, then the frame's total.
enum EPhase
{
    kPhaseClear,
    kPhaseBind,
    kPhaseCpu,
    kPhaseRender,
    kPhaseSwap,
    kPhaseTotal,
    kPhaseCount
};

extern const char* const g_strPhaseNames[kPhaseCount];

// printf's format of the line, one %llu per phase in EPhase's order. The
// reader below walks the same text, so the two cannot drift apart.
inline constexpr char g_strTimingLineFormat[] =
    "Times : clr:%llu, bind:%llu, cpu:%llu, render:%llu, swap:%llu, tot:%llu\n";

namespace timing_detail
{
constexpr size_t kLength = sizeof g_strTimingLineFormat - 1;

// Where `c` or "%llu" stands from `from` on. Written out rather than with
// string_view::find, which some sanitizer builds cannot evaluate when compiling.
constexpr size_t findChar(char c, size_t from)
{
    while (from < kLength && g_strTimingLineFormat[from] != c)
        ++from;
    return from;
}

constexpr size_t findValue(size_t from)
{
    for (size_t at = findChar('%', from); at < kLength; at = findChar('%', at + 1))
        if (at + 4 <= kLength && g_strTimingLineFormat[at + 1] == 'l' && g_strTimingLineFormat[at + 2] == 'l' &&
            g_strTimingLineFormat[at + 3] == 'u')
            return at;
    return kLength;
}

// Where the text after the last value starts.
constexpr size_t afterValues()
{
    size_t from = 0;
    for (size_t i = 0; i < kPhaseCount; ++i)
        from = findValue(from) + 4;
    return from;
}

// The literal text before each value.
constexpr std::array<std::string_view, kPhaseCount> labels()
{
    std::array<std::string_view, kPhaseCount> result = {};
    size_t from = 0;
    for (size_t i = 0; i < kPhaseCount; ++i)
    {
        const size_t at = findValue(from);
        result[i] = std::string_view(g_strTimingLineFormat + from, at - from);
        from = at + 4;
    }
    return result;
}
}

// The literal text before each phase's value ("Times : clr:", ", bind:", ...).
inline constexpr std::array<std::string_view, kPhaseCount> g_strTimingLabels = timing_detail::labels();
// A line that starts with this text is meant as a timing line: "Times :".
inline constexpr std::string_view g_strTimingLinePrefix(g_strTimingLineFormat, timing_detail::findChar(':', 0) + 1);

enum class ELineKind
{
    Other,     // not a timing line: start-up lines, reports, the signal line
    Timing,    // a frame
    Malformed, // starts like a timing line but is not one
    NotAdding, // a timing line whose phases do not add up to its total
};

struct tagFrameTimes
{
    U64 nValues[kPhaseCount];
};

// The longest timing line: its labels, six 20-digit values and the newline.
inline constexpr size_t kTimingLineMax = timing_detail::kLength + kPhaseCount * 20;

// Writes the timing line of `values` (with its newline) at `out`, which holds
// kTimingLineMax bytes, as printf would write g_strTimingLineFormat; returns
// its length. Run once a frame, it costs a fraction of printf.
size_t writeTimingLine(char* out, const U64* values);

// Writes `value` in decimal at `out` (20 bytes at most); returns the end.
char* writeDecimal(char* out, U64 value);

// Classifies one line (without its newline) of velkor's output and, for a
// timing line, fills `times`.
ELineKind parseTimingLine(const char* begin, const char* end, tagFrameTimes& times);

// The text after the last value: the newline.
inline constexpr std::string_view g_strTimingLineEnd(g_strTimingLineFormat + timing_detail::afterValues(),
                                                     timing_detail::kLength - timing_detail::afterValues());

// The timing line as an extended regular expression for grep, for the
// scripts that cannot link this library.
std::string timingLinePattern();

// A decimal number at `p` as velkor prints it, advanced past it: digits
// without a leading zero, within 64 bits. Kept inline: it runs six times per
// timing line. Up to 19 digits cannot overflow, so only a 20th needs a check.
inline bool readDecimal(const char*& p, const char* end, U64& value)
{
    const char* start = p;
    value = 0;
    for (; p < end && *p >= '0' && *p <= '9' && p - start < 19; ++p)
        value = value * 10 + U64(*p - '0');
    if (p < end && *p >= '0' && *p <= '9')
    {
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, U64(*p - '0'), &value))
            return false;
        ++p;
        if (p < end && *p >= '0' && *p <= '9')
            return false;
    }
    return p > start && (*start != '0' || p - start == 1);
}

// The whole of [begin, end) as one number in velkor's format.
inline bool readWholeDecimal(const char* begin, const char* end, U64& value)
{
    return readDecimal(begin, end, value) && begin == end;
}

// Whether clr, bind, cpu, render and swap add up to tot, without overflow.
inline bool phasesAddUp(const U64* values)
{
    U64 sum = 0;
    for (int phase = kPhaseClear; phase < kPhaseTotal; ++phase)
        if (__builtin_add_overflow(sum, values[phase], &sum))
            return false;
    return sum == values[kPhaseTotal];
}

} // namespace velkor
