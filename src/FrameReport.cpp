/*
 * Splits a log into lines, sorts each by what parseTimingLine makes of it, and gathers the frame
 * times. read cuts the input into lines for addLine, which counts them and passes timing lines
 * beyond the skipped ones to addFrame. That feeds the statistics and the timeline and, when a CSV
 * stream was given, writes a row.
 */
#include "FrameReport.h"

#include <cstring>

namespace
{
const size_t kChunk = 1 << 20;

void note(std::vector<U64>& lines, U64 line)
{
    // Keeps the first few line numbers only, so a log full of bad lines cannot grow the list; the
    // counters still count them all.
    if (lines.size() < CFrameReport::kReportedLines)
        lines.push_back(line);
}

char* appendNumber(char* out, U128 value)
{
    // A 128-bit value has at most 39 decimal digits. They come out lowest first and are copied
    // back in reverse; the do loop makes 0 print as one digit.
    char digits[40];
    size_t count = 0;
    do
    {
        digits[count++] = char('0' + unsigned(value % 10));
        value /= 10;
    } while (value);
    while (count)
        *out++ = digits[--count];
    return out;
}
}

CFrameReport::CFrameReport(U64 skip, FILE* csv) : m_nSkip(skip), m_pCsv(csv)
{
    if (m_pCsv)
        fputs("frame,elapsed_ms,clr,bind,cpu,render,swap,tot\n", m_pCsv);
}

bool CFrameReport::read(FILE* input)
{
    std::vector<char> buffer(kChunk);
    std::string partial;
    size_t count;
    while ((count = fread(buffer.data(), 1, buffer.size(), input)) > 0)
    {
        const char* p = buffer.data();
        const char* end = p + count;
        while (p < end)
        {
            const char* newline = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
            if (!newline)
            {
                // The line goes on in the next chunk, so its start is kept until the newline turns
                // up.
                partial.append(p, end);
                break;
            }
            if (partial.empty())
                addLine(p, newline);
            else
            {
                partial.append(p, newline);
                addLine(partial.data(), partial.data() + partial.size());
                partial.clear();
            }
            p = newline + 1;
        }
    }
    // A last line without a newline still counts.
    if (!partial.empty())
        addLine(partial.data(), partial.data() + partial.size());
    return !ferror(input);
}

void CFrameReport::addLine(const char* begin, const char* end)
{
    ++m_nLines;
    tagFrameTimes times;
    switch (parseTimingLine(begin, end, times))
    {
    case ELineKind::Other:
        ++m_nIgnored;
        break;
    case ELineKind::Malformed:
        ++m_nMalformed;
        note(m_vMalformedLines, m_nLines);
        break;
    case ELineKind::NotAdding:
        ++m_nNotAdding;
        note(m_vNotAddingLines, m_nLines);
        break;
    case ELineKind::Timing:
        ++m_nFramesSeen;
        // Skipped frames keep their numbers: with a skip of 2, the first frame added is number 3.
        if (m_nFramesSeen > m_nSkip)
            addFrame(times);
        break;
    }
}

void CFrameReport::addFrame(const tagFrameTimes& times)
{
    m_stStatistics.add(times);
    m_stTimeline.add(m_nFramesSeen, times);
    // Elapsed time includes this frame but none of the skipped ones.
    m_nElapsed += times.nValues[kPhaseTotal];
    if (!m_pCsv)
        return;
    char row[256];
    char* out = appendNumber(row, m_nFramesSeen);
    *out++ = ',';
    out = appendNumber(out, m_nElapsed);
    for (U64 value : times.nValues)
    {
        *out++ = ',';
        out = appendNumber(out, value);
    }
    *out++ = '\n';
    fwrite(row, 1, size_t(out - row), m_pCsv);
}
