#pragma once

#include "ReportTypes.h"

#include <cstddef>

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

// Classifies one line (without its newline) of velkor's output and, for a
// timing line, fills `times`.
ELineKind parseTimingLine(const char* begin, const char* end, tagFrameTimes& times);

// A decimal number at `p`, advanced past it; false without digits or beyond
// 64 bits. Kept inline: it runs six times per timing line. Up to 19 digits
// cannot overflow, so only a 20th needs a check.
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
    return p > start;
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
