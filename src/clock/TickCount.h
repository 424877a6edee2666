#pragma once

#include "format/Types.h"

#include <ctime>

// Whole milliseconds of a clock reading: the part below one millisecond is
// dropped, never rounded up, so readings never run ahead of the clock.
inline U64 millisecondsFromTimespec(const timespec& ts)
{
    return U64(ts.tv_sec) * 1000u + U64(ts.tv_nsec) / 1000000u;
}

inline U64 microsecondsFromTimespec(const timespec& ts)
{
    return U64(ts.tv_sec) * 1000000u + U64(ts.tv_nsec) / 1000u;
}

// CLOCK_MONOTONIC in whole milliseconds, for a deadline or a scene's clock.
inline U64 monotonicMilliseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return millisecondsFromTimespec(now);
}

// A clock's reading in seconds, for spans that no figure is made of.
inline double clockSeconds(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec now = {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A clock read once a frame only to tell when something is due (held lines,
// the compositor's socket): its few milliseconds of grain cost no system call.
inline U64 coarseMilliseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return millisecondsFromTimespec(now);
}
