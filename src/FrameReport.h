#pragma once

#include "FrameStatistics.h"

#include <cstdio>
#include <string>
#include <vector>

// Everything velkor-report learns from one log, read in a single pass in
// memory that does not grow with the log.
class CFrameReport
{
public:
    // Line numbers kept for each kind of bad line.
    static const size_t kReportedLines = 5;

    explicit CFrameReport(U64 skip = 0, FILE* csv = nullptr);

    // Reads the whole input; false when reading failed.
    bool read(FILE* input);
    // One line of the log, without its newline.
    void addLine(const char* begin, const char* end);

    CFrameStatistics m_stStatistics;
    CTimeline m_stTimeline;
    U64 m_nSkip;
    U64 m_nLines = 0;
    U64 m_nFramesSeen = 0; // timing lines, skipped ones included
    U64 m_nIgnored = 0;
    U64 m_nMalformed = 0;
    U64 m_nNotAdding = 0;
    std::vector<U64> m_vMalformedLines;
    std::vector<U64> m_vNotAddingLines;

private:
    void addFrame(const tagFrameTimes& times);

    FILE* m_pCsv;
    U128 m_nElapsed = 0;
};
