/*
 * Takes stock of the machine before an experiment and returns it as one JSON record. preflight()
 * copies the environment variables that changesARun() selects, then calls one helper for each
 * area; each returns what it found and adds its warnings to a list they share. That list goes into
 * the record last, when all helpers have run. A source that cannot be read gives an empty or null
 * entry, or none, instead of an error. The call blocks for about half a second, as the processes'
 * use of the CPU is measured across a pause.
 */
#include "experiment/Preflight.h"

#include "format/ExperimentFormat.h"
#include "format/Variables.h"
#include "host/Processes.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

// The process's environment; unistd.h declares it only with _GNU_SOURCE.
extern char** environ;

namespace velkor
{

namespace
{
// A process that takes this much of one CPU while nothing runs yet is busy.
const double kBusyProcessPercent = 10.0;
// At 100 ticks a second, the 10 % threshold is 5 ticks in this time; a shorter pause would make
// the percentage coarser.
const int kProcessSampleMs = 500;

// The store variable is ruled out before the prefixes are tried, so that none of them can let it
// in.
bool changesARun(const std::string& name)
{
    // Where the results are kept changes no run, and its URL may hold a password.
    if (name == g_strStoreVariable)
        return false;
    for (const char* prefix : {"LP_", "GALLIUM_", "MESA_", "__GL_", "VELKOR_"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return name == "vblank_mode" || name == "DISPLAY" || name == "WAYLAND_DISPLAY";
}

// Each process's CPU ticks so far and its name.
std::map<pid_t, std::pair<unsigned long long, std::string>> processTicks()
{
    // Only own ticks are taken: a parent that reaps a child during the pause would otherwise seem
    // to have used the child's whole CPU time just then. This process is left out.
    std::map<pid_t, std::pair<unsigned long long, std::string>> ticks;
    for (const pid_t pid : processIds())
        if (pid != getpid())
            if (const std::optional<tagProcessStat> stat = processStat(pid))
                ticks[pid] = {stat->nOwnTicks, stat->strName};
    return ticks;
}

nlohmann::json busyProcesses(std::vector<std::string>& warnings)
{
    const auto before = processTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(kProcessSampleMs));
    const auto after = processTicks();
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    nlohmann::json busy = nlohmann::json::array();
    std::string named;
    for (const auto& [pid, now] : after)
    {
        const auto earlier = before.find(pid);
        // A process that started during the pause has no earlier count. A count that went down
        // means the pid now belongs to another process, and the unsigned subtraction would wrap to
        // a huge number.
        if (earlier == before.end() || now.first < earlier->second.first)
            continue;
        // 25 ticks at 100 a second are 0.25 s of CPU in 0.5 s, so 50 %. The scale is one CPU: a
        // process with several threads can pass 100.
        const double percent =
            100.0 * double(now.first - earlier->second.first) / ticksPerSecond / (kProcessSampleMs / 1000.0);
        if (percent < kBusyProcessPercent)
            continue;
        busy.push_back({{"pid", pid}, {"name", now.second}, {"cpu_percent", percent}});
        named += (named.empty() ? "" : ", ") + now.second + " (" + std::to_string(pid) + ", " +
                 std::to_string(int(percent)) + " %)";
    }
    // One warning names all the busy processes together.
    if (!named.empty())
        warnings.push_back("busy before the first block: " + named +
                           "; what they take, the runs do not get");
    return busy;
}

nlohmann::json governors(std::vector<std::string>& warnings)
{
    // A set, so that many CPUs with the same governor give one entry and one warning.
    std::set<std::string> found;
    for (int cpu = 0;; ++cpu)
    {
        const std::string path =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor";
        // The count ends at the first CPU number without a readable file; with no frequency
        // control at all, the result is an empty array.
        if (access(path.c_str(), R_OK) != 0)
            break;
        found.insert(firstLineOf(path));
    }
    for (const std::string& governor : found)
        if (governor != "performance")
            warnings.push_back("CPU frequency governor " + governor +
                               ": the clock follows the load; pyperf's system tune sets performance");
    return nlohmann::json(found);
}

// The two files have opposite senses: "0" in no_turbo and "1" in boost both mean on. The first
// decides where it exists; with neither, the result is null, which is not the same as off.
nlohmann::json turbo(std::vector<std::string>& warnings)
{
    const std::string noTurbo = firstLineOf("/sys/devices/system/cpu/intel_pstate/no_turbo");
    const std::string boost = firstLineOf("/sys/devices/system/cpu/cpufreq/boost");
    if (noTurbo.empty() && boost.empty())
        return nullptr;
    const bool on = noTurbo.empty() ? boost == "1" : noTurbo == "0";
    if (on)
        warnings.push_back("turbo on: the clock depends on temperature and on the other cores; pyperf's system tune "
                           "turns it off");
    return on;
}

nlohmann::json memoryAndLoad(std::vector<std::string>& warnings)
{
    nlohmann::json record;
    std::istringstream load(firstLineOf("/proc/loadavg"));
    double oneMinute = 0;
    if (load >> oneMinute)
    {
        record["load_1min"] = oneMinute;
        // The text is cut to four characters: 1.234567 is shown as 1.23.
        if (oneMinute >= 1.0)
            warnings.push_back("load " + std::to_string(oneMinute).substr(0, 4) +
                               " over the last minute: something else ran");
    }
    std::ifstream meminfo("/proc/meminfo");
    unsigned long long total = 0, free = 0;
    for (std::string name; meminfo >> name;)
    {
        unsigned long long kb = 0;
        meminfo >> kb;
        if (name == "SwapTotal:")
            total = kb;
        else if (name == "SwapFree:")
            free = kb;
        meminfo.ignore(256, '\n');
    }
    // The min() keeps the unsigned subtraction from wrapping should free exceed total. 2097152 kB
    // in total with 2095104 free is 2 MB used, which is enough for the warning.
    const double usedMb = double(total - std::min(total, free)) / 1024.0;
    record["swap_used_mb"] = usedMb;
    if (usedMb >= 1.0)
        warnings.push_back("swap in use (" + std::to_string(int(usedMb)) +
                           " MB): a run may wait for pages to come back from disk");
    return record;
}
}

nlohmann::json preflight()
{
    nlohmann::json record = nlohmann::json::object();
    nlohmann::json environment = nlohmann::json::object();
    for (char** entry = environ; *entry; ++entry)
    {
        const char* equals = strchr(*entry, '=');
        // The name ends at the first equals sign, so a value may contain more of them; an entry
        // without one is skipped.
        if (equals && changesARun(std::string(*entry, size_t(equals - *entry))))
            environment[std::string(*entry, size_t(equals - *entry))] = equals + 1;
    }
    std::vector<std::string> warnings;
    record[manifest::kEnvironment] = environment;
    record["governors"] = governors(warnings);
    record["turbo"] = turbo(warnings);
    // Merges the load and swap keys into the record's top level instead of nesting them.
    record.update(memoryAndLoad(warnings));
    record["busy_processes"] = busyProcesses(warnings);
    // The list is copied into the record here, so a helper called after this line would lose its
    // warnings.
    record[manifest::kWarnings] = warnings;
    return record;
}

} // namespace velkor
