/*
 * Turns a run's frames into one byte string and back. The string starts with a version byte; after
 * it each frame is a row of varints in a fixed order, with no count or separator, so add and
 * unpackFrames must handle the same fields in the same order. Both keep a running number and start
 * from zero, so frames can be read back just from the beginning.
 */
#include "store/database/FramePacking.h"

#include <stdexcept>

namespace velkor
{

namespace
{
void putVarint(std::string& out, U64 value)
{
    // Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes 0xAC 0x02,
    // and 0 still takes one byte.
    while (value >= 0x80)
    {
        out.push_back(char(value | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

// Signed differences as unsigned: 0, -1, 1, -2, ... become 0, 1, 2, 3, ...
U64 zigzag(int64_t value) { return (U64(value) << 1) ^ U64(value >> 63); }
int64_t unzigzag(U64 value) { return int64_t(value >> 1) ^ -int64_t(value & 1); }

class CVarintReader
{
public:
    explicit CVarintReader(const std::string& bytes) : m_strBytes(bytes) {}
    bool done() const { return m_nAt == m_strBytes.size(); }
    U64 next()
    {
        U64 value = 0;
        // Ten bytes at most, the last at shift 63; a tenth byte that still says more follow ends
        // in the error below.
        for (int shift = 0; shift < 64; shift += 7)
        {
            if (m_nAt == m_strBytes.size())
                throw std::runtime_error("the stored frames end in the middle of a frame");
            const unsigned char byte = static_cast<unsigned char>(m_strBytes[m_nAt++]);
            value |= U64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw std::runtime_error("the stored frames hold a number too long");
    }

private:
    const std::string& m_strBytes;
    size_t m_nAt = 1; // past the version
};
}

void CFramePacker::add(const tagFrame& frame)
{
    // Consecutive numbers give a difference of 0, one byte: 7 after 6 is 7 - 6 - 1. A number that
    // goes back wraps in U64 and becomes a small negative for zigzag.
    putVarint(m_strBytes, zigzag(int64_t(frame.nNumber - m_nLastNumber - 1)));
    putVarint(m_strBytes, zigzag(int64_t(U64(frame.nStart) - m_nLastStart)));
    for (const U64 value : frame.nValues)
        putVarint(m_strBytes, value);
    // 0 stands for no GPU value, so a real 0 is written as 1.
    putVarint(m_strBytes, frame.nGpu ? *frame.nGpu + 1 : 0);
    m_nLastNumber = frame.nNumber;
    m_nLastStart = U64(frame.nStart);
    ++m_nFrames;
}

std::vector<tagFrame> unpackFrames(const std::string& bytes)
{
    if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != CFramePacker::kVersion)
        throw std::runtime_error("the stored frames are of a packing this velkor-report does not know");
    std::vector<tagFrame> frames;
    CVarintReader reader(bytes);
    U64 number = 0;
    U64 start = 0;
    while (!reader.done())
    {
        tagFrame frame;
        number += U64(unzigzag(reader.next())) + 1;
        start += U64(unzigzag(reader.next()));
        frame.nNumber = number;
        frame.nStart = start;
        for (U64& value : frame.nValues)
            value = reader.next();
        if (const U64 gpu = reader.next())
            frame.nGpu = gpu - 1;
        frames.push_back(frame);
    }
    return frames;
}

} // namespace velkor
