/*
 * Splits a C stream into lines, reading it a chunk at a time. next() hands out a line that lies
 * within one chunk without copying it; keep() gathers the pieces of one that crosses chunks, and
 * finish() fills in the result and resets the state for the next line. The pointers given out lie
 * in the reader's own buffers, which a later next() may overwrite.
 */
#include "report/reading/LineReader.h"

#include <algorithm>
#include <cstring>

namespace velkor
{

bool CLineReader::next(tagLine& line)
{
    for (;;)
    {
        if (m_nPosition == m_nFilled)
        {
            // Once the end was seen, the stream is not read again.
            m_nFilled = m_bEnded ? 0 : fread(m_vChunk.data(), 1, m_vChunk.size(), m_pInput);
            m_nPosition = 0;
            if (!m_nFilled)
            {
                m_bEnded = true;
                // A last line without its newline is handed out marked.
                return (m_nPartial || m_bOverLong) && finish(m_cPartial, m_cPartial + m_nPartial, true, line);
            }
        }
        const char* p = m_vChunk.data() + m_nPosition;
        const char* end = m_vChunk.data() + m_nFilled;
        const char* newline = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        if (!newline)
        {
            keep(p, end);
            m_nPosition = m_nFilled;
            continue;
        }
        m_nPosition = size_t(newline + 1 - m_vChunk.data());
        if (!m_nPartial && !m_bOverLong)
            return finish(p, newline, false, line);
        keep(p, newline);
        return finish(m_cPartial, m_cPartial + m_nPartial, false, line);
    }
}

bool CLineReader::finish(const char* begin, const char* end, bool cut, tagLine& line)
{
    // A line found whole in one chunk never passed keep(), so its length is checked here too.
    const bool overLong = m_bOverLong || size_t(end - begin) > kMaxLineBytes;
    if (!overLong && end > begin && end[-1] == '\r')
        --end;
    line = {begin, overLong ? begin + std::min(size_t(end - begin), kMaxLineBytes) : end, overLong, cut};
    m_nPartial = 0;
    m_bOverLong = false;
    ++m_nLines;
    return true;
}

void CLineReader::keep(const char* begin, const char* end)
{
    const size_t length = size_t(end - begin);
    // Once a piece does not fit, it and the later ones are dropped: with a limit of 100, pieces of
    // 60 and 50 bytes leave the first 60 and the mark.
    if (m_bOverLong || m_nPartial + length > kMaxLineBytes)
    {
        m_bOverLong = true;
        return;
    }
    memcpy(m_cPartial + m_nPartial, begin, length);
    m_nPartial += length;
}

} // namespace velkor
