#include "format/TimingLine.h"

#include <cstring>

const char* const g_strPhaseNames[kPhaseCount] = {"clr", "bind", "cpu", "render", "swap", "tot"};

ELineKind parseTimingLine(const char* begin, const char* end, tagFrameTimes& times)
{
    const size_t prefixLength = g_strTimingLinePrefix.size();
    if (size_t(end - begin) < prefixLength || memcmp(begin, g_strTimingLinePrefix.data(), prefixLength) != 0)
        return ELineKind::Other;
    const char* p = begin;
    for (int phase = 0; phase < kPhaseCount; ++phase)
    {
        const std::string_view label = g_strTimingLabels[size_t(phase)];
        if (size_t(end - p) < label.size() || memcmp(p, label.data(), label.size()) != 0)
            return ELineKind::Malformed;
        p += label.size();
        if (!readDecimal(p, end, times.nValues[phase]))
            return ELineKind::Malformed;
    }
    if (p != end)
        return ELineKind::Malformed;
    return phasesAddUp(times.nValues) ? ELineKind::Timing : ELineKind::NotAdding;
}

std::string timingLinePattern()
{
    std::string pattern = "^";
    for (const std::string_view label : g_strTimingLabels)
        pattern.append(label).append("(0|[1-9][0-9]*)");
    return pattern + "$";
}
