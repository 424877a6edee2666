#pragma once

#include <cstdint>

// velkor's figures are unsigned 64-bit; sums of them need more.
typedef uint64_t U64;
typedef unsigned __int128 U128;
