/*
 * Starts a virtual X server, a Wayland compositor or a PostgreSQL server for the caller's own use
 * and takes it down again. Each constructor fills a tagSpawnOptions, hands it to CChildProcess and
 * polls in awaitReady with a test of its own: a display number on a pipe, a socket file, or
 * pg_isready. A failed spawn is caught and kept as text, so callers look at name(), ready() or
 * failure() before they use a server. The compositor and the database keep their files in one
 * temporary folder, which is removed only after their process has been waited for.
 */
#include "process/Servers.h"

#include "process/Descriptor.h"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkor
{

namespace
{
const int kStepMs = 10;
const int kAttempts = 3;

using Clock = std::chrono::steady_clock;

bool stopRequested(const tagServerStart& start)
{
    return start.fnStopRequested && start.fnStopRequested();
}

// Waits in short steps until `ready`, the process's end, a stop or the
// deadline, whichever comes first; whether it was ready.
bool awaitReady(CChildProcess& process, const tagServerStart& start, const std::function<bool()>& ready)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kServerStartSeconds);
    // `ready` is asked first, so it runs at least once whatever state the process is in; the wait
    // of kStepMs then paces the loop. A false result does not say why: a caller has to look at
    // ended() or ask for the stop again. A process found ended here is already reaped.
    while (!ready())
    {
        if (process.wait(kStepMs) || stopRequested(start) || Clock::now() >= deadline)
            return false;
    }
    return true;
}

std::string folderFor(const char* kind)
{
    // mkdtemp replaces the X's within the string itself and makes the folder with access for its
    // owner only. An empty result means that no folder was made.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("velkor-") + kind + ".XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : "";
}

