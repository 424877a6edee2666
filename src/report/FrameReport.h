#pragma once

#include "FrameStatistics.h"
#include "FrameWriters.h"
#include "VelkorLines.h"

#include <cstdio>
#include <string>
#include <vector>

struct tagReportOptions
{
    U64 nSkipFrames = 0;     // the first frames of the run, left out
    double fSkipSeconds = 0; // frames that start within the run's first seconds, left out
};

// A line of velkor's system block.
struct tagSystemEntry
{
    std::string strName;
    std::string strValue;
};

struct tagProblemLine
{
    EProblem eKind;
    std::string strLine; // display-safe
};

// Everything velkor-report learns from one run: its console log, its frame
// trace, or both. Read in one pass, in memory that does not grow with the
// input. With a trace, every figure comes from its microseconds and the log
// only names the system and its problems.
class CFrameReport
{
public:
    // Line numbers kept for each kind of bad line, and problem lines kept.
    static constexpr size_t kReportedLines = 5;
    static constexpr size_t kKeptProblems = 20;

    explicit CFrameReport(const tagReportOptions& options = {}, CFrameWriters* writers = nullptr);

    // A log or a trace, told apart by the trace's first line. A run's trace
    // is read before its log.
    bool read(FILE* input);
    // Starts the per-frame outputs if no frame has: a run without frames
    // still gets their headers.
    void startWriters();

    bool fromTrace() const { return m_bTrace; }
    // The frames' clock unit in microseconds: 1000 for a log, 1 for a trace.
    U64 unitUs() const { return m_stStatistics.unitUs(); }
    bool hasProblem(EProblem kind) const;

    CFrameStatistics m_stStatistics;
    CTimeline m_stTimeline;
    std::vector<tagSystemEntry> m_vSystem;
    std::vector<tagProblemLine> m_vProblems;
    U64 m_nProblems = 0;
    std::vector<tagSystemEntry> m_vStartup; // start-up stages from a trace, in microseconds
    bool m_bGpuTimer = false;
    U64 m_nLines = 0;
    U64 m_nFramesSeen = 0; // frames of the run, skipped ones included
    U64 m_nSkipped = 0;
    U64 m_nDuration = 0;   // the frames' summed time, skipped ones included, in the unit
    U64 m_nLogFrames = 0;  // timing lines of a log read beside a trace
    bool m_bLogRead = false;
    U64 m_nIgnored = 0;
    U64 m_nMalformed = 0;
    U64 m_nNotAdding = 0;
    std::vector<U64> m_vMalformedLines;
    std::vector<U64> m_vNotAddingLines;

private:
    enum class EPart
    {
        FirstLine,
        LogLines,
        TraceHeader,
        TraceRows,
        Ignored,
    };

    void addLine(const char* begin, const char* end, bool overLong);
    void addLogLine(const char* begin, const char* end);
    void addTraceHeader(const std::string& line);
    void addTraceRow(const char* begin, const char* end);
    void noteConsoleLine(const std::string& line);
    void addFrame(tagFrame& frame);
    void malformed();
    void notAdding();

    tagReportOptions m_stOptions;
    CFrameWriters* m_pWriters;
    EPart m_ePart = EPart::FirstLine;
    bool m_bTrace = false;
    bool m_bWritersStarted = false;
    U64 m_nFirstStart = 0;
};
