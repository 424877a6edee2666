#pragma once

#include <cstdio>
#include <vector>

namespace velkor
{

// One line of an input, without its newline. Valid until the next line is
// asked for.
struct tagLine
{
    const char* pBegin;
    const char* pEnd;
    bool bOverLong; // longer than kMaxLineBytes: only its first bytes are here
    bool bCut;      // the input ends inside it, before its newline
};

// Splits a stream into lines, one at a time, without ever holding more than
// one short line: the rest of an over-long line is skipped, so memory stays
// bounded whatever the input. One carriage return before the newline (a CRLF
// log) is not part of the line.
class CLineReader
{
public:
    static constexpr size_t kMaxLineBytes = 4096;

    explicit CLineReader(FILE* input) : m_pInput(input) {}

    // The next line; false at the end of the input or when reading failed.
    bool next(tagLine& line);
    bool failed() const { return ferror(m_pInput) != 0; }
    // Lines handed out so far: the number of the last one.
    unsigned long long lineNumber() const { return m_nLines; }

private:
    bool finish(const char* begin, const char* end, bool cut, tagLine& line);
    void keep(const char* begin, const char* end);

    FILE* m_pInput;
    std::vector<char> m_vChunk = std::vector<char>(1 << 18);
    size_t m_nPosition = 0;
    size_t m_nFilled = 0;
    bool m_bEnded = false;
    char m_cPartial[kMaxLineBytes];
    size_t m_nPartial = 0;
    bool m_bOverLong = false;
    unsigned long long m_nLines = 0;
};

} // namespace velkor
