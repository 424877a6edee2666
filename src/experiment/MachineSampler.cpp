#include "experiment/MachineSampler.h"

#include "format/ExperimentFormat.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

namespace velkor
{

namespace
{
const double kBusyOtherPercent = 10.0;

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::optional<double> number(const std::string& path)
{
    std::ifstream file(path);
    double value = 0;
    if (file >> value)
        return value;
    return std::nullopt;
}

// The files of each CPU's frequency and governor, and each zone's temperature.
std::vector<std::string> matching(const std::string& folder, const std::string& prefix, const std::string& file)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        const bool numbered = name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
                              std::all_of(name.begin() + long(prefix.size()), name.end(), ::isdigit);
        if (numbered && std::filesystem::exists(entry.path() / file))
            found.push_back((entry.path() / file).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string cell(const std::optional<double>& value)
{
    if (!value)
        return "";
    std::ostringstream text;
    text.precision(6);
    text << *value;
    return text.str();
}

// The processes of a process group: a run is its process and all it started.
std::vector<std::string> groupMembers(pid_t group)
{
    std::vector<std::string> members;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string text = firstLine("/proc/" + pid + "/stat");
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 > text.size())
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, parent, processGroup;
        rest >> state >> parent >> processGroup;
        if (processGroup == std::to_string(group))
            members.push_back(pid);
    }
    return members;
}

// A process group's voluntary and involuntary context switches, over its threads.
std::pair<unsigned long long, unsigned long long> switches(pid_t group)
{
    unsigned long long voluntary = 0, involuntary = 0;
    std::error_code error;
    for (const std::string& pid : groupMembers(group))
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error))
        {
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
            {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    voluntary += std::stoull(line.substr(line.find(':') + 1));
                else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    involuntary += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    return {voluntary, involuntary};
}

// A process group's user and system time in clock ticks, its processes' and
// threads' included.
unsigned long long groupTicks(pid_t group)
{
    unsigned long long ticks = 0;
    for (const std::string& pid : groupMembers(group))
    {
        const std::string text = firstLine("/proc/" + pid + "/stat");
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i)
            rest >> skip; // the state to cmajflt: fields 3 to 13
        unsigned long long user = 0, system = 0;
        rest >> user >> system;
        ticks += user + system;
    }
    return ticks;
}

std::optional<double> availableMemoryMb()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string name; meminfo >> name;)
    {
        unsigned long long kb = 0;
        meminfo >> kb;
        if (name == "MemAvailable:")
            return double(kb) / 1024.0;
        meminfo.ignore(256, '\n');
    }
    return std::nullopt;
}

std::optional<double> runnable()
{
    std::ifstream stat("/proc/stat");
    for (std::string name; stat >> name;)
    {
        if (name == "procs_running")
        {
            double value = 0;
            stat >> value;
            return value;
        }
        stat.ignore(4096, '\n');
    }
    return std::nullopt;
}
}

CMachineSampler::CMachineSampler(pid_t run, pid_t helper, const std::string& path) : m_nRun(run), m_nHelper(helper)
{
    m_pFile = fopen(path.c_str(), "we");
    for (const std::string& path : matching("/sys/devices/system/cpu", "cpu", "cpufreq/scaling_cur_freq"))
        m_vFrequencies.push_back({path, std::nullopt, std::nullopt});
    m_vGovernorFiles = matching("/sys/devices/system/cpu", "cpu", "cpufreq/scaling_governor");
    for (const std::string& path : matching("/sys/class/thermal", "thermal_zone", "temp"))
        m_vTemperatures.push_back({path, std::nullopt, std::nullopt});
    if (m_pFile)
        writeHeader();
}

CMachineSampler::~CMachineSampler()
{
    if (m_pFile)
        fclose(m_pFile);
}

void CMachineSampler::writeHeader()
{
    std::string header = g_strSampleColumns;
    for (size_t i = 0; i < m_vFrequencies.size(); ++i)
        header += ",cpu" + std::to_string(i) + "_mhz";
    for (size_t i = 0; i < m_vGovernorFiles.size(); ++i)
        header += ",cpu" + std::to_string(i) + "_governor";
    for (size_t i = 0; i < m_vTemperatures.size(); ++i)
        header += ",thermal" + std::to_string(i) + "_c";
    fprintf(m_pFile, "%s\n", header.c_str());
}

