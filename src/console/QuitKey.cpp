#include "console/QuitKey.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace velkor
{

namespace
{
struct termios g_ioTerminalBefore;
std::atomic<bool> g_bTerminalChanged(false);

// A background job that touches its terminal is stopped by SIGTTIN or
// SIGTTOU, unless the calling thread blocks them: then the read fails with
// EIO and the mode change goes through. A run that was put in the background
// must go on drawing, and give its terminal back when it ends.
void blockTerminalStops()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTTIN);
    sigaddset(&stops, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

// A terminal velkor runs in the foreground of, or one handed to it by a
// starter that put it in a session of its own (scripts/run does, to hand it
// Ctrl-C alone) and waits on it: no job of that terminal reads it then.
bool foregroundTerminal()
{
    if (!isatty(STDIN_FILENO))
        return false;
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground >= 0 ? foreground == getpgrp() : errno == ENOTTY;
}

bool keysAsTyped()
{
    if (tcgetattr(STDIN_FILENO, &g_ioTerminalBefore) != 0)
        return false;
    struct termios keys = g_ioTerminalBefore;
    keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0)
        return false;
    g_bTerminalChanged = true;
    return true;
}

// Waits on the wake pipe alone: a background job's reads fail until it is
// brought back to the foreground, and it looks again now and then.
bool wokenWithin(int wake, int milliseconds)
{
    struct pollfd wait = {wake, POLLIN, 0};
    return poll(&wait, 1, milliseconds) > 0;
}
}

void restoreTerminalMode()
{
    if (!g_bTerminalChanged.exchange(false))
        return;
    sigset_t stops, saved;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &stops, &saved);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_ioTerminalBefore);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

CQuitKey::CQuitKey(void (*quit)()) : m_fnQuit(quit)
{
    if (!foregroundTerminal() || pipe2(m_aWake, O_CLOEXEC) != 0)
        return;
    if (!keysAsTyped())
        return;
    // The thread takes the stop signals' handler nowhere: they stay with the
    // main thread, whose handler is written for it.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    m_bReading = pthread_create(
                     &m_hThread, nullptr,
                     [](void* self) -> void* {
                         static_cast<CQuitKey*>(self)->read();
                         return nullptr;
                     },
                     this) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!m_bReading)
        restoreTerminalMode();
}

CQuitKey::~CQuitKey()
{
    if (m_bReading)
    {
        const char wake = 1;
        const ssize_t written = write(m_aWake[1], &wake, 1);
        (void)written;
        pthread_join(m_hThread, nullptr);
    }
    restoreTerminalMode();
    for (int end : m_aWake)
        if (end >= 0)
            close(end);
}

void CQuitKey::read()
{
    blockTerminalStops();
    for (;;)
    {
        struct pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {m_aWake[0], POLLIN, 0}};
        if (poll(wait, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (wait[1].revents)
            return;
        char keys[64];
        const ssize_t count = ::read(STDIN_FILENO, keys, sizeof keys);
        if (count < 0 && errno == EIO)
        {
            if (wokenWithin(m_aWake[0], 250))
                return;
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            if (keys[i] == 'q' || keys[i] == 'Q')
            {
                m_fnQuit();
                return;
            }
    }
}

} // namespace velkor
