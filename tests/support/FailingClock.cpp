// Preloaded into a real velkor process to make its monotonic clock fail, so
// the clock's failure path runs in an ordinary build.
#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts)
{
    if (clock == CLOCK_MONOTONIC)
    {
        errno = EINVAL;
        return -1;
    }
    return int(syscall(SYS_clock_gettime, clock, ts));
}
