#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A Wayland compositor of the test's own: weston on its headless backend,
// with a runtime folder (XDG_RUNTIME_DIR) made for it and removed with it,
// so that tests side by side never meet in one compositor. It ends with the
// object, or with the test process however that ends.
class CPrivateCompositor
{
public:
    // `shell`: weston's shell module ("desktop-shell.so", "kiosk-shell.so").
    explicit CPrivateCompositor(const char* shell = "desktop-shell.so");
    ~CPrivateCompositor();
    CPrivateCompositor(const CPrivateCompositor&) = delete;
    CPrivateCompositor& operator=(const CPrivateCompositor&) = delete;

    // Whether it accepts clients.
    bool ready() const { return m_bReady; }
    pid_t pid() const { return m_nPid; }
    // "WAYLAND_DISPLAY=...", "XDG_RUNTIME_DIR=..." and DISPLAY unset, for a
    // child process; set into this process's environment by use().
    std::vector<std::string> environment() const;
    void use() const;
    // The compositor's own log, for a failure's message.
    std::string log() const;
    // Ends it with `sig` and waits for it.
    void stop(int sig);

private:
    pid_t m_nPid = -1;
    std::string m_strFolder;
    bool m_bReady = false;
};
