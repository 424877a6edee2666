#include "format/TimingLine.h"

#include <cstring>
#include <utility>

namespace velkor
{

const char* const g_strPhaseNames[kPhaseCount] = {"clr", "bind", "cpu", "render", "swap", "tot"};

namespace
{
// A label and the value after it. Each label's length is known when
// compiling, so its comparison becomes a few word compares, not a library
// call: this runs six times per line of a log.
template <size_t Phase>
bool readField(const char*& p, const char* end, U64* values)
{
    constexpr std::string_view label = g_strTimingLabels[Phase];
    if (size_t(end - p) < label.size() || memcmp(p, label.data(), label.size()) != 0)
        return false;
    p += label.size();
    return readDecimal(p, end, values[Phase]);
}

template <size_t... Phases>
bool readFields(const char*& p, const char* end, U64* values, std::index_sequence<Phases...>)
{
    return (readField<Phases>(p, end, values) && ...);
}
}

ELineKind parseTimingLine(const char* begin, const char* end, tagFrameTimes& times)
{
    const char* p = begin;
    if (!readFields(p, end, times.nValues, std::make_index_sequence<kPhaseCount>()))
    {
        // Only a line that starts as a timing line is a malformed one.
        const std::string_view line(begin, size_t(end - begin));
        return line.substr(0, g_strTimingLinePrefix.size()) == g_strTimingLinePrefix ? ELineKind::Malformed
                                                                                      : ELineKind::Other;
    }
    if (p != end)
        return ELineKind::Malformed;
    return phasesAddUp(times.nValues) ? ELineKind::Timing : ELineKind::NotAdding;
}

char* writeDecimal(char* out, U64 value)
{
    char digits[20];
    size_t count = 0;
    do
    {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        *out++ = digits[--count];
    return out;
}

size_t writeTimingLine(char* out, const U64* values)
{
    char* p = out;
    for (size_t phase = 0; phase < kPhaseCount; ++phase)
    {
        memcpy(p, g_strTimingLabels[phase].data(), g_strTimingLabels[phase].size());
        p = writeDecimal(p + g_strTimingLabels[phase].size(), values[phase]);
    }
    memcpy(p, g_strTimingLineEnd.data(), g_strTimingLineEnd.size());
    return size_t(p - out) + g_strTimingLineEnd.size();
}

std::string timingLinePattern()
{
    std::string pattern = "^";
    for (const std::string_view label : g_strTimingLabels)
        pattern.append(label).append("(0|[1-9][0-9]*)");
    return pattern + "$";
}

} // namespace velkor
