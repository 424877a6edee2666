/*
 * Asks the system about the machine and the clock, each function on its own and with no shared
 * state. What the system does not answer comes back as "unknown" or 0, not as an error.
 */
#include "host/HostDescription.h"

#include "format/SystemBlock.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

namespace velkor
{

std::string hostName()
{
    char name[256] = {};
    // One byte less than the buffer is offered, so even a name cut short ends at a zero left by
    // the initialiser.
    if (gethostname(name, sizeof name - 1) != 0)
        return "unknown";
    return name;
}

std::string hostKernel()
{
    struct utsname system;
    if (uname(&system) != 0)
        return "unknown";
    return std::string(system.sysname) + " " + system.release;
}

std::string hostCpu()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0)
        {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string model = line.substr(colon + 1);
            // A value of blanks only gives npos here, which erases it all: the result is then
            // empty, not "unknown".
            model.erase(0, model.find_first_not_of(" \t"));
            return model;
        }
    return "unknown";
}

unsigned hostCores()
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? unsigned(cores) : 0;
}

unsigned long long hostMemoryMb()
{
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // Multiplied in bytes before dividing: 4194304 pages of 4096 bytes give 16384.
    return pages > 0 && size > 0 ? (unsigned long long)pages * (unsigned long long)size / (1024 * 1024) : 0;
}

std::string utcNow()
{
    const time_t now = time(nullptr);
    struct tm utc;
    char text[32] = "unknown";
    if (gmtime_r(&now, &utc))
        strftime(text, sizeof text, g_strRunStartFormat, &utc);
    return text;
}

} // namespace velkor
