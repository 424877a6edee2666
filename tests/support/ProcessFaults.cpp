// Preloaded into a real velkor-experiment to make the system fail it where a
// machine can: VELKOR_TEST_FAIL_SPAWN=N makes the Nth program it starts fail
// to start (EAGAIN, as fork does at the process limit); VELKOR_TEST_NO_PIDFD
// makes pidfd_open missing (ENOSYS, as on kernels before 5.3);
// VELKOR_TEST_FULL_AT=N makes the Nth manifest written meet a full disk
// (ENOSPC). A kill of every process it may signal (pid -1) ends it at once,
// so that a test sees it rather than the machine.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int g_nSpawns = 0;
int g_nManifests = 0;
int g_nFullDescriptor = -1;

int numberFrom(const char* variable)
{
    const char* text = getenv(variable);
    return text ? atoi(text) : 0;
}

bool endsWith(const char* text, const char* end)
{
    const size_t length = strlen(text), endLength = strlen(end);
    return length >= endLength && strcmp(text + length - endLength, end) == 0;
}
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    if (++g_nSpawns == numberFrom("VELKOR_TEST_FAIL_SPAWN"))
        return EAGAIN;
    using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                          char* const[], char* const[]);
    return next<Spawn>("posix_spawn")(pid, path, actions, attributes, argv, envp);
}

extern "C" long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long values[6];
    for (long& value : values)
        value = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_pidfd_open && getenv("VELKOR_TEST_NO_PIDFD"))
    {
        errno = ENOSYS;
        return -1;
    }
    using Syscall = long (*)(long, ...);
    return next<Syscall>("syscall")(number, values[0], values[1], values[2], values[3], values[4], values[5]);
}

extern "C" int kill(pid_t pid, int sig)
{
    if (pid == -1)
        abort();
    using Kill = int (*)(pid_t, int);
    return next<Kill>("kill")(pid, sig);
}

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(arguments, int)) : 0;
    va_end(arguments);
    using Open = int (*)(const char*, int, ...);
    const int descriptor = next<Open>("open")(path, flags, mode);
    if (descriptor >= 0 && endsWith(path, "experiment.json.new") &&
        ++g_nManifests >= numberFrom("VELKOR_TEST_FULL_AT") && numberFrom("VELKOR_TEST_FULL_AT"))
        g_nFullDescriptor = descriptor;
    return descriptor;
}

extern "C" ssize_t write(int descriptor, const void* data, size_t length)
{
    if (descriptor >= 0 && descriptor == g_nFullDescriptor)
    {
        errno = ENOSPC;
        return -1;
    }
    using Write = ssize_t (*)(int, const void*, size_t);
    return next<Write>("write")(descriptor, data, length);
}
