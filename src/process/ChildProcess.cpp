#include "process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

// The process's environment, handed to each child.
extern char** environ;

namespace velkor
{

namespace
{
// posix_spawn's file actions and attributes, released however the start ends.
class CSpawnSetup
{
public:
    CSpawnSetup()
    {
        posix_spawn_file_actions_init(&m_stActions);
        posix_spawnattr_init(&m_stAttributes);
    }
    ~CSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_stActions);
        posix_spawnattr_destroy(&m_stAttributes);
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    posix_spawn_file_actions_t m_stActions;
    posix_spawnattr_t m_stAttributes;
};

void give(posix_spawn_file_actions_t& actions, int descriptor, int target)
{
    if (descriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, descriptor, target);
    else
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target ? O_WRONLY : O_RDONLY, 0);
}

// The guard's report: its program's wait status, in decimal, on a line.
class CReportPipe
{
public:
    CReportPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw CSpawnError(std::string("cannot start a guard: ") + strerror(errno));
        m_nReading = ends[0];
        // Out of the way of the descriptors the child is given.
        m_nWriting = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        close(ends[1]);
        fcntl(m_nReading, F_SETFL, O_NONBLOCK);
    }
    ~CReportPipe()
    {
        closeWriting();
        if (m_nReading >= 0)
            close(m_nReading);
    }
    CReportPipe(const CReportPipe&) = delete;
    CReportPipe& operator=(const CReportPipe&) = delete;

    void closeWriting()
    {
        if (m_nWriting >= 0)
            close(m_nWriting);
        m_nWriting = -1;
    }
    int release()
    {
        const int reading = m_nReading;
        m_nReading = -1;
        return reading;
    }
    int m_nReading = -1, m_nWriting = -1;
};
}

CChildProcess::CChildProcess(const tagSpawnOptions& options, bool ownGroup) : m_bOwnGroup(ownGroup)
{
    std::vector<std::string> args = options.vArgv;
    std::unique_ptr<CReportPipe> report;
    if (!options.strLauncher.empty())
    {
        args.insert(args.begin(), {options.strLauncher, "--launch", std::to_string(getpid())});
        report = std::make_unique<CReportPipe>();
    }
    std::vector<std::string> environment = environmentWith(options.vEnvironment);
    std::vector<char*> argv = argumentPointers(args);
    std::vector<char*> envp = argumentPointers(environment);

    CSpawnSetup setup;
    give(setup.m_stActions, options.nInput, STDIN_FILENO);
    give(setup.m_stActions, options.nOutput, STDOUT_FILENO);
    give(setup.m_stActions, options.nError, STDERR_FILENO);
    if (report)
        posix_spawn_file_actions_adddup2(&setup.m_stActions, report->m_nWriting, kReportDescriptor);
    if (!options.strDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.m_stActions, options.strDirectory.c_str());
    // Its own group, with the signals this process catches or ignores back
    // at their defaults and none blocked.
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setflags(&setup.m_stAttributes, (ownGroup ? POSIX_SPAWN_SETPGROUP : 0) | POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&setup.m_stAttributes, 0);
    posix_spawnattr_setsigdefault(&setup.m_stAttributes, &defaults);
    posix_spawnattr_setsigmask(&setup.m_stAttributes, &none);
    const int error = posix_spawn(&m_nPid, argv[0], &setup.m_stActions, &setup.m_stAttributes, argv.data(), envp.data());
    if (error)
    {
        m_nPid = -1;
        throw CSpawnError("cannot start " + args[0] + ": " + strerror(error));
    }
    m_nPidfd = int(syscall(SYS_pidfd_open, m_nPid, 0));
    if (report)
    {
        report->closeWriting();
        m_nReport = report->release();
    }
}

CChildProcess::~CChildProcess()
{
    // A guard is asked to end its program and reap it, so that the program
    // is never left a zombie for whoever adopts it; a guard that does not
    // answer in time has its whole group killed, as a process without one.
    if (m_nPid > 0 && !m_bEnded && m_nReport >= 0)
    {
        kill(m_nPid, SIGUSR1);
        wait(kGuardEndMs);
    }
    if (m_nPid > 0 && !m_bEnded)
    {
        signalGroup(SIGKILL);
        wait(-1);
    }
    if (m_nPidfd >= 0)
        close(m_nPidfd);
    if (m_nReport >= 0)
        close(m_nReport);
}

void CChildProcess::signalGroup(int sig)
{
    // Never -1: that would be every process this one may signal.
    if (m_nPid > 0 && !m_bEnded)
        kill(m_bOwnGroup ? -m_nPid : m_nPid, sig);
}

