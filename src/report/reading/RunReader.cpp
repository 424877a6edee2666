/*
 * Reads a run's log, trace or both line by line, hands each accepted frame to the visitor and
 * gathers the rest in m_stContents. read picks the path: readLog takes frames from timing lines,
 * while readTrace goes through the header and then the rows, and traceRow pulls the log forward
 * with logUpTo to compare each frame. Log lines that are not timing lines, and the trace's system
 * entries, meet in consoleLine. Bad lines are noted and passed over; a failed read, a wrong or
 * newer trace or a disagreement ends the run with a tagReadFailure. Nothing resets the members, so
 * one CRunReader serves one run.
 */
#include "report/reading/RunReader.h"

#include "format/ConsoleLines.h"
#include "format/TraceFormat.h"
#include "report/reading/DisplayText.h"

#include <cerrno>
#include <cstring>

namespace velkor
{

namespace
{
// Less one for the terminating zero that sizeof counts.
const size_t kHeaderPrefix = sizeof g_strTraceHeaderPrefix - 1;

bool startsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so no length test is needed.
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t length = strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool wholeNumber(const std::string& text, U64& value)
{
    return readWholeDecimal(text.data(), text.data() + text.size(), value);
}

// A phase of a timing line in whole milliseconds against the same phase of
// the trace in microseconds: both are differences of the same two clock
// readings, one truncated to milliseconds before the difference, so they
// differ by less than a millisecond.
bool agree(U64 milliseconds, U64 microseconds)
{
    // Widened before the multiplication, so a huge millisecond value cannot wrap. With 16 ms,
    // 16999 us is 999 away and agrees, while 17000 us is 1000 away and does not.
    const U128 scaled = U128(milliseconds) * 1000;
    const U128 distance = scaled > microseconds ? scaled - microseconds : microseconds - scaled;
    return distance < 1000;
}

// Names from the flags' table joined by their separator, each at most once;
// none is a frame the compositor stamped with no word of the display's.
std::optional<unsigned> presentFlags(const char* p, const char* end)
{
    // Empty input returns 0, a valid set with no flags, which differs from the nullopt of a bad
    // list.
    unsigned flags = 0;
    while (p != end)
    {
        const char* nameEnd = std::find(p, end, g_cPresentFlagSeparator);
        const std::string_view name(p, size_t(nameEnd - p));
        const auto known = std::find(std::begin(g_strPresentFlags), std::end(g_strPresentFlags), name);
        if (known == std::end(g_strPresentFlags))
            return std::nullopt;
        // A flag's bit is its position in the table, so reordering the table changes what the bits
        // mean.
        const unsigned bit = 1u << (known - std::begin(g_strPresentFlags));
        if (flags & bit)
            return std::nullopt;
        flags |= bit;
        p = nameEnd;
        // Steps over the separator; one with nothing after it makes the list invalid.
        if (p != end && ++p == end)
            return std::nullopt;
    }
    return flags;
}
}

void tagBadLines::note(U64 line)
{
    // Past kKept the line numbers are dropped but the count goes on.
    if (vFirst.size() < kKept)
        vFirst.push_back(line);
    ++nCount;
}

bool tagRunContents::recognised() const
{
    return nFrames || !vSystem.empty() || !vOverLongSystem.empty() || nProblems || malformed() || notAdding() ||
           bLogClosed || !vStartup.empty();
}

bool tagRunContents::hasProblem(EProblem kind) const
{
    for (const tagProblem& problem : vProblems)
        if (problem.eKind == kind)
            return true;
    return false;
}

bool tagRunContents::logCutShort() const
{
    // Beside a trace nFrames counts the trace's rows, so the log's own timing lines are counted in
    // nLogFrames.
    return bLog && !bLogClosed && (bTrace ? nLogFrames : nFrames) > 0;
}

bool tagRunContents::traceCutShort() const
{
    // Older formats have no end line, so its absence there says nothing.
    return bTrace && nTraceVersion >= g_nTraceVersionClosed && !bTraceClosed;
}

bool CRunReader::isTrace(const tagLine& line) const
{
    // The whole line must equal the marker. bCut is not tested, so an input that is just the
    // marker without its newline still counts as a trace.
    const size_t length = sizeof g_strTraceMarker - 1;
    return !line.bOverLong && size_t(line.pEnd - line.pBegin) == length &&
           memcmp(line.pBegin, g_strTraceMarker, length) == 0;
}

std::optional<tagReadFailure> CRunReader::read(FILE* log, FILE* trace)
{
    std::optional<CLineReader> logLines, traceLines;
    if (log)
        logLines.emplace(log);
    tagLine first;
    if (trace)
    {
        traceLines.emplace(trace);
        if (traceLines->next(first))
        {
            // An input given as the trace has to carry the marker; it is never tried as a log.
            if (!isTrace(first))
                return tagReadFailure{EReadFailure::NotATrace, EInput::Trace};
            return readTrace(*traceLines, logLines ? &*logLines : nullptr);
        }
        // An empty trace (velkor was killed before it wrote one) leaves the log alone.
        if (traceLines->failed())
            return tagReadFailure{EReadFailure::CannotRead, EInput::Trace, errno};
        m_stContents.bTraceWithoutFrames = logLines.has_value();
    }
    // An empty trace with no log is no failure: the contents simply stay without frames.
    if (!logLines)
        return std::nullopt;
    if (!logLines->next(first))
    {
        m_stContents.bLog = true;
        if (logLines->failed())
            return tagReadFailure{EReadFailure::CannotRead, EInput::Log, errno};
        return std::nullopt;
    }
    // From here the input counts as the trace, so its bad lines and failures are noted under
    // EInput::Trace.
    if (isTrace(first))
        return readTrace(*logLines, nullptr);
    return readLog(*logLines, first);
}

std::optional<tagReadFailure> CRunReader::readLog(CLineReader& logLines, tagLine first)
{
    // The first line was already fetched to look for the marker, hence a loop that tests at its
    // end; continue jumps to that test and so still fetches the next line.
    m_stContents.bLog = true;
    U64 frames = 0;
    tagLine line = first;
    do
    {
        tagFrameTimes times;
        if (!logLine(line, logLines.lineNumber(), times))
            continue;
        tagFrame read;
        read.nNumber = ++frames;
        memcpy(read.nValues, times.nValues, sizeof read.nValues);
        // A timing line carries no start, so the totals before it are summed: frames of 16 and 17
        // ms start at 0 and 16, and the next at 33.
        read.nStart = m_nLogTime;
        m_nLogTime += times.nValues[kPhaseTotal];
        frame(read);
    } while (logLines.next(line));
    if (logLines.failed())
        return tagReadFailure{EReadFailure::CannotRead, EInput::Log, errno};
    return std::nullopt;
}

std::optional<tagReadFailure> CRunReader::readTrace(CLineReader& trace, CLineReader* log)
{
    m_stContents.bTrace = true;
    m_stContents.bLog = log != nullptr;
    // Holds until a version line in the header says otherwise.
    m_stContents.nTraceVersion = 1;
    tagLine line;
    bool rows = false;
    // rows is tested before next is called, so the first line after the columns is left for the
    // row loop.
    while (!rows && trace.next(line))
        if (std::optional<tagReadFailure> failure = traceHeader(trace, line, rows))
            return failure;
    std::optional<tagReadFailure> failure;
    while (!failure && trace.next(line))
        traceRow(line, trace.lineNumber(), log, failure);
    if (failure)
        return failure;
    if (trace.failed())
        return tagReadFailure{EReadFailure::CannotRead, EInput::Trace, errno};
    // Its header alone: the log, untouched so far, has the frames.
    if (log && !m_bTraceRows)
    {
        // logUpTo runs only for a row, so the log still stands at its first line and readLog can
        // take it from the start. What the header gave, such as system values, is kept.
        m_stContents.bTrace = false;
        m_stContents.bTraceWithoutFrames = true;
        tagLine first;
        return log->next(first) ? readLog(*log, first) : std::nullopt;
    }
    if (log)
    {
        // Frame 0 matches no timing line, so this reads the log to its end and collects the
        // problems and closing lines after the last compared frame.
        logUpTo(*log, 0);
        if (log->failed())
            return tagReadFailure{EReadFailure::CannotRead, EInput::Log, errno};
    }
    return std::nullopt;
}

// "# name : value" lines: the format's version, the system block, the
// start-up stages and whether the GPU was timed; then the columns.
std::optional<tagReadFailure> CRunReader::traceHeader(CLineReader& trace, const tagLine& line, bool& done)
{
    tagBadLines& malformed = m_stContents.stMalformed[int(EInput::Trace)];
    // A cut line is not parsed, since a value that lost its end could still look valid.
    if (line.bCut)
    {
        m_stContents.stCut[int(EInput::Trace)].note(trace.lineNumber());
        return std::nullopt;
    }
    const std::string text(line.pBegin, line.pEnd);
    if (line.bOverLong)
    {
        malformed.note(trace.lineNumber());
        if (startsWith(text, g_strTraceHeaderPrefix))
            overLongLine(text.substr(kHeaderPrefix));
        return std::nullopt;
    }
    if (text == g_strTraceColumns || text == g_strTraceColumnsWithoutDisplay || text == g_strTraceColumnsUnpresented)
    {
        // The columns line must match one of three layouts exactly; the choice tells rowFields
        // what may follow the GPU time.
        m_ePresentColumns = text == g_strTraceColumns                ? EPresentColumns::Display
                            : text == g_strTraceColumnsWithoutDisplay ? EPresentColumns::Time
                                                                      : EPresentColumns::None;
        done = true;
        return std::nullopt;
    }
    if (!startsWith(text, g_strTraceHeaderPrefix))
    {
        malformed.note(trace.lineNumber());
        return std::nullopt;
    }
    const size_t separator = text.find(g_strSystemSeparator);
    if (separator == std::string::npos)
        return std::nullopt;
    const std::string name = text.substr(kHeaderPrefix, separator - kHeaderPrefix);
    const std::string value = text.substr(separator + strlen(g_strSystemSeparator));
    if (name == g_strTraceVersionName)
    {
        // A newer version stops the reading before any row is interpreted. The clamp keeps the
        // reported number from wrapping: 4294967297 is reported as 4294967295, not as 1.
        U64 version = 0;
        if (!wholeNumber(value, version))
            malformed.note(trace.lineNumber());
        else if (version > g_nTraceVersion)
            return tagReadFailure{EReadFailure::NewerTrace, EInput::Trace, 0, unsigned(std::min<U64>(version, ~0u))};
        else
            m_stContents.nTraceVersion = unsigned(version);
    }
    else if (startsWith(name, g_strStagePrefix))
    {
        std::string stage = name.substr(strlen(g_strStagePrefix));
        if (endsWith(stage, g_strStageSuffix))
            stage.resize(stage.size() - strlen(g_strStageSuffix));
        // An empty value means the stage was not measured. One that is no number also leaves the
        // time empty, but is noted as malformed.
        std::optional<U64> microseconds;
        U64 parsed = 0;
        if (wholeNumber(value, parsed))
            microseconds = parsed;
        else if (!value.empty())
            malformed.note(trace.lineNumber());
        m_stContents.vStartup.push_back({displayText(stage), microseconds});
    }
    else if (name == g_strGpuTimerName)
        m_stContents.bGpuTimer = value != g_strGpuTimerUnavailable;
    else if (name == g_strPresentationClockName)
        m_stContents.strPresentationClock = value == g_strPresentationUnavailable ? "" : displayText(value);
    else
        consoleLine(text.substr(kHeaderPrefix));
    return std::nullopt;
}

// Every check that rejects a row returns before m_nLastFrame and m_nLastEnd change, so the next
// row is held against the last accepted one.
void CRunReader::traceRow(const tagLine& line, U64 number, CLineReader* log, std::optional<tagReadFailure>& failure)
{
    tagBadLines& malformed = m_stContents.stMalformed[int(EInput::Trace)];
    if (line.bCut)
    {
        m_stContents.stCut[int(EInput::Trace)].note(number);
        return;
    }
    if (traceEnd(line, number))
        return;
    // Set before the row is parsed: even a malformed row shows that the trace got past its header,
    // and the log's frames then do not take its place.
    m_bTraceRows = true;
    U64 fields[kColumnCount] = {};
    bool gpu = false;
    EShown shown = EShown::Unreported;
    std::optional<unsigned> flags;
    if (line.bOverLong || !rowFields(line, fields, gpu, shown, flags))
    {
        malformed.note(number);
        return;
    }
    tagFrame read;
    read.nNumber = fields[kColumnFrame];
    // Relies on the columns from kColumnClear on having the order of nValues.
    memcpy(read.nValues, fields + kColumnClear, sizeof read.nValues);
    // Frames follow each other: a row that repeats a frame, or starts before
    // the one before it ended, is not velkor's.
    const bool follows = !m_stContents.nFrames || (read.nNumber > m_nLastFrame && fields[kColumnStart] >= m_nLastEnd);
    // A frame is shown after it began.
    if (!follows || (shown == EShown::Presented && fields[kColumnPresent] < fields[kColumnStart]))
    {
        malformed.note(number);
        return;
    }
    if (!phasesAddUp(read.nValues))
    {
        m_stContents.stNotAdding[int(EInput::Trace)].note(number);
        return;
    }
    // The log moves forward to this frame's timing line, passing those of frames that gave no
    // accepted row. If the log ends first, the row is accepted without a comparison.
    if (log)
        if (const std::optional<tagFrameTimes> times = logUpTo(*log, read.nNumber))
            for (int phase = 0; phase < kPhaseCount; ++phase)
                if (!agree(times->nValues[phase], read.nValues[phase]))
                {
                    failure = tagReadFailure{EReadFailure::Disagreement, EInput::Log, 0, 0, read.nNumber,
                                             EPhase(phase), times->nValues[phase], read.nValues[phase]};
                    return;
                }
    // The first accepted row becomes time zero for all others. nFrames is still 0 here because
    // frame() raises it only at the end.
    if (!m_stContents.nFrames)
        m_nFirstStart = fields[kColumnStart];
    m_nLastFrame = read.nNumber;
    // Widened so that start plus total cannot wrap. A frame that starts at 1000 and takes 500 lets
    // the next one start at 1500 at the earliest.
    m_nLastEnd = U128(fields[kColumnStart]) + read.nValues[kPhaseTotal];
    // Accepted starts never go back, so this cannot wrap; nor can the shown time below, which is
    // not before its own frame's start.
    read.nStart = fields[kColumnStart] - m_nFirstStart;
    if (gpu)
        read.nGpu = fields[kColumnGpu];
    read.eShown = shown;
    if (shown == EShown::Presented)
        read.nShownAt = fields[kColumnPresent] - m_nFirstStart;
    read.nShownFlags = flags;
    frame(read);
}

// A row's numbers up to tot_us, then its GPU time and its presentation,
// either of which may be empty; the presentation is in rows of the layouts
// that have it, with the display's refresh, counter and flags in the
// newest: numbers and names for a frame shown, empty for any other.
bool CRunReader::rowFields(const tagLine& line, U64 (&fields)[kColumnCount], bool& gpu, EShown& shown,
                           std::optional<unsigned>& flags) const
{
    const char* p = line.pBegin;
    const char* end = line.pEnd;
    // Each number needs a separator after it, so the GPU column must be there even when it is
    // empty.
    for (int i = 0; i < kColumnGpu; ++i)
        if (!readDecimal(p, end, fields[i]) || p == end || *p++ != g_cTraceSeparator)
            return false;
    gpu = p != end && *p != g_cTraceSeparator;
    if (gpu && !readDecimal(p, end, fields[kColumnGpu]))
        return false;
    if (m_ePresentColumns == EPresentColumns::None)
        return p == end;
    if (p == end || *p++ != g_cTraceSeparator)
        return false;
    const bool display = m_ePresentColumns == EPresentColumns::Display;
    // Where the presentation time is the last column it runs to the end of the line, and a further
    // separator makes the row invalid.
    const char* presentEnd = display ? std::find(p, end, g_cTraceSeparator) : end;
    const size_t length = size_t(presentEnd - p);
    // An empty field matches neither branch and leaves the caller's EShown::Unreported.
    if (length == sizeof g_strPresentationDiscarded - 1 && memcmp(p, g_strPresentationDiscarded, length) == 0)
        shown = EShown::Discarded;
    else if (length)
    {
        if (!readDecimal(p, presentEnd, fields[kColumnPresent]) || p != presentEnd)
            return false;
        shown = EShown::Presented;
    }
    p = presentEnd;
    if (!display)
        return p == end;
    // A frame shown has all three; any other none.
    const bool filled = shown == EShown::Presented;
    // For a frame not shown just the separator is consumed, so a number in one of these columns
    // meets the next separator test and fails the row.
    for (const ETraceColumn column : {kColumnRefresh, kColumnSequence})
        if (p == end || *p++ != g_cTraceSeparator || (filled && !readDecimal(p, end, fields[column])))
            return false;
    if (p == end || *p++ != g_cTraceSeparator)
        return false;
    if (!filled)
        return p == end;
    // An empty list is valid for a shown frame and gives 0, while a frame not shown keeps flags
    // without a value.
    flags = presentFlags(p, end);
    return flags.has_value();
}

// The count of timing lines in nLogFrames serves as the frame number, and the log cannot go back,
// so callers must ask for rising numbers; one already passed would read the log to its end.
std::optional<tagFrameTimes> CRunReader::logUpTo(CLineReader& log, U64 frame)
{
    tagLine line;
    while (log.next(line))
    {
        tagFrameTimes times;
        if (logLine(line, log.lineNumber(), times) && ++m_stContents.nLogFrames == frame)
            return times;
    }
    return std::nullopt;
}

// The end line that velkor writes after the last row.
bool CRunReader::traceEnd(const tagLine& line, U64 number)
{
    // Built once, with an empty value, so that what follows it on the line is the number.
    static const std::string end = g_strTraceHeaderPrefix + systemLine({g_strTraceEndName, ""});
    const size_t length = size_t(line.pEnd - line.pBegin);
    if (line.bOverLong || length < end.size() || memcmp(line.pBegin, end.data(), end.size()) != 0)
        return false;
    U64 rows = 0;
    if (readWholeDecimal(line.pBegin + end.size(), line.pEnd, rows))
        m_stContents.bTraceClosed = true;
    else
        m_stContents.stMalformed[int(EInput::Trace)].note(number);
    // True even when the number is bad, so that traceRow does not go on to parse the line as a
    // row.
    return true;
}

bool CRunReader::logLine(const tagLine& line, U64 number, tagFrameTimes& times)
{
    // Tested before parsing, because a timing line that lost its last digits could still read as a
    // smaller number.
    if (line.bCut)
    {
        m_stContents.stCut[int(EInput::Log)].note(number);
        return false;
    }
    if (line.bOverLong)
    {
        m_stContents.stMalformed[int(EInput::Log)].note(number);
        overLongLine(std::string(line.pBegin, line.pEnd));
        return false;
    }
    switch (parseTimingLine(line.pBegin, line.pEnd, times))
    {
    case ELineKind::Other:
        consoleLine(std::string(line.pBegin, line.pEnd));
        return false;
    case ELineKind::Malformed:
        m_stContents.stMalformed[int(EInput::Log)].note(number);
        return false;
    case ELineKind::NotAdding:
        m_stContents.stNotAdding[int(EInput::Log)].note(number);
        return false;
    case ELineKind::Timing:
        return true;
    }
    return false;
}

void CRunReader::consoleLine(const std::string& line)
{
    // Closed while the last console line is the done that follows cleaning.
    m_bCleaning = m_bCleaning || line == g_strCleaningLine;
    // Set anew by each console line: any such line after the done line makes the log count as not
    // closed again.
    m_stContents.bLogClosed = m_bCleaning && line == g_strDoneLine;
    tagSystemValue value;
    if (parseSystemLine(line, value))
    {
        // The first value of a name is kept. A trace's header is read before the log, so its
        // values win over the log's.
        for (const tagSystemValue& known : m_stContents.vSystem)
            if (known.strName == value.strName)
                return;
        m_stContents.vSystem.push_back(value);
        return;
    }
    // No return here: the line is still tested as a problem and counted below.
    if (m_bCleaning && startsWith(line, g_strCaughtSignalPrefix) &&
        m_stContents.vSignalsWhileCleaning.size() < tagRunContents::kKeptProblems)
        m_stContents.vSignalsWhileCleaning.push_back(displayText(line.substr(strlen(g_strCaughtSignalPrefix))));
    if (const std::optional<EProblem> problem = problemOf(line))
    {
        // Only the first kKeptProblems lines are stored, which bounds memory, while nProblems
        // counts them all.
        if (m_stContents.vProblems.size() < tagRunContents::kKeptProblems)
            m_stContents.vProblems.push_back({*problem, displayText(line)});
        ++m_stContents.nProblems;
        return;
    }
    ++m_stContents.nIgnored;
}

void CRunReader::overLongLine(const std::string& start)
{
    // Just the name is kept, because the value lost its end with the rest of the line.
    tagSystemValue value;
    if (parseSystemLine(start, value))
        m_stContents.vOverLongSystem.push_back(value.strName);
}

void CRunReader::frame(tagFrame& read)
{
    // Frames of logs and traces both pass through here. The count rises first, so a visitor that
    // looks at contents() finds its own frame included.
    ++m_stContents.nFrames;
    m_fnVisit(read);
}

} // namespace velkor
