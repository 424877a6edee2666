/*
 * Drives PostgreSQL's command-line tools through the shell to create, start and stop a throwaway
 * server. The constructor returns at the first step that fails, with the reason in m_strFailure;
 * m_bRunning becomes true only once pg_ctl reports a successful start. url() and createDatabase()
 * both reach the server through the socket in m_strFolder, so they need it running. The destructor
 * stops the server before it deletes the folder that holds its data.
 */
#include "PostgresServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <pwd.h>
#include <unistd.h>

namespace
{
// The newest server Debian installed: /usr/lib/postgresql/VERSION/bin.
std::string serverBin()
{
    // glob sorts its matches, so with 15 and 16 installed the last one is 16's initdb, and
    // parent_path leaves its bin folder.
    glob_t found = {};
    std::string bin;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc)
        bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
    globfree(&found);
    return bin;
}

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    // A shell ended by a signal has no exit status; -1 keeps that from passing as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}

CPostgresServer::CPostgresServer(const std::string& password)
{
    m_strBin = serverBin();
    if (m_strBin.empty())
    {
        m_strFailure = "no PostgreSQL server under /usr/lib/postgresql (Debian's package postgresql)";
        return;
    }
    char folder[] = "/tmp/velkor-pg-XXXXXX";
    if (!mkdtemp(folder))
    {
        m_strFailure = "cannot make a folder for the server";
        return;
    }
    m_strFolder = folder;
    m_strUser = getuid() == 0 ? "nobody" : getpwuid(getuid())->pw_name;
    // mkdtemp makes the folder for its owner alone, so nobody must own it before initdb can write
    // there.
    if (getuid() == 0 && run("chown nobody '" + m_strFolder + "'") != 0)
    {
        m_strFailure = "cannot give the server's folder to nobody";
        return;
    }
    const std::string data = m_strFolder + "/data";
    std::string authentication = "-A trust";
    if (!password.empty())
    {
        // The temporary stream closes at the end of this statement, so the password is on file
        // before initdb reads it.
        std::ofstream(m_strFolder + "/password") << password << "\n";
        authentication = "-A scram-sha-256 --pwfile='" + m_strFolder + "/password'";
    }
    const int initialised = run(asServerUser("'" + m_strBin + "/initdb' -D '" + data + "' " + authentication +
                                             " -U velkor --no-sync -E UTF8 >'" + m_strFolder + "/initdb.log' 2>&1"));
    std::filesystem::remove(m_strFolder + "/password");
    if (initialised != 0)
    {
        m_strFailure = "initdb failed; see " + m_strFolder + "/initdb.log";
        return;
    }
    const std::string options = "-k " + m_strFolder + " -c listen_addresses= -c fsync=off -c max_connections=40";
    // With -w, pg_ctl returns only once the server is up or 60 seconds have passed.
    if (run(asServerUser("'" + m_strBin + "/pg_ctl' -D '" + data + "' -o '" + options + "' -l '" + m_strFolder +
                         "/server.log' -w -t 60 start >/dev/null")) != 0)
    {
        m_strFailure = "the server did not start; see " + m_strFolder + "/server.log";
        return;
    }
    m_bRunning = true;
}

CPostgresServer::~CPostgresServer()
{
    kill();
    if (!m_strFolder.empty())
        std::filesystem::remove_all(m_strFolder);
}

std::string CPostgresServer::asServerUser(const std::string& command) const
{
    if (getuid() != 0)
        return command;
    std::string quoted;
    // Inside single quotes a quote must close them, stand escaped and reopen them: a'b becomes
    // a'\''b.
    for (const char c : command)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "runuser -u nobody -- sh -c '" + quoted + "'";
}

std::string CPostgresServer::url(const std::string& database) const
{
    return "postgresql:///" + database + "?host=" + m_strFolder + "&user=velkor";
}

bool CPostgresServer::createDatabase(const std::string& name) const
{
    return run("'" + m_strBin + "/createdb' -h '" + m_strFolder + "' -U velkor '" + name + "'") == 0;
}

void CPostgresServer::kill()
{
    // The flag makes a second call, such as the destructor's after a test's own, do nothing.
    if (m_bRunning)
        run(asServerUser("'" + m_strBin + "/pg_ctl' -D '" + m_strFolder + "/data' -m immediate -w stop >/dev/null"));
    m_bRunning = false;
}
