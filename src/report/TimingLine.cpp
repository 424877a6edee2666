/*
 * Sorts one line of output into the kinds of ELineKind and reads its six numbers. The opening
 * "Times :" alone separates unrelated lines from malformed ones; past it, labels and numbers must
 * match up to the line's last character, and the phases must sum to the total.
 */
#include "TimingLine.h"

#include <cstring>

// Indexed by EPhase, so the order has to follow the enum.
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
}

ELineKind parseTimingLine(const char* begin, const char* end, tagFrameTimes& times)
{
    const size_t prefixLength = sizeof kPrefix - 1;
    if (size_t(end - begin) < prefixLength || memcmp(begin, kPrefix, prefixLength) != 0)
        return ELineKind::Other;
    const char* p = begin;
    U64* v = times.nValues;
    // && stops at the first mismatch, so a malformed line can leave times partly filled.
    const bool read = readLabel(p, end, "Times : clr:") && readDecimal(p, end, v[kPhaseClear]) &&
                      readLabel(p, end, ", bind:") && readDecimal(p, end, v[kPhaseBind]) &&
                      readLabel(p, end, ", cpu:") && readDecimal(p, end, v[kPhaseCpu]) &&
                      readLabel(p, end, ", render:") && readDecimal(p, end, v[kPhaseRender]) &&
                      readLabel(p, end, ", swap:") && readDecimal(p, end, v[kPhaseSwap]) &&
                      readLabel(p, end, ", tot:") && readDecimal(p, end, v[kPhaseTotal]);
    if (!read)
        return ELineKind::Malformed;
    if (p != end)
        return ELineKind::Malformed;
    return phasesAddUp(times.nValues) ? ELineKind::Timing : ELineKind::NotAdding;
}
