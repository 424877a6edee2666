#include "console/FrameLines.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace velkor
{

namespace
{
// A tenth of a second of frames at a million frames a second: the lines are
// released long before the buffer fills, and a full one is released at once.
const size_t kCapacity = 1 << 23;
char g_pHeld[kCapacity];
// Bytes of whole lines held; of them, those the handler has written. The
// handler runs on the main thread between any two of its instructions: a
// line counts as held only once it is whole.
std::atomic<size_t> g_nHeld(0);
std::atomic<size_t> g_nWritten(0);
bool g_bHolding = false;
U64 g_nLastRelease = 0;

static_assert(std::atomic<size_t>::is_always_lock_free, "the held lines are read from a signal handler");


// The stop signals, whose handler writes the held lines too: kept out while
// the main thread writes a part of them and notes it written, so that no
// line goes out twice.
class CStopSignalsBlocked
{
public:
    CStopSignalsBlocked()
    {
        sigset_t stops;
        sigemptyset(&stops);
        for (int stop : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, stop);
        pthread_sigmask(SIG_BLOCK, &stops, &m_stSaved);
    }
    ~CStopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_stSaved, nullptr); }
    CStopSignalsBlocked(const CStopSignalsBlocked&) = delete;
    CStopSignalsBlocked& operator=(const CStopSignalsBlocked&) = delete;

private:
    sigset_t m_stSaved;
};
}

bool writeStandardOutput(const char* data, size_t length)
{
    while (length)
    {
        const ssize_t written = write(STDOUT_FILENO, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}

void printFrameLine(const char* line, size_t length)
{
    if (!g_bHolding)
    {
        fwrite(line, 1, length, stdout);
        return;
    }
    size_t held = g_nHeld.load(std::memory_order_relaxed);
    if (held + length > kCapacity)
    {
        releaseFrameLines();
        held = 0;
    }
    memcpy(g_pHeld + held, line, length);
    std::atomic_signal_fence(std::memory_order_release);
    g_nHeld.store(held + length, std::memory_order_relaxed);
}

void holdFrameLines()
{
    // What stdio holds goes first.
    fflush(stdout);
    g_bHolding = true;
}

bool releaseDueFrameLines(U64 nowMs)
{
    if (nowMs - g_nLastRelease < kHoldMs)
        return true;
    g_nLastRelease = nowMs;
    return releaseFrameLines();
}

// The held lines go out in parts of whole lines, each of at most PIPE_BUF
// bytes, which a pipe takes whole or not at all, once standard output can
// take one: the wait for a slow reader is open to the stop signals, and
// their handler, writing from where the last part ended, keeps every line
// whole and in its place.
bool releaseFrameLines()
{
    for (;;)
    {
        const size_t held = g_nHeld.load(std::memory_order_relaxed);
        size_t written = g_nWritten.load(std::memory_order_relaxed);
        if (written == held)
            break;
        pollfd output = {STDOUT_FILENO, POLLOUT, 0};
        if (poll(&output, 1, -1) < 0 && errno != EINTR)
            return false;
        CStopSignalsBlocked blocked;
        written = g_nWritten.load(std::memory_order_relaxed);
        size_t part = std::min(held - written, size_t(PIPE_BUF));
        while (part < held - written && part && g_pHeld[written + part - 1] != '\n')
            --part;
        if (!part)
            part = held - written; // a line longer than a pipe takes at once
        if (!writeStandardOutput(g_pHeld + written, part))
            return false;
        g_nWritten.store(written + part, std::memory_order_relaxed);
    }
    CStopSignalsBlocked blocked;
    g_nHeld.store(0, std::memory_order_relaxed);
    g_nWritten.store(0, std::memory_order_relaxed);
    return true;
}

void releaseFrameLinesFromHandler()
{
    const size_t held = g_nHeld.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    const size_t written = g_nWritten.load(std::memory_order_relaxed);
    if (held > written && writeStandardOutput(g_pHeld + written, held - written))
        g_nWritten.store(held, std::memory_order_relaxed);
}

} // namespace velkor
