#pragma once

#include "format/FailureLines.h"
#include "format/SystemBlock.h"
#include "format/TraceFormat.h"
#include "report/reading/Frame.h"
#include "report/reading/LineReader.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// A line in which velkor reported a failure.
struct tagProblem
{
    EProblem eKind;
    std::string strLine; // display-safe
};

// A start-up stage from a trace's header.
struct tagStartupStage
{
    std::string strName;             // "window", "first_frame", ...
    std::optional<U64> nMicroseconds; // empty: not measured
};

// Lines that could not be used: how many, and the numbers of the first.
struct tagBadLines
{
    static constexpr size_t kKept = 5;
    U64 nCount = 0;
    std::vector<U64> vFirst;
    void note(U64 line);
};

// Which input a line number belongs to.
enum class EInput
{
    Log,
    Trace,
};

// What a run's input says besides its frames.
struct tagRunContents
{
    static constexpr size_t kKeptProblems = 20;

    bool bTrace = false; // the frames come from a trace's microseconds
    bool bLog = false;   // a log was read (alone, or beside the trace)
    // A trace given beside the log held no frame (empty, or its header
    // alone: a run killed in its first moments): the frames are the log's.
    bool bTraceWithoutFrames = false;
    unsigned nTraceVersion = 0;
    std::vector<tagSystemValue> vSystem; // as given: any bytes
    // System entries whose line was longer than a line may be: not read,
    // so the block is not the run's whole block.
    std::vector<std::string> vOverLongSystem;
    std::vector<tagProblem> vProblems; // the first kKeptProblems
    U64 nProblems = 0;
    std::vector<tagStartupStage> vStartup;
    bool bGpuTimer = false;
    // The clock of the compositor's presentation reports, as the trace names
    // it; empty where nothing reported presentation.
    std::string strPresentationClock;
    U64 nIgnored = 0;  // other lines, passed over
    U64 nFrames = 0;   // frames read, before any is left out
    U64 nLogFrames = 0; // timing lines of a log read beside a trace
    // Bad lines of each input, in EInput's order.
    tagBadLines stMalformed[2];
    tagBadLines stNotAdding[2];
    // Last lines without their newline (a full disk, a killed writer): incomplete, not used.
    tagBadLines stCut[2];
    bool bLogClosed = false;   // the log ends with velkor's closing lines
    // Stop signals velkor caught after its cleaning line, while it released
    // the GPU and the window: asked to stop again, after the frames ended.
    std::vector<std::string> vSignalsWhileCleaning;
    bool bTraceClosed = false; // the trace ends with its end line

    // The frames' clock unit in microseconds: 1000 for a log, 1 for a trace.
    U64 unitUs() const { return bTrace ? 1 : 1000; }
    bool hasProblem(EProblem kind) const;
    // Whether any line was one velkor writes: a timing line (even a bad
    // one), the system block, a problem, its closing lines, a trace's row;
    // a last line cut short alone says nothing.
    bool recognised() const;
    U64 malformed() const { return stMalformed[0].nCount + stMalformed[1].nCount; }
    U64 notAdding() const { return stNotAdding[0].nCount + stNotAdding[1].nCount; }
    U64 cut() const { return stCut[0].nCount + stCut[1].nCount; }
    // velkor did not end the log cleanly (killed, or its output lost): said
    // of a log with timing lines only, since a failed start-up ends before them.
    bool logCutShort() const;
    // velkor did not finish the trace: said of traces whose format closes them.
    bool traceCutShort() const;
};

// Why a run could not be read.
enum class EReadFailure
{
    CannotRead,   // nErrno
    NotATrace,    // the trace's first line is not the trace's marker
    NewerTrace,   // nVersion: a trace format this reader does not know
    Disagreement, // nFrame, ePhase: a trace row and its timing line differ by a millisecond or more
};

struct tagReadFailure
{
    EReadFailure eKind;
    EInput eInput;
    int nErrno = 0;
    unsigned nVersion = 0;
    U64 nFrame = 0;
    EPhase ePhase = kPhaseTotal;
    U64 nLogValue = 0;   // ms
    U64 nTraceValue = 0; // us
};

// Reads one run: its console log, its frame trace, or both, in one pass and
// in memory that does not grow with the input. With a trace, the frames come
// from its microseconds, and each must agree with its timing line in the
// log; the log then names the system and the problems.
class CRunReader
{
public:
    typedef std::function<void(const tagFrame&)> FrameVisitor;

    explicit CRunReader(FrameVisitor visit) : m_fnVisit(std::move(visit)) {}

    // Either input may be null. A single input that starts with the
    // trace's marker is read as a trace.
    std::optional<tagReadFailure> read(FILE* log, FILE* trace);
    const tagRunContents& contents() const { return m_stContents; }

private:
    bool isTrace(const tagLine& line) const;
    std::optional<tagReadFailure> readTrace(CLineReader& trace, CLineReader* log);
    std::optional<tagReadFailure> readLog(CLineReader& log, tagLine first);
    std::optional<tagReadFailure> traceHeader(CLineReader& trace, const tagLine& line, bool& done);
    void traceRow(const tagLine& line, U64 number, CLineReader* log, std::optional<tagReadFailure>& failure);
    bool rowFields(const tagLine& line, U64 (&fields)[kColumnCount], bool& gpu, EShown& shown,
                   std::optional<unsigned>& flags) const;
    bool traceEnd(const tagLine& line, U64 number);
    // The log's lines up to its timing line of frame `frame` (all of them
    // with 0); that line's times, when there is one.
    std::optional<tagFrameTimes> logUpTo(CLineReader& log, U64 frame);
    // A line of the log; true and `times` for a timing line.
    bool logLine(const tagLine& line, U64 number, tagFrameTimes& times);
    void consoleLine(const std::string& line);
    // The start of a line longer than a line may be.
    void overLongLine(const std::string& start);
    void frame(tagFrame& frame);

    FrameVisitor m_fnVisit;
    tagRunContents m_stContents;
    U64 m_nLastFrame = 0;
    // What the trace's rows say of a frame's presentation, by its version.
    enum class EPresentColumns
    {
        None,   // up to version 3
        Time,   // version 4: present_us
        Display // present_us, refresh_ns, sequence, present_flags
    };
    EPresentColumns m_ePresentColumns = EPresentColumns::None;
    U128 m_nLastEnd = 0;
    U64 m_nFirstStart = 0;
    U128 m_nLogTime = 0;
    bool m_bCleaning = false; // the log's first closing line has come
    bool m_bTraceRows = false; // a trace line after the header was a row, not its end line
};

} // namespace velkor
