#pragma once

// The test process's peak resident memory so far, in megabytes.
double peakResidentMegabytes();

// AddressSanitizer's shadow memory makes resident sizes meaningless.
constexpr bool kMemoryIsSanitized =
#ifdef __SANITIZE_ADDRESS__
    true;
#else
    false;
#endif

// Peak memory of a run that must not grow with what a hostile file declares.
constexpr double kHostileInputMemoryLimitMb = 300.0;
