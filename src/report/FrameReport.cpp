/*
 * Turns a console log or a frame trace into the counts, statistics and notes of one run. Every
 * line passes through addLine, where m_ePart remembers what kind of input is being read and what
 * may come next. Log lines and trace rows are parsed differently but both end in addFrame, which
 * numbers the frame, extends the run's duration, applies the skip options and feeds the
 * statistics, the timeline and the writers. A trace has to be read before its log, because it is
 * taken only while no frame has been counted.
 */
#include "FrameReport.h"

#include "LineReader.h"
#include "ReportText.h"

#include <cstring>

namespace
{
const char* const kTraceMarker = "# velkor frame trace";
const char* const kTraceColumns = "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us";
const size_t kTraceFields = 9;

void note(std::vector<U64>& lines, U64 line)
{
    // Only the first few line numbers are kept; the callers' counters go on, so the totals stay
    // exact while memory stays bounded.
    if (lines.size() < CFrameReport::kReportedLines)
        lines.push_back(line);
}

U64 saturatingAdd(U64 a, U64 b)
{
    U64 sum;
    // A sum that does not fit becomes the largest U64 instead of wrapping round to a small
    // duration.
    return __builtin_add_overflow(a, b, &sum) ? ~U64(0) : sum;
}
}

CFrameReport::CFrameReport(const tagReportOptions& options, CFrameWriters* writers)
    : m_stOptions(options), m_pWriters(writers)
{
}

bool CFrameReport::read(FILE* input)
{
    // Only this state starts afresh with each input. The counters, m_nLines among them, run on
    // from one input to the next.
    m_ePart = EPart::FirstLine;
    CLineReader reader;
    return reader.read(input, [this](const char* begin, const char* end, bool overLong) {
        addLine(begin, end, overLong);
    });
}

bool CFrameReport::hasProblem(EProblem kind) const
{
    // Looks through the kept lines only, of which there are at most kKeptProblems.
    for (const tagProblemLine& problem : m_vProblems)
        if (problem.eKind == kind)
            return true;
    return false;
}

void CFrameReport::addLine(const char* begin, const char* end, bool overLong)
{
    ++m_nLines;
    // An over-long line leaves m_ePart alone: if it is the first one, the next line decides what
    // the input is.
    if (overLong)
    {
        malformed();
        return;
    }
    if (m_ePart == EPart::FirstLine)
    {
        const bool trace = size_t(end - begin) == strlen(kTraceMarker) && memcmp(begin, kTraceMarker, end - begin) == 0;
        // Frames come from one input only: a trace after frames were counted is passed over.
        const bool usable = trace && !m_bTrace && !m_nFramesSeen;
        if (usable)
        {
            // A trace's frames are microseconds.
            m_bTrace = true;
            // Replacing the statistics loses nothing, since `usable` holds only while no frame has
            // been counted.
            m_stStatistics = CFrameStatistics(1);
        }
        // A first line that is not the marker is already part of the log, so it goes on to the
        // switch below and is parsed like the rest.
        m_ePart = usable ? EPart::TraceHeader : (trace ? EPart::Ignored : EPart::LogLines);
        m_bLogRead = m_bLogRead || !trace;
        if (trace)
            return;
    }
    switch (m_ePart)
    {
    // Rows are accepted only after the exact column line. Until it comes, any line without a '#'
    // counts as malformed, so a trace with other columns yields no frames rather than misread
    // ones.
    case EPart::TraceHeader:
        if (begin < end && *begin == '#')
            addTraceHeader(std::string(begin, end));
        else if (std::string(begin, end) == kTraceColumns)
            m_ePart = EPart::TraceRows;
        else
            malformed();
        break;
    case EPart::TraceRows:
        addTraceRow(begin, end);
        break;
    case EPart::Ignored:
        ++m_nIgnored;
        break;
    default:
        addLogLine(begin, end);
    }
}

void CFrameReport::addLogLine(const char* begin, const char* end)
{
    tagFrameTimes times;
    switch (parseTimingLine(begin, end, times))
    {
    case ELineKind::Other:
        noteConsoleLine(std::string(begin, end));
        break;
    case ELineKind::Malformed:
        malformed();
        break;
    case ELineKind::NotAdding:
        notAdding();
        break;
    case ELineKind::Timing:
        // Beside a trace, the log's timings are only counted; adding them would count the same
        // frames twice.
        if (m_bTrace)
            ++m_nLogFrames;
        else
        {
            tagFrame frame;
            memcpy(frame.nValues, times.nValues, sizeof frame.nValues);
            // A log gives no start times, so a frame starts where the ones before it ended: totals
            // of 16 and 17 give starts 0 and 16 and a duration of 33.
            frame.nStart = m_nDuration;
            addFrame(frame);
        }
        break;
    }
}

