// Preloaded into a real velkor-experiment to make the system fail it where a
// machine can: VELKOR_TEST_FAIL_SPAWN=N makes the Nth program it starts fail
// to start (EAGAIN, as fork does at the process limit); VELKOR_TEST_NO_PIDFD
// makes pidfd_open missing (ENOSYS, as on kernels before 5.3);
// VELKOR_TEST_FULL_AT=N makes the Nth manifest written meet a full disk
// (ENOSPC) until a file is removed (the room it held is free again);
// VELKOR_TEST_QUOTA_AT=N makes the Nth manifest's close fail as a quota
// does (EDQUOT); VELKOR_TEST_FULL_SAMPLES puts the machine's samples on a
// full disk (/dev/full); VELKOR_TEST_XVFB=PROGRAM starts PROGRAM in place of
// the X server; VELKOR_TEST_IGNORE_CHILDREN makes the runner ignore SIGCHLD
// whatever it asks for, so that its children vanish when they end. A guard
// (--launch) is left as it is. A kill of every process it may signal (pid
// -1) ends it at once, so that a test sees it rather than the machine.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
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
int g_nQuotaDescriptor = -1;
bool g_bRoomFreed = false;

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

// Whether this process is a guard that the runner started, which the faults
// leave alone.
bool isGuard()
{
    char line[4096] = {};
    const int descriptor = ::open("/proc/self/cmdline", O_RDONLY);
    const ssize_t got = descriptor >= 0 ? ::read(descriptor, line, sizeof line - 1) : 0;
    if (descriptor >= 0)
        ::close(descriptor);
    const size_t first = strnlen(line, size_t(got > 0 ? got : 0));
    return got > 0 && size_t(got) > first + 1 && strcmp(line + first + 1, "--launch") == 0;
}

__attribute__((constructor)) void ignoreChildren()
{
    if (getenv("VELKOR_TEST_IGNORE_CHILDREN") && !isGuard())
        signal(SIGCHLD, SIG_IGN);
}
}

extern "C" int sigaction(int sig, const struct sigaction* action, struct sigaction* old)
{
    using Sigaction = int (*)(int, const struct sigaction*, struct sigaction*);
    if (sig == SIGCHLD && action && getenv("VELKOR_TEST_IGNORE_CHILDREN") && !isGuard())
    {
        struct sigaction ignored = *action;
        ignored.sa_handler = SIG_IGN;
        return next<Sigaction>("sigaction")(sig, &ignored, old);
    }
    return next<Sigaction>("sigaction")(sig, action, old);
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    if (++g_nSpawns == numberFrom("VELKOR_TEST_FAIL_SPAWN"))
        return EAGAIN;
    const char* server = getenv("VELKOR_TEST_XVFB");
    if (server && strcmp(path, "/usr/bin/Xvfb") == 0)
        path = server;
    // The guard starts its program by the name it was given.
    for (size_t i = 0; server && argv[i]; ++i)
        if (strcmp(argv[i], "/usr/bin/Xvfb") == 0)
            const_cast<char**>(argv)[i] = const_cast<char*>(server);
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
    if (descriptor >= 0 && endsWith(path, "experiment.json.new"))
    {
        ++g_nManifests;
        if (numberFrom("VELKOR_TEST_FULL_AT") && g_nManifests >= numberFrom("VELKOR_TEST_FULL_AT") && !g_bRoomFreed)
            g_nFullDescriptor = descriptor;
        if (g_nManifests == numberFrom("VELKOR_TEST_QUOTA_AT"))
            g_nQuotaDescriptor = descriptor;
    }
    return descriptor;
}

extern "C" int close(int descriptor)
{
    using Close = int (*)(int);
    const int closed = next<Close>("close")(descriptor);
    if (descriptor >= 0 && descriptor == g_nQuotaDescriptor)
    {
        g_nQuotaDescriptor = -1;
        errno = EDQUOT;
        return -1;
    }
    return closed;
}

extern "C" int unlink(const char* path)
{
    using Unlink = int (*)(const char*);
    const int removed = next<Unlink>("unlink")(path);
    if (removed == 0 && endsWith(path, ".reserve"))
    {
        g_bRoomFreed = true;
        g_nFullDescriptor = -1;
    }
    return removed;
}

extern "C" FILE* fopen(const char* path, const char* mode)
{
    using Fopen = FILE* (*)(const char*, const char*);
    if (getenv("VELKOR_TEST_FULL_SAMPLES") && endsWith(path, ".env.csv"))
        path = "/dev/full";
    return next<Fopen>("fopen")(path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    return fopen(path, mode);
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
