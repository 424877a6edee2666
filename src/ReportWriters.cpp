/*
 * Turns one finished report into a text summary for people or a JSON object for scripts. Both take
 * their figures from the same CFrameStatistics and their low-rate entries from kLows, so a row
 * added there shows up in both. They differ in how a missing figure looks: a dash or a note in the
 * text, null in the JSON. Per-phase summaries need a frame to work on, so both writers check the
 * frame count before asking for them.
 */
#include "ReportWriters.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace
{
struct tagLow
{
    const char* strName;
    const char* strKey;
    U64 nPermille;
};
// The second member is the JSON key, so renaming it breaks scripts that read it; the last is in
// thousandths, 10 being 1%.
const tagLow kLows[] = {{"1% low", "low_1_percent_fps", 10}, {"0.1% low", "low_0_1_percent_fps", 1}};

// A stream of its own keeps the fixed notation and precision from sticking to the caller's stream.
std::string fixed(double value, int decimals)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

std::string fps(double value)
{
    return std::isinf(value) ? std::string("unbounded (frames under 1 ms)") : fixed(value, 1) + " frames/s";
}

std::string lineList(const std::vector<U64>& lines, U64 count)
{
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? ", " : "") + std::to_string(lines[i]);
    if (count > lines.size())
        text += ", ...";
    return text;
}

std::string optionalValue(const std::optional<U64>& value)
{
    return value ? std::to_string(*value) : std::string("-");
}

// Needs at least one frame. The widths below follow the header text, with the percent sign filling
// the last place of the share column, so change both together.
void writePhaseTable(std::ostream& out, const CFrameStatistics& statistics)
{
    out << "phase        mean  median     p95     p99     max   share\n";
    for (int phase = 0; phase < kPhaseCount; ++phase)
    {
        const tagPhaseSummary s = statistics.summary(phase);
        out << std::left << std::setw(7) << g_strPhaseNames[phase] << std::right << std::setw(10) << fixed(s.fMean, 2)
            << std::setw(8) << s.nMedian << std::setw(8) << optionalValue(s.nP95) << std::setw(8)
            << optionalValue(s.nP99) << std::setw(8) << s.nMax << std::setw(7) << fixed(100.0 * s.fShare, 1) << "%\n";
    }
    // Between 20 and 99 frames p95 has a value and p99 is still a dash; the note covers either
    // case.
    if (statistics.frames() < CFrameStatistics::kFramesForP99)
        out << "p95 needs at least " << CFrameStatistics::kFramesForP95 << " frames, p99 at least "
            << CFrameStatistics::kFramesForP99 << " (-: too few frames)\n";
}

void writeLows(std::ostream& out, const CFrameStatistics& statistics)
{
    for (const tagLow& low : kLows)
    {
        const std::optional<double> value = statistics.lowFps(low.nPermille);
        out << low.strName << ": ";
        // Integer division, so 2500 frames at 10 thousandths give 25 and at 1 give 2. It cannot
        // show 0, because lowFps is empty below framesForLow.
        if (value)
            out << fps(*value) << " (slowest " << statistics.frames() * low.nPermille / 1000 << " frames)\n";
        else
            out << "needs at least " << CFrameStatistics::framesForLow(low.nPermille) << " frames\n";
    }
}
}

void writeSummary(std::ostream& out, const CFrameReport& report, const std::string& source)
{
    const CFrameStatistics& statistics = report.m_stStatistics;
    out << "velkor-report: " << source << "\n";
    out << "frames: " << statistics.frames();
    // A run shorter than the skip reports what was really there: a skip of 100 with 40 frames seen
    // prints 40.
    if (report.m_nSkip)
        out << " (first " << std::min(report.m_nSkip, report.m_nFramesSeen) << " skipped)";
    out << "\n";
    if (statistics.frames())
    {
        out << "time: " << fixed(double(statistics.totalMs()) / 1000.0, 3) << " s\n";
        // Dereferenced unchecked: averageFps is empty only without frames.
        out << "average: " << fps(*statistics.averageFps()) << "\n";
        writePhaseTable(out, statistics);
        writeLows(out, statistics);
    }
    else
        out << "no frames to summarise\n";
    if (report.m_nMalformed)
        out << "malformed timing lines, not used: " << report.m_nMalformed << " ("
            << lineList(report.m_vMalformedLines, report.m_nMalformed) << ")\n";
    if (report.m_nNotAdding)
        out << "timing lines whose phases do not add up to tot, not used: " << report.m_nNotAdding << " ("
            << lineList(report.m_vNotAddingLines, report.m_nNotAdding) << ")\n";
    out << "other lines passed over: " << report.m_nIgnored << "\n";
}

void writeJson(std::ostream& out, const CFrameReport& report, const std::string& source)
{
    using nlohmann::json;
    const CFrameStatistics& statistics = report.m_stStatistics;
    // JSON has no infinity, so an unbounded rate becomes null just like a missing one.
    auto number = [](const std::optional<double>& value) -> json {
        if (!value || std::isinf(*value))
            return nullptr;
        return *value;
    };
    // The library's integers end at 64 bits; a larger sum goes out as a double and loses its low
    // digits.
    auto big = [](U128 value) -> json {
        if (value <= U128(~U64(0)))
            return U64(value);
        return double(value);
    };

    json summary;
    summary["source"] = source;
    summary["frames"] = statistics.frames();
    summary["skipped"] = std::min(report.m_nSkip, report.m_nFramesSeen);
    summary["total_ms"] = big(statistics.totalMs());
    summary["average_fps"] = number(statistics.averageFps());
    // Made an object up front so that a run without frames writes {} rather than null.
    json phases = json::object();
    if (statistics.frames())
        for (int phase = 0; phase < kPhaseCount; ++phase)
        {
            const tagPhaseSummary s = statistics.summary(phase);
            phases[g_strPhaseNames[phase]] = {
                {"mean", s.fMean},
                {"median", s.nMedian},
                {"p95", s.nP95 ? json(*s.nP95) : json(nullptr)},
                {"p99", s.nP99 ? json(*s.nP99) : json(nullptr)},
                {"max", s.nMax},
                {"share", s.fShare},
            };
        }
    summary["phases"] = phases;
    for (const tagLow& low : kLows)
        summary[low.strKey] = number(statistics.lowFps(low.nPermille));
    // "count" is the full number, while "first" lists just the line numbers that were kept.
    summary["malformed_lines"] = {{"count", report.m_nMalformed}, {"first", report.m_vMalformedLines}};
    summary["not_adding_lines"] = {{"count", report.m_nNotAdding}, {"first", report.m_vNotAddingLines}};
    summary["other_lines"] = report.m_nIgnored;
    out << summary.dump(2) << "\n";
}