void CFrameReport::noteConsoleLine(const std::string& line)
{
    std::string name, value;
    if (parseSystemLine(line, name, value))
    {
        // The first value for a name wins, so a log that repeats the system block of its trace
        // adds nothing.
        for (const tagSystemEntry& entry : m_vSystem)
            if (entry.strName == name)
                return;
        m_vSystem.push_back({name, displayText(value)});
        return;
    }
    if (const std::optional<EProblem> problem = problemOf(line))
    {
        if (m_vProblems.size() < kKeptProblems)
            m_vProblems.push_back({*problem, displayText(line)});
        ++m_nProblems;
        return;
    }
    ++m_nIgnored;
}

// "# name : value" lines: the system block, the start-up stages and whether
// the GPU was timed.
void CFrameReport::addTraceHeader(const std::string& line)
{
    const size_t separator = line.find(" : ");
    if (line.rfind("# ", 0) != 0 || separator == std::string::npos)
        return;
    // For "# gpu_timer : unavailable" the separator is at 11: the name is the 9 characters from 2,
    // and the value starts at 14.
    const std::string name = line.substr(2, separator - 2), value = line.substr(separator + 3);
    if (name.rfind("startup.", 0) == 0)
        m_vStartup.push_back({displayText(name.substr(8)), displayText(value)});
    else if (name == "gpu_timer")
        m_bGpuTimer = value != "unavailable";
    else
        noteConsoleLine(line.substr(2));
}

// frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us
void CFrameReport::addTraceRow(const char* begin, const char* end)
{
    U64 fields[kTraceFields] = {};
    bool gpu = false;
    const char* p = begin;
    for (size_t i = 0; i < kTraceFields; ++i)
    {
        const bool last = i + 1 == kTraceFields;
        // The last field, gpu_us, may be empty, but the comma before it may not be missing: a row
        // ending in "," passes without a GPU time, and one ending right after tot_us is malformed.
        if (last && p == end)
            break;
        if (!readDecimal(p, end, fields[i]) || (last ? p != end : (p == end || *p++ != ',')))
        {
            malformed();
            return;
        }
        gpu = gpu || last;
    }
    tagFrame frame;
    // The phases start at fields[2]. The frame column is only checked to be a number, since frames
    // are numbered by m_nFramesSeen.
    memcpy(frame.nValues, fields + 2, sizeof frame.nValues);
    if (!phasesAddUp(frame.nValues))
    {
        notAdding();
        return;
    }
    // Starts count from the first row accepted: 5000 and 21000 become 0 and 16000. A start before
    // that one becomes 0, as the unsigned subtraction would wrap.
    if (!m_nFramesSeen)
        m_nFirstStart = fields[1];
    frame.nStart = fields[1] >= m_nFirstStart ? fields[1] - m_nFirstStart : 0;
    if (gpu)
        frame.nGpu = fields[8];
    addFrame(frame);
}

void CFrameReport::addFrame(tagFrame& frame)
{
    ++m_nFramesSeen;
    m_nDuration = std::max(m_nDuration, saturatingAdd(frame.nStart, frame.nValues[kPhaseTotal]));
    // Both options look at the whole run. In a log, a start of 1500 with a unit of 1000 is 1.5 s,
    // so it is left out when fSkipSeconds is 2. Skipped frames have already been counted and timed
    // above, so later frames keep their numbers and starts.
    const bool early = m_stOptions.fSkipSeconds > 0 && double(frame.nStart) * double(unitUs()) / 1e6 < m_stOptions.fSkipSeconds;
    if (m_nFramesSeen <= m_stOptions.nSkipFrames || early)
    {
        ++m_nSkipped;
        return;
    }
    m_stStatistics.add(frame);
    m_stTimeline.add(m_nFramesSeen, frame);
    if (!m_pWriters)
        return;
    startWriters();
    m_pWriters->frame(m_nFramesSeen, frame);
}

void CFrameReport::startWriters()
{
    // The unit and the kind of input are passed on just once, so this must not run before the
    // first line has settled them.
    if (m_pWriters && !m_bWritersStarted)
        m_pWriters->start(unitUs(), m_bTrace);
    m_bWritersStarted = true;
}

void CFrameReport::malformed()
{
    ++m_nMalformed;
    note(m_vMalformedLines, m_nLines);
}

void CFrameReport::notAdding()
{
    ++m_nNotAdding;
    note(m_vNotAddingLines, m_nLines);
}
