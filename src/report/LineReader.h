#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

// Splits a stream into lines without ever holding more than one short line:
// a line longer than kMaxLineBytes is handed on as over-long (its first bytes
// only) and the rest of it is skipped, so memory stays bounded whatever the
// input. One carriage return before the newline (a CRLF log) is not part of
// the line.
class CLineReader
{
public:
    static constexpr size_t kMaxLineBytes = 4096;

    // visit(const char* begin, const char* end, bool overLong) for each line;
    // false when reading failed.
    template <typename Visit>
    bool read(FILE* input, Visit visit);

private:
    template <typename Visit>
    void finishLine(const char* begin, const char* end, Visit& visit);
    void keep(const char* begin, const char* end);

    std::vector<char> m_vChunk = std::vector<char>(1 << 18);
    char m_cPartial[kMaxLineBytes];
    size_t m_nPartial = 0;
    bool m_bOverLong = false;
};

template <typename Visit>
bool CLineReader::read(FILE* input, Visit visit)
{
    size_t count;
    while ((count = fread(m_vChunk.data(), 1, m_vChunk.size(), input)) > 0)
    {
        const char* p = m_vChunk.data();
        const char* end = p + count;
        while (p < end)
        {
            const char* newline = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
            if (!newline)
            {
                keep(p, end);
                break;
            }
            if (m_nPartial || m_bOverLong)
            {
                keep(p, newline);
                finishLine(m_cPartial, m_cPartial + m_nPartial, visit);
            }
            else
                finishLine(p, newline, visit);
            p = newline + 1;
        }
    }
    if (m_nPartial || m_bOverLong)
        finishLine(m_cPartial, m_cPartial + m_nPartial, visit);
    return !ferror(input);
}

template <typename Visit>
void CLineReader::finishLine(const char* begin, const char* end, Visit& visit)
{
    const bool overLong = m_bOverLong || size_t(end - begin) > kMaxLineBytes;
    if (!overLong && end > begin && end[-1] == '\r')
        --end;
    visit(begin, overLong ? begin + std::min(size_t(end - begin), kMaxLineBytes) : end, overLong);
    m_nPartial = 0;
    m_bOverLong = false;
}

inline void CLineReader::keep(const char* begin, const char* end)
{
    const size_t length = size_t(end - begin);
    if (m_bOverLong || m_nPartial + length > kMaxLineBytes)
    {
        m_bOverLong = true;
        return;
    }
    memcpy(m_cPartial + m_nPartial, begin, length);
    m_nPartial += length;
}
