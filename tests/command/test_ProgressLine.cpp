// The progress line as a CI log and as a terminal see it.
#include "command/ProgressLine.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace velkor;

namespace
{
std::string count(double value)
{
    return std::to_string(int(value)) + " things";
}

// Standard error on a pseudo-terminal while it lives: what was written to
// it, once done.
class CTerminalError
{
public:
    CTerminalError()
    {
        fflush(stderr);
        m_nSaved = dup(STDERR_FILENO);
        EXPECT_EQ(openpty(&m_nMaster, &m_nSlave, nullptr, nullptr, nullptr), 0);
        dup2(m_nSlave, STDERR_FILENO);
    }
    std::string done()
    {
        fflush(stderr);
        dup2(m_nSaved, STDERR_FILENO);
        close(m_nSaved);
        close(m_nSlave);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(m_nMaster, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(got));
        close(m_nMaster);
        return text;
    }

private:
    int m_nSaved = -1, m_nMaster = -1, m_nSlave = -1;
};
}

// Away from a terminal: one plain line at each quarter passed, however the
// work is cut, and none at its start or end.
TEST(ProgressLine, PlainLinesAtEachQuarterPassed)
{
    testing::internal::CaptureStderr();
    {
        CProgressLine line("tool: reading", 200, count);
        for (double done : {0.0, 10.0, 49.0, 60.0, 80.0, 99.0, 170.0, 190.0, 200.0})
            line.update(done);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tool: reading: 30 % of 200 things\n"
                                                      "tool: reading: 85 % of 200 things\n");
}

// On a terminal: nothing for work done within a quarter second, then one
// line rewritten in place, erased at the end.
TEST(ProgressLine, OneLineInPlaceOnATerminal)
{
    CTerminalError terminal;
    {
        CProgressLine line("tool: reading", 200, count);
        line.update(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        line.update(100);
    }
    {
        CProgressLine quick("tool: quick", 200, count);
        quick.update(200);
    }
    EXPECT_EQ(terminal.done(), "\rtool: reading: 50 % of 200 things\r\033[K");
}
