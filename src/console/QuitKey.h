#pragma once

#include <pthread.h>

namespace velkor
{

// q typed on the terminal velkor runs in ends the run, as the banner says.
// Only where standard input is a terminal and velkor its foreground job, or
// a terminal that is not velkor's own (a starter such as scripts/run put it
// in a session of its own and waits on it): a run in the background or under
// a pipe leaves standard input alone. The terminal hands each key over as
// typed, without echoing it among the timing lines; its signal keys stay on,
// so Ctrl-C, Ctrl-\ and Ctrl-Z do what they always do.
//
// The keys are read on a thread of their own, blocked in poll: the frame
// loop pays nothing for them. `quit` runs on that thread.
class CQuitKey
{
public:
    explicit CQuitKey(void (*quit)());
    // Stops the reading thread and gives the terminal its mode back.
    ~CQuitKey();
    CQuitKey(const CQuitKey&) = delete;
    CQuitKey& operator=(const CQuitKey&) = delete;

private:
    void read();

    void (*m_fnQuit)();
    int m_aWake[2] = {-1, -1};
    bool m_bReading = false;
    pthread_t m_hThread = {};
};

// Gives the terminal the mode it had before CQuitKey, from any thread and
// from a path that ends the process without unwinding (async-signal-safe).
void restoreTerminalMode();

} // namespace velkor
