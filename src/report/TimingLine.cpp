#include "TimingLine.h"

#include <cstring>

const char* const g_strPhaseNames[kPhaseCount] = {"clr", "bind", "cpu", "render", "swap", "tot"};

namespace
{
const char kPrefix[] = "Times :";

// A label of velkor's timing line; its length is known when compiling, so the
// comparison becomes a few word compares instead of a library call.
template <size_t N>
bool readLabel(const char*& p, const char* end, const char (&label)[N])
{
    if (size_t(end - p) < N - 1 || memcmp(p, label, N - 1) != 0)
        return false;
    p += N - 1;
    return true;
}

// Up to 19 digits cannot overflow 64 bits; only a 20th needs a check.
bool readNumber(const char*& p, const char* end, U64& value)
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
    U64* v = times.nValues;
    const bool read = readLabel(p, end, "Times : clr:") && readNumber(p, end, v[kPhaseClear]) &&
                      readLabel(p, end, ", bind:") && readNumber(p, end, v[kPhaseBind]) &&
                      readLabel(p, end, ", cpu:") && readNumber(p, end, v[kPhaseCpu]) &&
                      readLabel(p, end, ", render:") && readNumber(p, end, v[kPhaseRender]) &&
                      readLabel(p, end, ", swap:") && readNumber(p, end, v[kPhaseSwap]) &&
                      readLabel(p, end, ", tot:") && readNumber(p, end, v[kPhaseTotal]);
    if (!read)
        return ELineKind::Malformed;
    if (p != end)
        return ELineKind::Malformed;
    return phasesAddUp(times) ? ELineKind::Timing : ELineKind::NotAdding;
}
