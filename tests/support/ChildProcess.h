#pragma once

#include "process/Servers.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A real process with its standard output on a pipe, read line by line, and
// its standard error in a file; killed and reaped with the object.
class ChildProcess
{
public:
    // `environmentOverrides`: "NAME=VALUE" sets, "NAME" unsets. With
    // `outputCapacity`, the pipe of its standard output holds only that many
    // bytes (a page at least).
    ChildProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
                 const std::vector<std::string>& environmentOverrides = {}, int outputCapacity = 0);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False at the end of output or when no whole line came within the time.
    bool readLine(std::string& line, int timeoutMs);
    // Reads until a line equal to `wanted` arrives; every line read is kept.
    bool readUntil(const std::string& wanted, int timeoutMs);
    void readToEnd(int timeoutMs);
    void signal(int sig);
    // Whether the pipe of its standard output is full, so that the process
    // is held at its next write until the test reads.
    bool outputFull() const;
    // Whether a signal sent to the process is still waiting to be taken.
    bool signalPending(int sig) const;
    // Whether the process has its own handler for `sig` (it set it up).
    bool catches(int sig) const;
    // Waits, up to `timeoutMs`, until the process has used no CPU for a
    // second: it waits on something. False if it never did.
    bool waitUntilWaiting(int timeoutMs) const;
    pid_t pid() const { return m_pProcess->pid(); }
    // Waits for the process and returns its wait status.
    int wait();
    // After wait: the process's peak resident memory in megabytes.
    double peakResidentMegabytes() const { return double(m_pProcess->peakResidentKb()) / 1024.0; }
    std::string standardError() const;

    std::vector<std::string> lines;

private:
    bool inSignalMasks(std::initializer_list<const char*> fields, int sig) const;

    int m_nOutput = -1;
    std::string m_strPending;
    std::string m_strErrorFile;
    std::unique_ptr<velkor::CChildProcess> m_pProcess;
};

// How the tests start a server: through this test program as its guard, so
// that a test killed by its time-out takes its servers with it.
velkor::tagServerStart serversEndWithTheTest();

// The processes still running whose environment holds `variable`
// ("NAME=VALUE") exactly, as "pid (name)": what a test's children left
// behind, when the test gave them a variable of its own.
std::vector<std::string> processesWith(const std::string& variable);
