#include "TimingLine.h"

#include <cstring>

const char* const g_strPhaseNames[kPhaseCount] = {"clr", "bind", "cpu", "render", "swap", "tot"};

namespace
{
const char kPrefix[] = "Times :";

struct tagLabel
{
    const char* strText;
    size_t nLength;
};
// What precedes each number: the exact text of velkor's timing line.
#define LABEL(text) {text, sizeof text - 1}
const tagLabel kLabels[kPhaseCount] = {LABEL("Times : clr:"), LABEL(", bind:"),   LABEL(", cpu:"),
                                       LABEL(", render:"),    LABEL(", swap:"),   LABEL(", tot:")};
#undef LABEL

// Labels are a few bytes: comparing them in place beats a library call per label.
bool readLabel(const char*& p, const char* end, const tagLabel& label)
{
    if (size_t(end - p) < label.nLength)
        return false;
    for (size_t i = 0; i < label.nLength; ++i)
        if (p[i] != label.strText[i])
            return false;
    p += label.nLength;
    return true;
}

bool readNumber(const char*& p, const char* end, U64& value)
{
    const char* start = p;
    value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        const U64 digit = U64(*p - '0');
        if (value > (~U64(0) - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return p > start;
}

bool phasesAddUp(const tagFrameTimes& times)
{
    U64 sum = 0;
    for (int phase = kPhaseClear; phase < kPhaseTotal; ++phase)
    {
        if (__builtin_add_overflow(sum, times.nValues[phase], &sum))
            return false;
    }
    return sum == times.nValues[kPhaseTotal];
}
}

ELineKind parseTimingLine(const char* begin, const char* end, tagFrameTimes& times)
{
    const size_t prefixLength = sizeof kPrefix - 1;
    if (size_t(end - begin) < prefixLength || memcmp(begin, kPrefix, prefixLength) != 0)
        return ELineKind::Other;
    const char* p = begin;
    for (int phase = 0; phase < kPhaseCount; ++phase)
        if (!readLabel(p, end, kLabels[phase]) || !readNumber(p, end, times.nValues[phase]))
            return ELineKind::Malformed;
    if (p != end)
        return ELineKind::Malformed;
    return phasesAddUp(times) ? ELineKind::Timing : ELineKind::NotAdding;
}