CMachineSampler::tagCounters CMachineSampler::read(double seconds) const
{
    tagCounters counters;
    counters.fSeconds = seconds;
    std::istringstream cpu(firstLine("/proc/stat"));
    std::string label;
    unsigned long long field[8] = {};
    cpu >> label;
    for (unsigned long long& value : field)
        cpu >> value;
    // user nice system idle iowait irq softirq steal
    counters.nTotal = std::accumulate(field, field + 8, 0ull);
    // Time the hypervisor gave to other guests is steal, not other processes'.
    counters.nBusy = counters.nTotal - field[3] - field[4] - field[7];
    counters.nIowait = field[4];
    counters.nSteal = field[7];
    counters.nRunTicks = groupTicks(m_nRun) + (m_nHelper > 0 ? groupTicks(m_nHelper) : 0);
    const std::string pressure = firstLine("/proc/pressure/cpu");
    const size_t total = pressure.find("total=");
    if (total != std::string::npos)
        counters.nPressureUs = std::stoull(pressure.substr(total + 6));
    return counters;
}

void CMachineSampler::sample(double secondsSinceStart)
{
    const tagCounters now = read(secondsSinceStart);
    if (!m_stLast)
    {
        m_stLast = now;
        return;
    }
    const tagCounters& last = *m_stLast;
    const double ticks = double(now.nTotal - last.nTotal);
    if (ticks <= 0 || !m_pFile)
        return;
    const double busy = 100.0 * double(now.nBusy - last.nBusy) / ticks;
    // A process of the run that ended took its ticks with it.
    const double ownTicks = now.nRunTicks > last.nRunTicks ? double(now.nRunTicks - last.nRunTicks) : 0.0;
    const double own = std::min(busy, 100.0 * ownTicks / ticks);
    const double other = std::max(0.0, busy - own);
    const double steal = 100.0 * double(now.nSteal - last.nSteal) / ticks;
    const double iowait = 100.0 * double(now.nIowait - last.nIowait) / ticks;
    std::optional<double> pressure;
    const double elapsedUs = (now.fSeconds - last.fSeconds) * 1e6;
    if (now.nPressureUs && last.nPressureUs && elapsedUs > 0)
        pressure = std::min(100.0, 100.0 * double(*now.nPressureUs - *last.nPressureUs) / elapsedUs);
    const auto [voluntary, involuntary] = switches(m_nRun);
    std::string row = cell(now.fSeconds) + "," + cell(busy) + "," + cell(own) + "," + cell(other) + "," +
                      cell(steal) + "," + cell(iowait) + "," + cell(runnable()) + "," + cell(pressure) + "," +
                      cell(availableMemoryMb()) + "," + std::to_string(voluntary) + "," + std::to_string(involuntary);
    track(m_vFrequencies, 1000.0, true, row); // kHz to MHz
    for (const std::string& governor : m_vGovernorFiles)
        row += "," + firstLine(governor);
    track(m_vTemperatures, 1000.0, false, row); // millidegrees to degrees C
    fprintf(m_pFile, "%s\n", row.c_str());
    fflush(m_pFile);
    m_vOther.push_back(other);
    m_fStealMax = std::max(m_fStealMax, steal);
    m_stLast = now;
}

void CMachineSampler::track(std::vector<tagTrackedFile>& files, double divisor, bool lowest, std::string& row)
{
    for (tagTrackedFile& file : files)
    {
        const std::optional<double> raw = number(file.strPath);
        const std::optional<double> value = raw ? std::optional<double>(*raw / divisor) : std::nullopt;
        row += "," + cell(value);
        if (!value)
            continue;
        if (!file.fFirst)
            file.fFirst = file.fExtreme = value;
        file.fExtreme = lowest ? std::min(*file.fExtreme, *value) : std::max(*file.fExtreme, *value);
    }
}

tagMachineSummary CMachineSampler::summary() const
{
    tagMachineSummary summary;
    if (m_vOther.empty())
        return summary;
    summary.fOtherCpuMean = std::accumulate(m_vOther.begin(), m_vOther.end(), 0.0) / double(m_vOther.size());
    summary.fOtherCpuBusyShare =
        double(std::count_if(m_vOther.begin(), m_vOther.end(), [](double v) { return v > kBusyOtherPercent; })) /
        double(m_vOther.size());
    summary.fStealMax = m_fStealMax;
    for (const tagTrackedFile& cpu : m_vFrequencies)
        if (cpu.fFirst && *cpu.fFirst > 0)
            summary.fFrequencyDrop =
                std::max(summary.fFrequencyDrop.value_or(0.0), 100.0 * (1.0 - *cpu.fExtreme / *cpu.fFirst));
    for (const tagTrackedFile& zone : m_vTemperatures)
        if (zone.fFirst)
            summary.fTemperatureRise =
                std::max(summary.fTemperatureRise.value_or(-1e9), *zone.fExtreme - *zone.fFirst);
    return summary;
}

} // namespace velkor
