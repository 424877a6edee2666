#pragma once

#include <string>
#include <sys/types.h>

// An X server of the test process's own, so that tests run side by side
// never meet in one server: Xvfb, which picks a free display itself and
// names it on a pipe once it accepts clients. It ends with the object, or
// with the test process however that ends.
class CPrivateDisplay
{
public:
    CPrivateDisplay();
    ~CPrivateDisplay();
    CPrivateDisplay(const CPrivateDisplay&) = delete;
    CPrivateDisplay& operator=(const CPrivateDisplay&) = delete;

    // ":N", or empty when no server could be started.
    const std::string& name() const { return m_strName; }
    pid_t pid() const { return m_nPid; }

private:
    void start();

    pid_t m_nPid = -1;
    std::string m_strName;
};