std::optional<int> CChildProcess::reportedStatus()
{
    if (m_nReport < 0 && m_strReport.empty())
        return std::nullopt;
    char text[64];
    ssize_t got = 0;
    while ((got = read(m_nReport, text, sizeof text)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            m_strReport.append(text, size_t(got));
    if (got == 0)
    {
        // The guard is gone: what it wrote is all there will be.
        close(m_nReport);
        m_nReport = -1;
    }
    if (m_strReport.find('\n') == std::string::npos)
        return std::nullopt;
    return atoi(m_strReport.c_str());
}

std::optional<int> CChildProcess::wait(int timeoutMs, const std::function<void()>& ended)
{
    if (m_bEnded)
        return m_nStatus;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        siginfo_t info = {};
        const int asked = waitid(P_PID, id_t(m_nPid), &info, WEXITED | WNOHANG | WNOWAIT);
        const bool gone = (asked == 0 && info.si_pid == m_nPid) || (asked < 0 && errno == ECHILD);
        // Read after the question: a guard that reported and then ended has its report read.
        const std::optional<int> reported = reportedStatus();
        if (reported || gone)
        {
            finish(reported, ended);
            return m_nStatus;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (timeoutMs >= 0 && left.count() <= 0)
            return std::nullopt;
        // Where the kernel gives no pidfd, short naps: a poll of it would
        // never see the end.
        const int waitMs = timeoutMs < 0 ? -1 : int(left.count());
        const int nap = waitMs < 0 ? 50 : std::min(waitMs, 50);
        pollfd events[2] = {{m_nReport, POLLIN, 0}, {m_nPidfd, POLLIN, 0}};
        poll(events, 2, m_nPidfd >= 0 ? waitMs : nap);
    }
}

// The group first, so that nothing it holds outlives the program however
// this process ends from here on; the guard's report, where there is one,
// is the program's status.
void CChildProcess::finish(std::optional<int> reported, const std::function<void()>& ended)
{
    if (m_bOwnGroup)
        kill(-m_nPid, SIGKILL);
    if (ended)
        ended();
    int status = 0;
    pid_t reaped = 0;
    rusage usage = {};
    while ((reaped = wait4(m_nPid, &status, 0, &usage)) < 0 && errno == EINTR)
    {
    }
    m_nPeakKb = usage.ru_maxrss;
    m_bEnded = true;
    m_bLost = reaped < 0 && !reported;
    m_nStatus = reported ? *reported : status;
}

int runToEnd(const tagSpawnOptions& options)
{
    try
    {
        CChildProcess process(options);
        const int status = *process.wait(-1);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    catch (const CSpawnError&)
    {
        return -1;
    }
}

namespace
{
// The guard's program, as a pidfd: a signal through it can never reach
// another process that took its pid.
volatile sig_atomic_t g_nProgramPidfd = -1;

// The guard told to end (its starter ended, or asks it to): its program is
// killed and reaped by the guard, which then reports and is ended with its
// group; without a program to kill, the group ends at once.
void endProgram(int)
{
    const int pidfd = g_nProgramPidfd;
    if (pidfd < 0 || syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) != 0)
        kill(0, SIGKILL);
}
}

int guardDyingWithParent(int argc, char** argv)
{
    if (argc < 4 || strcmp(argv[1], "--launch") != 0)
        return 127;
    const pid_t parent = pid_t(atoll(argv[2]));
    struct sigaction endGroup = {};
    endGroup.sa_handler = endProgram;
    sigaction(SIGUSR1, &endGroup, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGUSR1) != 0 || getppid() != parent)
        kill(0, SIGKILL);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // The report is the guard's, not the program's.
    fcntl(kReportDescriptor, F_SETFD, FD_CLOEXEC);
    tagSpawnOptions options;
    options.vArgv.assign(argv + 3, argv + argc);
    options.nInput = STDIN_FILENO;
    options.nOutput = STDOUT_FILENO;
    options.nError = STDERR_FILENO;
    int status = 0;
    // Held until the program can be named: told to end before, the guard
    // would end the group at once and leave its program to be adopted.
    sigset_t told, before;
    sigemptyset(&told);
    sigaddset(&told, SIGUSR1);
    sigprocmask(SIG_BLOCK, &told, &before);
    try
    {
        CChildProcess program(options, false);
        g_nProgramPidfd = program.pidfd();
        sigprocmask(SIG_SETMASK, &before, nullptr);
        status = *program.wait(-1);
    }
    catch (const CSpawnError& error)
    {
        fprintf(stderr, "%s\n", error.what());
        return 127;
    }
    // The parent ends the group once it has the status. Until then the
    // guard stays, so that the group still ends with the parent; a report
    // nobody can take ends the group now.
    const std::string report = std::to_string(status) + "\n";
    if (write(kReportDescriptor, report.data(), report.size()) != ssize_t(report.size()))
        kill(0, SIGKILL);
    for (;;)
        pause();
}

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> merged;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string variable(*entry);
        bool overridden = false;
        for (const std::string& o : overrides)
            overridden = overridden || nameOf(o) == nameOf(variable);
        if (!overridden)
            merged.push_back(variable);
    }
    for (const std::string& o : overrides)
        if (o.find('=') != std::string::npos)
            merged.push_back(o);
    return merged;
}

std::vector<char*> argumentPointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

std::string readWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace velkor
