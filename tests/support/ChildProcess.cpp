#include "ChildProcess.h"

#include "process/ChildProcess.h"
#include "process/Descriptor.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{
// The overrides, and what the suite adds to them.
std::vector<std::string> testEnvironment(std::vector<std::string> overrides)
{
    // "LD_PRELOAD+=SHIM" puts a shim before what the suite itself runs with
    // preloaded (the sanitizer run keeps velkor's driver loaded so).
    const char* preloaded = getenv("LD_PRELOAD");
    const std::string added = "LD_PRELOAD+=";
    for (std::string& o : overrides)
        if (o.rfind(added, 0) == 0)
            o = "LD_PRELOAD=" + o.substr(added.size()) + (preloaded && *preloaded ? ":" + std::string(preloaded) : "");
    // Under the sanitizers, a run at the no-op driver leaves Mesa's own leaks
    // out of the report (scripts/test --sanitize names them).
    const std::vector<std::string> merged = velkor::environmentWith(overrides);
    const char* noopLeaks = getenv("VELKOR_NOOP_LSAN_OPTIONS");
    if (noopLeaks && std::find(merged.begin(), merged.end(), "GALLIUM_NOOP=1") != merged.end())
        overrides.push_back(std::string("LSAN_OPTIONS=") + noopLeaks);
    return overrides;
}

std::string readWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
                           const std::vector<std::string>& environmentOverrides, int outputCapacity)
    : m_strErrorFile(workingDirectory + "/stderr.txt")
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    m_nOutput = pipeEnds[0];
    velkor::CDescriptor writing(pipeEnds[1]);
    if (outputCapacity)
        fcntl(m_nOutput, F_SETPIPE_SZ, outputCapacity);
    velkor::CDescriptor error(open(m_strErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    velkor::tagSpawnOptions options;
    options.vArgv = argv;
    options.vEnvironment = testEnvironment(environmentOverrides);
    options.strDirectory = workingDirectory;
    options.nOutput = writing.get();
    options.nError = error.get();
    // In the test's group: the tests signal the process itself, as a
    // terminal's Ctrl-C would reach it.
    m_pProcess = std::make_unique<velkor::CChildProcess>(options, false);
}

ChildProcess::~ChildProcess()
{
    close(m_nOutput);
}

bool ChildProcess::readLine(std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const size_t newline = m_strPending.find('\n');
        if (newline != std::string::npos)
        {
            line = m_strPending.substr(0, newline);
            m_strPending.erase(0, newline + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor = {m_nOutput, POLLIN, 0};
        if (poll(&descriptor, 1, int(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(m_nOutput, buffer, sizeof buffer);
        if (count <= 0)
        {
            if (m_strPending.empty())
                return false;
            line.swap(m_strPending);
            m_strPending.clear();
            return true;
        }
        m_strPending.append(buffer, size_t(count));
    }
}

bool ChildProcess::readUntil(const std::string& wanted, int timeoutMs)
{
    std::string line;
    while (readLine(line, timeoutMs))
    {
        lines.push_back(line);
        if (line == wanted)
            return true;
    }
    return false;
}

void ChildProcess::readToEnd(int timeoutMs)
{
    std::string line;
    while (readLine(line, timeoutMs))
        lines.push_back(line);
}

void ChildProcess::signal(int sig)
{
    kill(pid(), sig);
}

bool ChildProcess::outputFull() const
{
    int waiting = 0;
    ioctl(m_nOutput, FIONREAD, &waiting);
    // No line of velkor's is longer than this; a full pipe holds a whole one less.
    const int longestLine = 256;
    return waiting > fcntl(m_nOutput, F_GETPIPE_SZ) - longestLine;
}

// Whether `sig` is in any of the process's signal masks `fields` names
// ("SigPnd:"), as /proc gives them in hexadecimal.
bool ChildProcess::inSignalMasks(std::initializer_list<const char*> fields, int sig) const
{
    std::istringstream status(readWhole("/proc/" + std::to_string(pid()) + "/status"));
    for (std::string line; std::getline(status, line);)
        for (const char* field : fields)
            if (line.rfind(field, 0) == 0 && (std::stoull(line.substr(strlen(field)), nullptr, 16) & (1ull << (sig - 1))))
                return true;
    return false;
}

bool ChildProcess::signalPending(int sig) const
{
    return inSignalMasks({"SigPnd:", "ShdPnd:"}, sig);
}

bool ChildProcess::catches(int sig) const
{
    return inSignalMasks({"SigCgt:"}, sig);
}

// The CPU time is counted in clock ticks; a process that draws or computes
// gains some within a second even on a loaded machine.
bool ChildProcess::waitUntilWaiting(int timeoutMs) const
{
    const int kLookMs = 100, kStillLooks = 10;
    auto cpuTicks = [&] {
        const std::string stat = readWhole("/proc/" + std::to_string(pid()) + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        // After the name: state is field 3; utime and stime are 14 and 15.
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index == 14)
                user = std::stoull(field);
            else if (index == 15)
                system = std::stoull(field);
        return user + system;
    };
    unsigned long long last = cpuTicks();
    int still = 0;
    for (int waited = 0; waited < timeoutMs && still < kStillLooks; waited += kLookMs)
    {
        usleep(kLookMs * 1000);
        const unsigned long long now = cpuTicks();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return still >= kStillLooks;
}

int ChildProcess::wait()
{
    return *m_pProcess->wait(-1);
}

std::string ChildProcess::standardError() const
{
    std::ifstream file(m_strErrorFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

velkor::tagServerStart serversEndWithTheTest()
{
    static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return {self, nullptr};
}

std::vector<std::string> processesWith(const std::string& variable)
{
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    for (dirent* entry; proc && (entry = readdir(proc));)
    {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid()))
            continue;
        const std::string environment = readWhole("/proc/" + pid + "/environ");
        std::string state = readWhole("/proc/" + pid + "/stat");
        const size_t close = state.rfind(')');
        // A zombie has ended; only its parent has not yet asked how.
        if (close == std::string::npos || state.compare(close + 2, 1, "Z") == 0)
            continue;
        for (size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1)
        {
            if (environment.compare(at, variable.size() + 1, variable + '\0') == 0)
            {
                std::string name = readWhole("/proc/" + pid + "/comm");
                found.push_back(pid + " (" + name.substr(0, name.find('\n')) + ")");
                break;
            }
            if (environment.find('\0', at) == std::string::npos)
                break;
        }
    }
    if (proc)
        closedir(proc);
    return found;
}
