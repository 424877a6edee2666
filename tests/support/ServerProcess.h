#pragma once

#include <sys/types.h>

// fork() for a server a test starts: in the child, which gets 0, the server
// is tied to the test process, so that a test killed by its time-out takes
// its server with it (and a child whose test is already gone ends at once).
pid_t forkServer();

// Ends a server started so with `sig` and waits for it; `pid` becomes -1.
void endServer(pid_t& pid, int sig);
