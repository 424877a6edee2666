#pragma once

#include <cstdint>

// Every millisecond and microsecond value of velkor's output: clock
// readings, timestamps, intervals.
typedef uint64_t U64;
