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
    // PARENT PROGRAM ARG...` and runs guardDyingWithParent.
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
    // The signal to the process and every process in its group.
    void signalGroup(int sig);
    // Waits up to `timeoutMs` (-1: as long as it takes) for it to end: its
    // wait status, or empty while it runs. Once it has ended, `ended` runs
    // while the process can still be read (/proc), then whatever it started
    // and left behind in its group is killed, while its pid still names the
    // group, and it is reaped.
    std::optional<int> wait(int timeoutMs, const std::function<void()>& ended = nullptr);
    bool ended() const { return m_bEnded; }

private:
    pid_t m_nPid = -1;
    int m_nPidfd = -1;
    bool m_bOwnGroup;
    bool m_bEnded = false;
    int m_nStatus = 0;
};

// The launcher's side of tagSpawnOptions::strLauncher, with `--launch
// PARENT PROGRAM ARG...` as its arguments from argv[1]: starts PROGRAM in its
// own process group, waits for it and returns its status (128 + the signal
// that ended it) to exit with. When PARENT ends first, the kernel tells this
// guard, which kills the whole group, PROGRAM and all it started, itself
// included. SIGINT and SIGHUP sent to the group are PROGRAM's, not the guard's.
int guardDyingWithParent(int argc, char** argv);

// This process's environment with `overrides` applied: NAME=VALUE sets, a
// bare NAME unsets.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);
// The strings as exec and posix_spawn take them, ending in a null.
std::vector<char*> argumentPointers(std::vector<std::string>& strings);

} // namespace velkor
