#include "run/ServerCalls.h"

#include "clock/TickCount.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <initializer_list>

namespace velkor
{

namespace
{
// The main thread's server call: its sequence number shifted left, with the
// low bit set while inside it, so that the watcher tells one long call from
// many short ones. kTakenOver once the watcher ended the call.
std::atomic<uint64_t> g_nServerCall(0);
const uint64_t kTakenOver = ~uint64_t(0);
uint64_t g_nSequence = 0; // the main thread's own
int g_nDepth = 0;         // the main thread's own
sem_t g_stStopped;
void (*g_fnEnd)() = nullptr;
// A stop signal came before the watcher was ready: it is told at its start.
volatile sig_atomic_t g_bStopBeforeGuard = 0;

// How often the watcher looks, and the share of one CPU under which the
// process counts as waiting: a frame that llvmpipe draws keeps it busy.
const long kLookNanoseconds = 100 * 1000 * 1000;
const double kWaitingCpuShare = 0.1;

[[noreturn]] void watchAfterStop()
{
    uint64_t seen = g_nServerCall.load(std::memory_order_acquire);
    double since = clockSeconds(), cpuSince = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (;;)
    {
        const timespec look = {0, kLookNanoseconds};
        nanosleep(&look, nullptr);
        const uint64_t call = g_nServerCall.load(std::memory_order_acquire);
        const double now = clockSeconds(), cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const bool sameCall = call == seen && (call & 1);
        const bool waited = now - since >= kUnansweredSeconds;
        if (!sameCall || (waited && cpu - cpuSince > kWaitingCpuShare * (now - since)))
        {
            seen = call;
            since = now;
            cpuSince = cpu;
            continue;
        }
        if (waited && g_nServerCall.compare_exchange_strong(seen, kTakenOver, std::memory_order_acq_rel))
            g_fnEnd();
    }
}

void* watch(void*)
{
    while (sem_wait(&g_stStopped) != 0 && errno == EINTR)
    {
    }
    watchAfterStop();
}
}

void guardServerCalls(void (*end)())
{
    // A stop signal may come at any moment: the semaphore it posts is ready first.
    sem_init(&g_stStopped, 0, 0);
    g_fnEnd = end;
    sigset_t stops, saved;
    sigemptyset(&stops);
    for (int stop : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, stop);
    // A new thread takes its creator's mask.
    pthread_sigmask(SIG_BLOCK, &stops, &saved);
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, watch, nullptr) == 0)
        pthread_detach(watcher);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    // Told twice at worst (a signal just now): it only looks again.
    if (g_bStopBeforeGuard)
        sem_post(&g_stStopped);
}

void stopRequested()
{
    if (g_fnEnd)
        sem_post(&g_stStopped);
    else
        g_bStopBeforeGuard = 1;
}

void enterServerCall()
{
    if (g_nDepth++ == 0)
        g_nServerCall.store((++g_nSequence << 1) | 1, std::memory_order_release);
}

void leaveServerCall()
{
    if (--g_nDepth != 0)
        return;
    uint64_t inside = (g_nSequence << 1) | 1;
    if (g_nServerCall.compare_exchange_strong(inside, g_nSequence << 1, std::memory_order_acq_rel))
        return;
    // The watcher is ending the process.
    for (;;)
        pause();
}

} // namespace velkor
