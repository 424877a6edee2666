#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkor
{

// One way to start a program as a process of its own: in a process group of
// its own, so that a signal reaches it and whatever it starts, and waited for
// without a race (a pidfd where the kernel has one, else short waits).

// Why a program could not be started.
class CSpawnError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct tagSpawnOptions
{
    std::vector<std::string> vArgv;        // [0] is the program's path
    std::vector<std::string> vEnvironment; // over the current one: "NAME=VALUE" sets, "NAME" unsets
    std::string strDirectory;              // where it starts; empty: here
    // Descriptors it gets as standard input, output and error; -1: /dev/null.
    int nInput = -1, nOutput = -1, nError = -1;
    // The program, and whatever it starts, ends with this process, however
    // this one ends, through `strLauncher`: a program that takes `--launch
    // PARENT PROGRAM ARG...` and runs guardDyingWithParent. The guard reports
    // the program's end and keeps watching its group until this process ends
    // the group: no moment is left in which the group outlives both.
    std::string strLauncher;
};

class CChildProcess
{
public:
    // Starts the program, in a process group of its own unless `ownGroup`
    // is false; throws CSpawnError.
    explicit CChildProcess(const tagSpawnOptions& options, bool ownGroup = true);
    // A process still running is killed, with its group, and reaped.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    pid_t pid() const { return m_nPid; }
    // Its pidfd, -1 where the kernel gives none.
    int pidfd() const { return m_nPidfd; }
    // The signal to the process and every process in its group.
    void signalGroup(int sig);
    // Waits up to `timeoutMs` (-1: as long as it takes) for it to end: its
    // wait status (with a launcher, its program's), or empty while it runs.
    // Once it has ended, whatever it started and left behind in its group is
    // killed first, while its pid still names the group (the guard with it);
    // then `ended` runs, while the group's last process can still be read
    // (/proc); then it is reaped.
    std::optional<int> wait(int timeoutMs, const std::function<void()>& ended = nullptr);
    bool ended() const { return m_bEnded; }
    // Ended with no status to be had: another process reaped it (its
    // starter ignored SIGCHLD, say) before its guard could report.
    bool lost() const { return m_bLost; }
    // Once it has ended: its peak resident memory, in kilobytes (the
    // guard's, with a launcher).
    long peakResidentKb() const { return m_nPeakKb; }

private:
    // Takes what the guard has written: its program's wait status once the
    // whole line is there.
    std::optional<int> reportedStatus();
    void finish(std::optional<int> status, const std::function<void()>& ended);

    pid_t m_nPid = -1;
    int m_nPidfd = -1;
    int m_nReport = -1; // the reading end of the guard's report
    std::string m_strReport;
    bool m_bOwnGroup;
    bool m_bEnded = false;
    bool m_bLost = false;
    int m_nStatus = 0;
    long m_nPeakKb = 0;
};

// Runs a program to its end: its exit status, or -1 when it could not be
// started or was ended by a signal.
int runToEnd(const tagSpawnOptions& options);

// The launcher's side of tagSpawnOptions::strLauncher, with `--launch
// PARENT PROGRAM ARG...` as its arguments from argv[1]: starts PROGRAM in its
// own process group and waits for it; then writes its wait status on the
// descriptor kReportDescriptor and waits in turn, for PARENT to end the
// group. Told to end (SIGUSR1: PARENT asks it, or the kernel tells it that
// PARENT ended, whenever that is), it kills PROGRAM and reaps it, so that no
// zombie is left to whoever would adopt it, and then the whole group ends,
// all PROGRAM started and the guard included. SIGINT and SIGHUP sent to the
// group are PROGRAM's, not the guard's. Returns only when it cannot start
// PROGRAM (127).
int guardDyingWithParent(int argc, char** argv);
inline constexpr int kReportDescriptor = 3;
// How long a guard asked to end its program is given to report it reaped.
inline constexpr int kGuardEndMs = 2000;

// The whole text of a file a program wrote (its output, its log); empty when
// it cannot be read.
std::string readWhole(const std::string& path);

// This process's environment with `overrides` applied: NAME=VALUE sets, a
// bare NAME unsets.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);
// The strings as exec and posix_spawn take them, ending in a null.
std::vector<char*> argumentPointers(std::vector<std::string>& strings);

} // namespace velkor
