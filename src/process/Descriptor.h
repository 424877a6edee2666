#pragma once

#include <unistd.h>

namespace velkor
{

// A file descriptor, closed however the scope that holds it ends.
class CDescriptor
{
public:
    explicit CDescriptor(int descriptor = -1) : m_nDescriptor(descriptor) {}
    ~CDescriptor() { reset(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int get() const { return m_nDescriptor; }
    // Closes what it holds and holds `descriptor` instead.
    void reset(int descriptor = -1)
    {
        if (m_nDescriptor >= 0)
            close(m_nDescriptor);
        m_nDescriptor = descriptor;
    }

private:
    int m_nDescriptor;
};

} // namespace velkor
