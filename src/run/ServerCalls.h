#pragma once

namespace velkor
{

// A display server that stops answering (stopped, hung, under a debugger)
// holds the thread that waits on it inside EGL, the driver or the window
// system's library, which retry their waits through any signal: the stop
// signals' flag is never looked at again. The calls that may wait on a
// server are marked; once a stop signal came, a thread of its own watches
// them, and where the main thread has waited in one such call for
// kUnansweredSeconds while the process used next to no CPU (waiting, not
// drawing), that thread ends the run in the main thread's place.

inline constexpr int kUnansweredSeconds = 3;

// Starts the watching thread, the stop signals blocked in it so that their
// handler stays on the main thread. `end` runs on it once the main thread's
// call is taken from it (the main thread never comes back from that call),
// and does not return.
void guardServerCalls(void (*end)());

// For the stop signals' handler: async-signal-safe.
void stopRequested();

// Around a call on the main thread that may wait on a server; calls inside
// one are part of it. The main thread writes nothing that `end` writes
// while inside one.
void enterServerCall();
void leaveServerCall();

class CServerCall
{
public:
    CServerCall() { enterServerCall(); }
    ~CServerCall() { leaveServerCall(); }
    CServerCall(const CServerCall&) = delete;
    CServerCall& operator=(const CServerCall&) = delete;
};

} // namespace velkor