// The newest server Debian installed: /usr/lib/postgresql/VERSION/bin.
std::string postgresBin()
{
    glob_t found = {};
    std::string bin;
    if (glob("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &found) == 0 && found.gl_pathc)
        bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
    globfree(&found);
    return bin;
}

// A file to write a program's output into, for the message that says it failed.
int logFile(const std::string& path)
{
    // If this fails, the -1 goes on into tagSpawnOptions, where it means /dev/null: the program
    // still runs, but leaves no log.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}
}

EServer serverOfPlatform(const char* platform)
{
    // A null platform counts as the empty string, which the table maps to the X server.
    const std::string name = platform ? platform : "";
    for (const tagPlatformServer& entry : g_stPlatformServers)
        if (name == entry.strPlatform)
            return entry.eServer;
    return EServer::None;
}

std::vector<std::string> xServerCommand()
{
    // `-displayfd 1` makes the server choose a free display and write its number and a newline on
    // standard output, which attempt() reads through a pipe. `-noreset` keeps it from resetting
    // when its last client leaves.
    return {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1920x1080x24"};
}

std::vector<std::string> compositorCommand()
{
    return {"/usr/bin/weston", "--backend=headless-backend.so", std::string("--socket=") + g_strCompositorSocket,
            "--width=1920", "--height=1080", "--idle-time=0"};
}

CPrivateXServer::CPrivateXServer(const tagServerStart& start)
{
    // A true result from attempt() means the loop may go on: either m_strName is now set, which
    // ends it, or the server ended early and another try is worthwhile. False means that another
    // try would not help, or that a stop was asked for.
    for (int tried = 1; tried <= kAttempts && m_strName.empty() && !stopRequested(start); ++tried)
        if (!attempt(start))
            break;
}

bool CPrivateXServer::attempt(const tagServerStart& start)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        m_strFailure = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    CDescriptor reading(ends[0]), writing(ends[1]);
    try
    {
        tagSpawnOptions options;
        options.vArgv = xServerCommand();
        options.nOutput = writing.get();
        options.strLauncher = start.strLauncher;
        m_pProcess = std::make_unique<CChildProcess>(options);
    }
    catch (const CSpawnError& error)
    {
        m_strFailure = error.what();
        return false;
    }
    // The server has its own copy of the writing end by now. While this process kept one open too,
    // the pipe could not report end of file when the server ends.
    writing.reset();
    std::string number;
    bool named = false, ended = false;
    // Reads one byte at a time, and only when poll says that something is there, so it never
    // blocks awaitReady. What it has read stays in `number` between calls: '9', '9' and a newline,
    // even if they come in separate rounds, give "99" and so the name ":99". An interrupted read
    // is simply repeated.
    const auto answered = [&] {
        pollfd answer = {reading.get(), POLLIN, 0};
        for (char c = 0; !named && !ended && poll(&answer, 1, 0) > 0;)
        {
            const ssize_t got = read(reading.get(), &c, 1);
            ended = got == 0 || (got < 0 && errno != EINTR);
            named = got == 1 && c == '\n';
            if (got == 1 && !named)
                number += c;
        }
        return named || ended;
    };
    // A server that ended took its side of the pipe with it: what it wrote is all there is.
    if (!awaitReady(*m_pProcess, start, answered) && m_pProcess->ended())
        answered();
    if (named && !number.empty())
    {
        m_strName = ":" + number;
        m_strFailure.clear();
        return true;
    }
    // Kills the server if it still runs, so that a failed attempt leaves none behind before the
    // next one starts; pid() gives -1 from here on.
    m_pProcess.reset();
    if (stopRequested(start))
    {
        m_strFailure.clear();
        return false;
    }
    m_strFailure = ended ? "Xvfb ended before it took clients"
                         : "Xvfb named no display within " + std::to_string(kServerStartSeconds) + " s";
    // A server that ended may have lost its display number to another: it is tried again.
    return ended;
}

CPrivateCompositor::CPrivateCompositor(const tagServerStart& start, const std::string& shell,
                                       const std::vector<std::string>& arguments)
    : m_strFolder(folderFor("wayland"))
{
    // Without a folder nothing is started: ready() stays false, and stop() and signal() do
    // nothing.
    if (m_strFolder.empty())
        return;
    CDescriptor log(logFile(m_strFolder + "/weston.log"));
    tagSpawnOptions options;
    options.vArgv = compositorCommand();
    options.vArgv.push_back("--shell=" + shell);
    options.vArgv.insert(options.vArgv.end(), arguments.begin(), arguments.end());
    // The bare names unset both variables, so the compositor does not see the display of the
    // session it is started from.
    options.vEnvironment = {"XDG_RUNTIME_DIR=" + m_strFolder, "WAYLAND_DISPLAY", "DISPLAY"};
    options.nOutput = options.nError = log.get();
    options.strLauncher = start.strLauncher;
    try
    {
        m_pProcess = std::make_unique<CChildProcess>(options);
    }
    catch (const CSpawnError& error)
    {
        // The reason goes where the compositor's own messages would have gone, so log() serves for
        // both kinds of failure.
        std::ofstream(m_strFolder + "/weston.log") << error.what() << "\n";
        return;
    }
    const std::string socket = m_strFolder + "/" + g_strCompositorSocket;
    // The flag records only how the start went; stop() does not clear it. After a timeout the
    // process is still held, and the destructor ends it.
    m_bReady = awaitReady(*m_pProcess, start, [&] {
        struct stat status;
        return stat(socket.c_str(), &status) == 0;
    });
}

CPrivateCompositor::~CPrivateCompositor()
{
    // The process has to be gone first, since its socket and log lie in the folder. The error_code
    // form of remove_all reports a failure without throwing, which suits a destructor.
    stop(SIGTERM);
    if (!m_strFolder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }
}

std::vector<std::string> CPrivateCompositor::environment() const
{
    return {"XDG_RUNTIME_DIR=" + m_strFolder, std::string("WAYLAND_DISPLAY=") + g_strCompositorSocket, "DISPLAY"};
}

std::string CPrivateCompositor::log() const
{
    return readWhole(m_strFolder + "/weston.log");
}

void CPrivateCompositor::stop(int sig)
{
    if (!m_pProcess)
        return;
    m_pProcess->signalGroup(sig);
    // A stopped compositor takes its signal only once it runs again.
    m_pProcess->signalGroup(SIGCONT);
    // This wait has no limit, so `sig` has to be one that ends the compositor. Dropping the
    // process afterwards makes a second stop(), such as the destructor's, return at once.
    m_pProcess->wait(-1);
    m_pProcess.reset();
}

void CPrivateCompositor::signal(int sig)
{
    if (m_pProcess)
        m_pProcess->signalGroup(sig);
}

CPostgresServer::CPostgresServer(const tagServerStart& start, const std::string& password)
    : m_strFolder(folderFor("pg")), m_strBin(postgresBin())
{
    if (m_strBin.empty())
    {
        m_strFailure = "no PostgreSQL server under /usr/lib/postgresql (Debian's package postgresql)";
        return;
    }
    if (m_strFolder.empty() || !initialise(password))
    {
        // initialise() leaves its own reason; if there is none, it was the folder that could not
        // be made.
        if (m_strFailure.empty())
            m_strFailure = "cannot make a folder for the server";
        return;
    }
    CDescriptor log(logFile(m_strFolder + "/server.log"));
    tagSpawnOptions options;
    // `-k` puts the socket into the private folder and the empty listen_addresses turns TCP off,
    // so servers side by side need no port numbers of their own. With fsync off, data is at risk
    // only if the whole machine goes down, and the folder is removed with this object anyway.
    options.vArgv = asServerUser({m_strBin + "/postgres", "-D", m_strFolder + "/data", "-k", m_strFolder, "-c",
                                  "listen_addresses=", "-c", "fsync=off", "-c", "max_connections=40"});
    options.nOutput = options.nError = log.get();
    options.strLauncher = start.strLauncher;
    try
    {
        m_pProcess = std::make_unique<CChildProcess>(options);
    }
    catch (const CSpawnError& error)
    {
        m_strFailure = error.what();
        return;
    }
    tagSpawnOptions ask;
    ask.vArgv = {m_strBin + "/pg_isready", "-q", "-h", m_strFolder};
    // pg_isready exits with 0 only once the server accepts connections; while it is still starting
    // up, the status is another one and the loop goes on.
    if (!awaitReady(*m_pProcess, start, [&] { return runToEnd(ask) == 0; }))
    {
        m_strFailure = "the server did not start; see " + m_strFolder + "/server.log";
        kill();
    }
}

// The folder is the server user's; initdb makes the data folder in it.
bool CPostgresServer::initialise(const std::string& password)
{
    // initdb and the server run as nobody in this case, and the folder from mkdtemp is open to its
    // owner alone, so it has to change hands before initdb can make the data folder.
    if (getuid() == 0)
    {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(m_strFolder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        {
            m_strFailure = "cannot give the server's folder to nobody";
            return false;
        }
    }
    std::vector<std::string> initdb = {m_strBin + "/initdb", "-D", m_strFolder + "/data", "-U", "velkor",
                                       "--no-sync", "-E", "UTF8", "-A", password.empty() ? "trust" : "scram-sha-256"};
    const std::string passwordFile = m_strFolder + "/password";
    if (!password.empty())
    {
        // The temporary stream is closed at the end of this statement, so the whole password is on
        // disk before initdb reads it. Passing a file keeps the password off the command line.
        std::ofstream(passwordFile) << password << "\n";
        initdb.push_back("--pwfile=" + passwordFile);
    }
    CDescriptor log(logFile(m_strFolder + "/initdb.log"));
    tagSpawnOptions options;
    options.vArgv = asServerUser(initdb);
    options.nOutput = options.nError = log.get();
    const int status = runToEnd(options);
    // Comes before the status is looked at, so the file goes after a failure too. Without a
    // password there is no such file, which remove() does not treat as an error.
    std::filesystem::remove(passwordFile);
    if (status != 0)
        m_strFailure = "initdb failed; see " + m_strFolder + "/initdb.log";
    return status == 0;
}

CPostgresServer::~CPostgresServer()
{
    // A server still running could write into the folder while it is being removed.
    kill();
    if (!m_strFolder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }
}

std::vector<std::string> CPostgresServer::asServerUser(std::vector<std::string> argv) const
{
    // The "--" ends runuser's own options: {"initdb", "-D", ...} becomes {"/usr/sbin/runuser",
    // "-u", "nobody", "--", "initdb", "-D", ...}, and -D reaches initdb.
    if (getuid() == 0)
        argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
    return argv;
}

std::string CPostgresServer::url(const std::string& database) const
{
    // The part between the slashes is empty, and `host` names a folder, which PostgreSQL clients
    // take as the place of a Unix socket. The user is the one initdb was given.
    return "postgresql:///" + database + "?host=" + m_strFolder + "&user=velkor";
}

bool CPostgresServer::createDatabase(const std::string& name) const
{
    tagSpawnOptions options;
    options.vArgv = {m_strBin + "/createdb", "-h", m_strFolder, "-U", "velkor", name};
    return runToEnd(options) == 0;
}

void CPostgresServer::kill()
{
    if (!m_pProcess)
        return;
    // SIGKILL also ends processes that signal() has stopped, so no SIGCONT is needed here as it is
    // in CPrivateCompositor::stop().
    m_pProcess->signalGroup(SIGKILL);
    m_pProcess->wait(-1);
    m_pProcess.reset();
}

void CPostgresServer::signal(int sig)
{
    if (m_pProcess)
        m_pProcess->signalGroup(sig);
}

} // namespace velkor
