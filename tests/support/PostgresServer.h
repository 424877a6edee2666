#pragma once

#include <string>

// A private PostgreSQL server for one test: Debian's server binaries, its
// own data folder, listening only on a Unix socket in that folder, run as an
// unprivileged user when the tests run as root (the server refuses root).
// Stopped, and its folder removed, when the object goes.
class CPostgresServer
{
public:
    // With a password, the server asks every client for it (SCRAM).
    explicit CPostgresServer(const std::string& password = "");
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

private:
    std::string asServerUser(const std::string& command) const;
    std::string m_strFolder, m_strBin, m_strUser;
    std::string m_strFailure;
    bool m_bRunning = false;
};
