#pragma once

#include "report/reading/Frame.h"

#include <string>
#include <vector>

namespace velkor
{

// Every frame of a run, packed for the store so that any figure can be
// recomputed later: each value as a variable-length integer, starts and
// frame numbers as differences from the frame before. A log's frame of whole
// milliseconds takes about 8 bytes, a trace's about 16.
class CFramePacker
{
public:
    void add(const tagFrame& frame);
    U64 frames() const { return m_nFrames; }
    const std::string& bytes() const { return m_strBytes; }

private:
    std::string m_strBytes = std::string(1, char(kVersion));
    U64 m_nFrames = 0;
    U64 m_nLastNumber = 0;
    U64 m_nLastStart = 0; // a run's starts stay far below 2^64 microseconds

public:
    static constexpr unsigned char kVersion = 1;
};

// The frames again; throws std::runtime_error for bytes that are not packed frames.
std::vector<tagFrame> unpackFrames(const std::string& bytes);

} // namespace velkor
