/*
 * Forks a child that becomes weston, then waits for its socket to appear in a fresh runtime
 * folder. If the folder or the fork fails, weston ends early or the time runs out, m_bReady stays
 * false and the constructor still returns normally, so callers check ready() first. environment()
 * and use() send clients to that folder and socket name. The destructor ends weston before it
 * removes the folder, which also holds the log.
 */
#include "PrivateCompositor.h"
#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
const char kSocket[] = "velkor-test";
// A bound on the wait for a compositor that neither listens nor ends.
const int kStartLimitMs = 60000;

bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}
}

CPrivateCompositor::CPrivateCompositor(const char* shell)
{
    char folder[] = "/tmp/velkor-wayland.XXXXXX";
    if (!mkdtemp(folder))
        return;
    m_strFolder = folder;
    const std::string runtime = "XDG_RUNTIME_DIR=" + m_strFolder, log = m_strFolder + "/weston.log";
    m_nPid = forkServer();
    if (m_nPid == 0)
    {
        // In a session of its own, weston does not get the terminal's signals, such as Ctrl-C.
        setsid();
        // putenv keeps this pointer instead of copying the text, so the string must live until
        // execlp.
        putenv(const_cast<char*>(runtime.c_str()));
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        const int null = open("/dev/null", O_RDONLY), output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        const std::string shellOption = std::string("--shell=") + shell, socket = std::string("--socket=") + kSocket;
        execlp("weston", "weston", "--backend=headless-backend.so", shellOption.c_str(), socket.c_str(),
               "--width=1920", "--height=1080", "--idle-time=0", static_cast<char*>(nullptr));
        // Reached only when execlp fails; _exit skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    // It listens once its socket exists; a compositor that ended will not.
    const std::string socketPath = m_strFolder + "/" + kSocket;
    // Looks every 10 ms, so at most 6000 times.
    for (int waited = 0; m_nPid > 0 && waited < kStartLimitMs && !m_bReady; waited += 10)
    {
        m_bReady = exists(socketPath);
        if (!m_bReady && waitpid(m_nPid, nullptr, WNOHANG) == m_nPid)
        {
            // waitpid has reaped the child, so its number may go to another process and must not
            // be signalled later.
            m_nPid = -1;
            break;
        }
        if (!m_bReady)
            poll(nullptr, 0, 10);
    }
}

CPrivateCompositor::~CPrivateCompositor()
{
    stop(SIGTERM);
    if (!m_strFolder.empty())
    {
        // The overload with an error code reports failure without throwing, which would end the
        // program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }
}

std::vector<std::string> CPrivateCompositor::environment() const
{
    return {"XDG_RUNTIME_DIR=" + m_strFolder, std::string("WAYLAND_DISPLAY=") + kSocket, "DISPLAY"};
}

void CPrivateCompositor::use() const
{
    setenv("XDG_RUNTIME_DIR", m_strFolder.c_str(), 1);
    setenv("WAYLAND_DISPLAY", kSocket, 1);
}

std::string CPrivateCompositor::log() const
{
    std::ifstream file(m_strFolder + "/weston.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void CPrivateCompositor::stop(int sig)
{
    endServer(m_nPid, sig);
}
