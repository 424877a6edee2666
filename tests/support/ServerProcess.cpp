/*
 * Ties a forked child to its parent's life and reaps it on request; endServer does nothing for a
 * pid of 0 or less.
 */
#include "ServerProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t forkServer()
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal will come, so the child ends
        // itself.
        if (getppid() != parent)
            _exit(1);
    }
    return pid;
}

void endServer(pid_t& pid, int sig)
{
    if (pid <= 0)
        return;
    kill(pid, sig);
    waitpid(pid, nullptr, 0);
    pid = -1;
}
