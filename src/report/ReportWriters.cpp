/*
 * Turns one CFrameReport into text for a person and JSON for scripts. writeSummary and summaryJson
 * read the same statistics but treat gaps differently: the text says how many frames a missing
 * figure needs, while the JSON holds null. Text figures pass through fixed and rightAligned, which
 * settle their decimals and column widths. Whether the report comes from a trace decides the
 * precision, three decimals for microseconds and none for a log's whole milliseconds. Phase
 * summaries need at least one value, so both writers ask for them only when there are frames.
 */
#include "ReportWriters.h"

#include "ReportText.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

const char* const g_strToolVersion = VELKOR_VERSION;
const int g_nSchemaVersion = 2;

namespace
{
using json = nlohmann::ordered_json;

// One "low" rate, read in two ways: as the mean over the slowest frames (nPermille) and as the
// rate at a quantile's frame time (nQuantile). The three keys are where the JSON puts them.
struct tagLow
{
    const char* strName;
    U64 nPermille;
    size_t nQuantile; // in g_stQuantiles
    const char* strMeanKey;
    const char* strQuantileKey;
    const char* strLegacyKey;
};
// The positions 2 and 3 are p99 and p99.9, so both readings of a low need the same number of
// frames: 100 for 1%, 1000 for 0.1%. Reordering g_stQuantiles would break this pairing.
const tagLow kLows[] = {
    {"1%", 10, 2, "fps_mean_of_slowest_1_percent", "fps_at_p99", "low_1_percent_fps"},
    {"0.1%", 1, 3, "fps_mean_of_slowest_0_1_percent", "fps_at_p99_9", "low_0_1_percent_fps"},
};

// The first entry of that name wins. An absent name gives "?", but an entry with an empty value
// gives an empty string.
std::string systemValue(const std::vector<tagSystemEntry>& system, const char* name)
{
    for (const tagSystemEntry& entry : system)
        if (entry.strName == name)
            return entry.strValue;
    return "?";
}

// The statistics report an infinite rate when the frames took no measurable time, which is put
// into words here.
std::string fps(double value)
{
    return std::isinf(value) ? std::string("unbounded (frames of no measurable time)") : fixed(value, 1) + " frames/s";
}

std::string plural(U64 count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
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

// Milliseconds as the source has them: whole from a log, to the microsecond from a trace.
std::string ms(const CFrameReport& report, double value)
{
    return fixed(value, report.fromTrace() ? 3 : 0);
}

// The widths (7, 9, 10, 10, 6, 9, then 9 per quantile, 9 and 8) match the header in
// writePhaseTable; change both together.
void writeColumn(std::ostream& out, const CFrameReport& report, const char* name, const tagColumnSummary& s)
{
    // A mean or deviation of whole milliseconds still has a fraction, so a log gets two decimals
    // here where ms() gives none.
    const int decimals = report.fromTrace() ? 3 : 2;
    out << std::left << std::setw(7) << name << std::right << rightAligned(ms(report, s.fMin), 9)
        << rightAligned(fixed(s.fMean, decimals), 10) << rightAligned(fixed(s.fStddev, decimals), 10)
        << rightAligned(fixed(100.0 * s.fCv, 0) + "%", 6) << rightAligned(ms(report, s.fMedian), 9);
    // An empty quantile still fills its column, so the ones after it stay aligned.
    for (const std::optional<double>& q : s.vQuantiles)
        out << rightAligned(q ? ms(report, *q) : "-", 9);
    out << rightAligned(ms(report, s.fMax), 9) << rightAligned(fixed(100.0 * s.fShare, 1) + "%", 8) << "\n";
}

// Needs at least one frame, since it asks for the summary of each phase. The GPU row appears only
// when its histogram has values.
void writePhaseTable(std::ostream& out, const CFrameReport& report)
{
    const CFrameStatistics& statistics = report.m_stStatistics;
    out << "phase        min      mean       std    cv   median";
    for (size_t q = 0; q < g_nQuantiles; ++q)
        out << rightAligned(g_stQuantiles[q].strName, 9);
    out << "      max   share\n";
    for (int phase = 0; phase < kPhaseCount; ++phase)
        writeColumn(out, report, g_strPhaseNames[phase], statistics.summary(phase));
    if (statistics.gpu().count())
        writeColumn(out, report, "gpu", statistics.gpuSummary());
    // Explains the dashes in the table: with 50 frames the note reads "p99 needs 100, p99.9 needs
    // 1000".
    std::string missing;
    for (size_t q = 0; q < g_nQuantiles; ++q)
        if (statistics.frames() < g_stQuantiles[q].nFramesNeeded)
            missing += std::string(missing.empty() ? "" : ", ") + g_stQuantiles[q].strName + " needs " +
                       std::to_string(g_stQuantiles[q].nFramesNeeded);
    if (!missing.empty())
        out << "-: too few frames (" << missing << ")\n";
}

void writeLows(std::ostream& out, const CFrameStatistics& statistics)
{
    for (const tagLow& low : kLows)
    {
        const std::optional<double> mean = statistics.slowestFps(low.nPermille);
        out << low.strName << " low, mean of the slowest " << low.strName << ": ";
        // The count printed with the rate repeats the rounding down in slowestFps, so the two must
        // change together. With 250 frames the 1% low names 2 frames and the 0.1% low says it
        // needs 1000.
        if (mean)
            out << fps(*mean) << " (slowest " << plural(statistics.frames() * low.nPermille / 1000, "frame") << ")\n";
        else
            out << "needs at least " << CFrameStatistics::framesForSlowest(low.nPermille) << " frames\n";
        const std::optional<double> atQuantile = statistics.quantileFps(low.nQuantile);
        const tagQuantile& q = g_stQuantiles[low.nQuantile];
        out << low.strName << " low, " << q.strName << " frame time: ";
        if (atQuantile)
            out << fps(*atQuantile) << "\n";
        else
            out << "needs at least " << q.nFramesNeeded << " frames\n";
    }
}

void writeProblems(std::ostream& out, const CFrameReport& report)
{
    if (!report.m_nProblems)
        return;
    out << "velkor reported problems:\n";
    for (const tagProblemLine& problem : report.m_vProblems)
        out << "  " << problemName(problem.eKind) << ": " << problem.strLine << "\n";
    // m_nProblems counts the problems and m_vProblems may keep fewer. The comparison also keeps
    // the unsigned subtraction from wrapping.
    if (report.m_nProblems > report.m_vProblems.size())
        out << "  ... and " << report.m_nProblems - report.m_vProblems.size() << " more\n";
    if (report.hasProblem(EProblem::Texture))
        out << "warning: the texture did not load; the frames drew a texture without image\n";
    if (report.hasProblem(EProblem::Shaders))
        out << "warning: the shaders did not build; the frames drew with a broken program\n";
}

void writeStartup(std::ostream& out, const CFrameReport& report)
{
    if (report.m_vStartup.empty())
        return;
    out << "start-up:";
    for (size_t i = 0; i < report.m_vStartup.size(); ++i)
    {
        const tagSystemEntry& stage = report.m_vStartup[i];
        // Cuts the name at its last "_us", as the value is printed in milliseconds. Without that
        // suffix rfind returns npos and the whole name stays.
        std::string name = stage.strName.substr(0, stage.strName.rfind("_us"));
        std::replace(name.begin(), name.end(), '_', ' ');
        // An empty value means no figure and prints as a dash. std::stod throws on text that does
        // not begin with a number, so other values must be numeric; "12345" gives "12.3 ms".
        const std::string value = stage.strValue.empty() ? "-" : fixed(std::stod(stage.strValue) / 1000.0, 1) + " ms";
        out << (i ? ", " : " ") << name << " " << value;
    }
    out << "\n";
}

json columnJson(const CFrameReport& report, const tagColumnSummary& s)
{
    // Whole milliseconds stay whole numbers in the JSON of a log.
    auto value = [&](double v) -> json {
        // Below 2^53 a double holds each whole number exactly, and the bounds keep the conversion
        // to U64 in range. Negative or larger values stay doubles.
        if (!report.fromTrace() && v >= 0 && v < 9007199254740992.0)
            return U64(v);
        return v;
    };
    json column = {{"count", s.nCount},   {"min", value(s.fMin)}, {"mean", s.fMean},
                   {"stddev", s.fStddev}, {"cv", s.fCv},          {"median", value(s.fMedian)}};
    // Runs parallel to g_stQuantiles, so a new quantile there needs its key here at the same
    // position.
    const char* keys[] = {"p90", "p95", "p99", "p99_9"};
    for (size_t q = 0; q < g_nQuantiles; ++q)
        column[keys[q]] = s.vQuantiles[q] ? value(*s.vQuantiles[q]) : json(nullptr);
    column["max"] = value(s.fMax);
    column["share"] = s.fShare;
    return column;
}

// JSON has no infinity, so an unbounded rate becomes null just like one with too few frames; the
// two can't be told apart in the output.
json rateJson(const std::optional<double>& value)
{
    if (!value || std::isinf(*value))
        return nullptr;
    return *value;
}
}

std::string fixed(double value, int decimals)
{
    std::ostringstream text;
    // The qualified std::fixed is the stream manipulator, not this function.
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

std::string rightAligned(const std::string& text, int width)
{
    // The length is taken as an int so that text wider than `width` gives a negative difference,
    // which becomes no padding; in size_t it would wrap to a huge count. Such text is not cut and
    // pushes its row to the right. Width counts bytes, not characters.
    return std::string(size_t(std::max(0, width - int(text.size()))), ' ') + text;
}

std::string dumpJson(const json& value, int indent)
{
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw. Valid non-ASCII text is written as it is, not escaped.
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> systemLines(const std::vector<tagSystemEntry>& system)
{
    if (system.empty())
        return {};
    // Names that the block lacks show as "?", so a partial block still gives its three lines.
    auto v = [&](const char* name) { return systemValue(system, name); };
    return {
        "renderer: " + v("gl.renderer") + " (" + v("gl.vendor") + ")",
        "version: " + v("gl.version") + ", " + v("gl.shading_language_version") + "; EGL " + v("egl.version") + " (" +
            v("egl.vendor") + ")",
        "config: RGBA " + v("config.red_size") + "/" + v("config.green_size") + "/" + v("config.blue_size") + "/" +
            v("config.alpha_size") + ", depth " + v("config.depth_size") + ", stencil " + v("config.stencil_size") +
            ", samples " + v("config.samples") + "; surface " + v("surface.width") + " x " + v("surface.height") +
            "; swap interval " + v("swap_interval") + " (allowed " + v("swap_interval.min") + " to " +
            v("swap_interval.max") + ")",
    };
}

void writeSummary(std::ostream& out, const CFrameReport& report, const std::string& source)
{
    const CFrameStatistics& statistics = report.m_stStatistics;
    out << "velkor-report: " << displayText(source) << "\n";
    const std::vector<std::string> system = systemLines(report.m_vSystem);
    // An input without frames gets no note about the system, since there are no figures whose
    // origin would matter.
    if (system.empty() && report.m_nFramesSeen)
        out << "system: not named in the input (velkor prints it at start-up)\n";
    for (const std::string& line : system)
        out << line << "\n";
    writeProblems(out, report);
    writeStartup(out, report);
    out << "frames: " << statistics.frames();
    if (report.m_nSkipped)
        out << " (first " << report.m_nSkipped << " skipped)";
    if (report.fromTrace())
        out << ", from the trace's microseconds";
    out << "\n";
    // Only when a log was read beside the trace can the two frame counts be compared; a difference
    // is reported, and the figures still come out.
    if (report.fromTrace() && report.m_bLogRead && report.m_nLogFrames != report.m_nFramesSeen)
        out << "warning: the log has " << plural(report.m_nLogFrames, "timing line") << ", the trace "
            << plural(report.m_nFramesSeen, "frame") << "\n";
    // averageFps and stutter are empty without frames, so this check is what makes dereferencing
    // them below valid.
    if (statistics.frames())
    {
        out << "time: " << fixed(statistics.totalMs() / 1000.0, 3) << " s\n";
        out << "average: " << fps(*statistics.averageFps()) << "\n";
        writePhaseTable(out, report);
        writeLows(out, statistics);
        const tagStutter stutter = *statistics.stutter();
        out << "stutter: " << plural(stutter.nFrames, "frame") << " (" << fixed(100.0 * stutter.fShare, 1)
            << "%) longer than twice the median (" << ms(report, stutter.fThresholdMs) << " ms)\n";
    }
    else
        out << "no frames to summarise\n";
    if (report.m_nMalformed)
        out << "malformed lines, not used: " << report.m_nMalformed << " ("
            << lineList(report.m_vMalformedLines, report.m_nMalformed) << ")\n";
    if (report.m_nNotAdding)
        out << "frames whose phases do not add up to tot, not used: " << report.m_nNotAdding << " ("
            << lineList(report.m_vNotAddingLines, report.m_nNotAdding) << ")\n";
    out << "other lines passed over: " << report.m_nIgnored << "\n";
}

json summaryJson(const CFrameReport& report, const std::string& source)
{
    const CFrameStatistics& statistics = report.m_stStatistics;
    json summary;
    summary["schema_version"] = g_nSchemaVersion;
    summary["tool"] = "velkor-report";
    summary["tool_version"] = g_strToolVersion;
    summary["source"] = displayText(source);
    summary["resolution_ms"] = report.fromTrace() ? 0.001 : 1.0;
    json system = json::object();
    // A name that occurs twice keeps its last value here, while systemValue returns the first.
    for (const tagSystemEntry& entry : report.m_vSystem)
        system[entry.strName] = entry.strValue;
    summary["system"] = system;
    json problems = json::array();
    for (const tagProblemLine& problem : report.m_vProblems)
        problems.push_back({{"kind", problemName(problem.eKind)}, {"line", problem.strLine}});
    summary["problems"] = problems;
    json startup = json::object();
    // An empty value becomes null. std::stoull throws on text without a leading number, so other
    // values must be numeric.
    for (const tagSystemEntry& stage : report.m_vStartup)
        startup[stage.strName] = stage.strValue.empty() ? json(nullptr) : json(std::stoull(stage.strValue));
    summary["startup_us"] = startup;
    summary["frames"] = statistics.frames();
    summary["skipped"] = report.m_nSkipped;
    // Duration in the source's units, times microseconds per unit, over a million: 2500 units of
    // 1000 us are 2.5 s.
    summary["duration_s"] = double(report.m_nDuration) * double(report.unitUs()) / 1e6;
    // A log's total is a sum of whole milliseconds, so it is written as a whole number.
    summary["total_ms"] = report.fromTrace() ? json(statistics.totalMs()) : json(U64(statistics.totalMs()));
    summary["average_fps"] = rateJson(statistics.averageFps());
    // Stays an empty object when there are no frames, so the key is present either way.
    json phases = json::object();
    if (statistics.frames())
    {
        for (int phase = 0; phase < kPhaseCount; ++phase)
            phases[g_strPhaseNames[phase]] = columnJson(report, statistics.summary(phase));
        if (statistics.gpu().count())
            phases["gpu"] = columnJson(report, statistics.gpuSummary());
    }
    summary["phases"] = phases;
    for (const tagLow& low : kLows)
    {
        summary[low.strMeanKey] = rateJson(statistics.slowestFps(low.nPermille));
        summary[low.strQuantileKey] = rateJson(statistics.quantileFps(low.nQuantile));
        // The legacy key repeats the mean of the slowest frames, not the rate at the quantile.
        summary[low.strLegacyKey] = summary[low.strMeanKey];
    }
    if (const std::optional<tagStutter> stutter = statistics.stutter())
        summary["stutter"] = {
            {"threshold_ms", stutter->fThresholdMs}, {"frames", stutter->nFrames}, {"share", stutter->fShare}};
    else
        summary["stutter"] = nullptr;
    // "count" is the full number, while "first" lists the recorded line numbers and can be
    // shorter.
    summary["malformed_lines"] = {{"count", report.m_nMalformed}, {"first", report.m_vMalformedLines}};
    summary["not_adding_lines"] = {{"count", report.m_nNotAdding}, {"first", report.m_vNotAddingLines}};
    summary["other_lines"] = report.m_nIgnored;
    return summary;
}
