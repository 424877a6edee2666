#pragma once

#include "process/ChildProcess.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkor
{

// The servers that runs and tests start for themselves where there is none,
// and the rules they are started by, written once: the experiment runner and
// the tests start them through these classes, the scripts by the same rules,
// which the build writes into formats.sh for them.

// The server a VELKOR_PLATFORM value needs: an X server (no value, or x11),
// a Wayland compositor (wayland), or none (off-screen, or a name velkor
// refuses anyway).
enum class EServer
{
    XServer,
    Compositor,
    None,
};
struct tagPlatformServer
{
    const char* strPlatform;
    EServer eServer;
};
// Every platform that needs a server; any other value needs none.
inline constexpr tagPlatformServer g_stPlatformServers[] = {
    {"", EServer::XServer},
    {"x11", EServer::XServer},
    {"wayland", EServer::Compositor},
};
EServer serverOfPlatform(const char* platform);

// Xvfb, on a display it picks itself and names on its standard output once
// it takes clients, so that no two servers started at once can pick one number.
std::vector<std::string> xServerCommand();
// weston on its headless backend, listening on g_strCompositorSocket in
// XDG_RUNTIME_DIR.
std::vector<std::string> compositorCommand();
inline constexpr char g_strCompositorSocket[] = "velkor-wayland";
// How long a server that neither takes clients nor ends is waited for.
inline constexpr int kServerStartSeconds = 60;

// How a server is started: through `strLauncher` (see tagSpawnOptions), so
// that it ends with this process however this one ends; while it starts,
// `fnStopRequested` is asked whether to give up.
struct tagServerStart
{
    std::string strLauncher;
    std::function<bool()> fnStopRequested;
};

// A private X server. Servers started at the same moment can take one
// display number, and the loser ends without naming one: it is tried again.
class CPrivateXServer
{
public:
    explicit CPrivateXServer(const tagServerStart& start);
    // ":N"; empty when none could be started.
    const std::string& name() const { return m_strName; }
    // Why none could be started; empty after a stop was asked for.
    const std::string& failure() const { return m_strFailure; }
    // The process started for it (with a launcher, the guard, whose group it shares).
    pid_t pid() const { return m_pProcess ? m_pProcess->pid() : -1; }

private:
    // One server asked for its display: false when it ended without naming one.
    bool attempt(const tagServerStart& start);

    std::unique_ptr<CChildProcess> m_pProcess;
    std::string m_strName;
    std::string m_strFailure;
};

// A private Wayland compositor, with a runtime folder (XDG_RUNTIME_DIR) made
// for it and removed with it: ready once its socket exists.
class CPrivateCompositor
{
public:
    // `shell`: weston's shell module ("desktop-shell.so", "kiosk-shell.so");
    // `arguments`: more of weston's, after the usual ones, which they
    // override ("--width=1024").
    explicit CPrivateCompositor(const tagServerStart& start, const std::string& shell = "desktop-shell.so",
                                const std::vector<std::string>& arguments = {});
    ~CPrivateCompositor();
    CPrivateCompositor(const CPrivateCompositor&) = delete;
    CPrivateCompositor& operator=(const CPrivateCompositor&) = delete;

    bool ready() const { return m_bReady; }
    // "XDG_RUNTIME_DIR=...", "WAYLAND_DISPLAY=..." and DISPLAY unset, for a client.
    std::vector<std::string> environment() const;
    // Its own log, for a failure's message.
    std::string log() const;
    // Ends it with `sig` (its whole group) and waits for it.
    void stop(int sig);
    // Sends `sig` to its whole group (SIGSTOP, SIGCONT), without waiting.
    void signal(int sig);

private:
    std::unique_ptr<CChildProcess> m_pProcess;
    std::string m_strFolder;
    bool m_bReady = false;
};

// A private PostgreSQL server: Debian's server binaries, a data folder of its
// own, listening only on a Unix socket in that folder, run as an
// unprivileged user when this process is root (the server refuses root).
class CPostgresServer
{
public:
    // With a password, the server asks every client for it (SCRAM).
    explicit CPostgresServer(const tagServerStart& start, const std::string& password = "");
    // Stops it and removes its folder.
    ~CPostgresServer();
    CPostgresServer(const CPostgresServer&) = delete;
    CPostgresServer& operator=(const CPostgresServer&) = delete;

    // Empty when the server started; else why not.
    const std::string& failure() const { return m_strFailure; }
    // A store location: postgresql:///DATABASE?host=...&user=...
    std::string url(const std::string& database = "postgres") const;
    // Makes a database; false when it failed.
    bool createDatabase(const std::string& name) const;
    // Stops the server at once, as a crash would.
    void kill();
    // Sends `sig` to the server's whole group (SIGSTOP, SIGCONT), without waiting.
    void signal(int sig);

private:
    // `argv` as the server's user.
    std::vector<std::string> asServerUser(std::vector<std::string> argv) const;
    bool initialise(const std::string& password);

    std::unique_ptr<CChildProcess> m_pProcess;
    std::string m_strFolder, m_strBin;
    std::string m_strFailure;
};

} // namespace velkor
