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

// How far a hostile file may raise a run's peak memory above what a harmless
// one of the same kind takes: the driver's own share is not the file's doing.
constexpr double kHostileInputGrowthLimitMb = 100.0;
