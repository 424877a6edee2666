#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A real process with its standard output on a pipe, read line by line, and
// its standard error in a file.
class ChildProcess
{
public:
    // `environmentOverrides`: "NAME=VALUE" sets, "NAME" unsets.
    ChildProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
                 const std::vector<std::string>& environmentOverrides = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False at the end of output or when no whole line came within the time.
    bool readLine(std::string& line, int timeoutMs);
    // Reads until a line equal to `wanted` arrives; every line read is kept.
    bool readUntil(const std::string& wanted, int timeoutMs);
    void readToEnd(int timeoutMs);
    void signal(int sig);
    pid_t pid() const { return m_nPid; }
    // Waits for the process and returns its wait status.
    int wait();
    // After wait: the process's peak resident memory in megabytes.
    double peakResidentMegabytes() const { return m_fPeakMegabytes; }
    std::string standardError() const;

    std::vector<std::string> lines;

private:
    pid_t m_nPid = -1;
    int m_nOutput = -1;
    std::string m_strPending;
    std::string m_strErrorFile;
    bool m_bEnded = false;
    double m_fPeakMegabytes = 0;
};
