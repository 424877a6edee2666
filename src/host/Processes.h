#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// The processes of this machine as /proc shows them. A process can end
// between being listed and being read, and whatever it was in the middle
// of writing can be cut short: such a process is simply not there, and
// nothing read here throws.

// The numbers of the processes running now (zombies included).
std::vector<pid_t> processIds();

// What /proc/PID/stat says of a process.
struct tagProcessStat
{
    std::string strName; // its command name, as the kernel keeps it
    char cState = '?';   // R, S, D, Z, ...
    pid_t nGroup = 0;    // its process group
    // Clock ticks of CPU: its own threads', and its waited-for children's
    // (a child's ticks move there when it is reaped, so they are not lost).
    unsigned long long nOwnTicks = 0, nChildrenTicks = 0;
};
std::optional<tagProcessStat> processStat(pid_t pid);

// A process's voluntary and involuntary context switches, over its threads;
// empty once it has ended.
std::optional<std::pair<unsigned long long, unsigned long long>> contextSwitches(pid_t pid);

// The first line of a text file; empty when it cannot be read.
std::string firstLineOf(const std::string& path);

// A whole decimal number at the start of `text` (after spaces), or empty.
std::optional<unsigned long long> leadingNumber(const std::string& text);

} // namespace velkor
