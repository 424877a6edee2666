#pragma once

#include <string>

namespace velkor
{

// The machine a run measures on, and when it starts, for the system block.

std::string hostName();
// "Linux 6.1.0-28-amd64": the kernel's name and release.
std::string hostKernel();
// The CPU's model name, as /proc/cpuinfo gives it; "unknown" without one.
std::string hostCpu();
unsigned hostCores();
unsigned long long hostMemoryMb();
// Now, in ISO 8601 UTC to the second: "2026-12-16T10:35:12Z".
std::string utcNow();

} // namespace velkor
