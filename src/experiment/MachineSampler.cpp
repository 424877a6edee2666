/*
 * Measures how busy the machine is while a run goes, and how much of that is not the run's own
 * doing. Each sample() reads the kernel's running totals from /proc, takes the difference from the
 * previous reading, and writes it as a CSV row along with the clocks, governors and temperatures
 * of the moment. The same call keeps the few figures that summary() later condenses, so the
 * summary does not depend on the file: if the file cannot be opened or written, sampling goes on
 * and the error is handed over with the summary. The first call only stores a starting point, so
 * at least two are needed for any figure.
 */
#include "experiment/MachineSampler.h"

#include "format/ExperimentFormat.h"
#include "host/Processes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

namespace velkor
{

namespace
{
// Compared with "greater than": a sample at exactly 10 % does not count as busy.
const double kBusyOtherPercent = 10.0;

// Empty when the file cannot be opened or does not start with a number, so a reading that fails is
// not taken for a zero.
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
    // The error_code forms do not throw: a folder the machine lacks gives an empty list, and so no
    // columns.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        const std::string name = entry->path().filename().string();
        // Only digits may follow the prefix: cpu0 passes, while cpufreq and cpuidle in the same
        // folder do not.
        const bool numbered = name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
                              std::all_of(name.begin() + long(prefix.size()), name.end(), ::isdigit);
        std::error_code missing;
        if (numbered && std::filesystem::exists(entry->path() / file, missing))
            found.push_back((entry->path() / file).string());
    }
    // Directory order is unspecified; sorting the paths as text fixes it.
    std::sort(found.begin(), found.end());
    return found;
}

// An empty cell stands for a missing value, so that the columns after it keep their places. Six
// significant digits are written: 1234.567 becomes 1234.57.
std::string cell(const std::optional<double>& value)
{
    if (!value)
        return "";
    std::ostringstream text;
    text.precision(6);
    text << *value;
    return text.str();
}

// The run's CPU ticks (its processes' and threads', those of the children
// they reaped, and its helper's: the private X server) and its own context
// switches, from one pass over /proc. A process that ends while it is read
// is not counted.
struct tagGroupCounts
{
    unsigned long long nTicks = 0, nVoluntary = 0, nInvoluntary = 0;
};

tagGroupCounts groupCounts(pid_t run, pid_t helper)
{
    tagGroupCounts counts;
    for (const pid_t pid : processIds())
    {
        const std::optional<tagProcessStat> stat = processStat(pid);
        // A helper of 0 or less means there is none, so its group is not compared.
        if (!stat || (stat->nGroup != run && (helper <= 0 || stat->nGroup != helper)))
            continue;
        counts.nTicks += stat->nOwnTicks + stat->nChildrenTicks;
        // The helper's ticks are counted above, but its context switches are not: those columns
        // describe the run alone.
        if (stat->nGroup != run)
            continue;
        if (const auto switches = contextSwitches(pid))
        {
            counts.nVoluntary += switches->first;
            counts.nInvoluntary += switches->second;
        }
    }
    return counts;
}

// Reads name and number pairs until the wanted one; the kernel gives kB, so 2048 becomes 2 MB.
// Empty if the line is not there.
std::optional<double> availableMemoryMb()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string name; meminfo >> name;)
    {
        unsigned long long kb = 0;
        meminfo >> kb;
        if (name == "MemAvailable:")
            return double(kb) / 1024.0;
        // Skips the unit, where there is one, so that the next read starts at a name.
        meminfo.ignore(256, '\n');
    }
    return std::nullopt;
}

// The count covers the whole machine, the run's own runnable threads among them. The 14 skipped
// characters are the label and its space.
std::optional<double> runnable()
{
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);)
        if (line.rfind("procs_running ", 0) == 0)
            if (const std::optional<unsigned long long> value = leadingNumber(line.substr(14)))
                return double(*value);
    return std::nullopt;
}
}

CMachineSampler::CMachineSampler(pid_t run, pid_t helper, const std::string& path) : m_nRun(run), m_nHelper(helper)
{
    // The "e" opens the file close-on-exec, so programs started later do not inherit it.
    m_pFile = fopen(path.c_str(), "we");
    if (!m_pFile)
        m_strWriteError = std::string("cannot be written: ") + strerror(errno);
    // The lists are made once, here: the header and each row walk the same ones, so the number of
    // columns cannot change during a run.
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
    // writeRow() closes the file and clears the pointer when a write fails, so this does not close
    // it twice.
    if (m_pFile)
        fclose(m_pFile);
}

// A row that cannot be written (a full disk) ends the file where it is, and
// the summary says so: samples cut short are never taken for the whole run.
void CMachineSampler::writeRow(const std::string& row)
{
    if (!m_pFile)
        return;
    // fprintf() may only fill the buffer; a full disk often shows at the flush. Flushing each row
    // also keeps the earlier ones if this process ends abruptly.
    if (fprintf(m_pFile, "%s\n", row.c_str()) < 0 || fflush(m_pFile) != 0)
    {
        m_strWriteError = std::string("cut short: ") + strerror(errno);
        fclose(m_pFile);
        m_pFile = nullptr;
    }
}

// The order here (fixed columns, frequencies, governors, temperatures) must stay the one in which
// sample() builds its row.
void CMachineSampler::writeHeader()
{
    std::string header = g_strSampleColumns;
    for (size_t i = 0; i < m_vFrequencies.size(); ++i)
        header += ",cpu" + std::to_string(i) + "_mhz";
    for (size_t i = 0; i < m_vGovernorFiles.size(); ++i)
        header += ",cpu" + std::to_string(i) + "_governor";
    for (size_t i = 0; i < m_vTemperatures.size(); ++i)
        header += ",thermal" + std::to_string(i) + "_c";
    writeRow(header);
}

CMachineSampler::tagCounters CMachineSampler::read(double seconds) const
{
    tagCounters counters;
    counters.fSeconds = seconds;
    std::istringstream cpu(firstLineOf("/proc/stat"));
    std::string label;
    // Eight fields are enough: the guest times that follow them on the line are already contained
    // in user and nice, and would be counted twice.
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
    const tagGroupCounts run = groupCounts(m_nRun, m_nHelper);
    counters.nRunTicks = run.nTicks;
    counters.nVoluntary = run.nVoluntary;
    counters.nInvoluntary = run.nInvoluntary;
    // The line carries a running total of microseconds in which some task waited for a CPU.
    // Without the file or the field, the counter stays empty and so does the column.
    const std::string pressure = firstLineOf("/proc/pressure/cpu");
    const size_t total = pressure.find("total=");
    if (total != std::string::npos)
        counters.nPressureUs = leadingNumber(pressure.substr(total + 6));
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
    // Ticks of all CPUs together. If none has passed, there is nothing to divide by; the old
    // starting point is kept, so the next sample covers the longer stretch.
    const double ticks = double(now.nTotal - last.nTotal);
    if (ticks <= 0)
        return;
    // With 400 ticks passed, 200 of them busy and 120 the run's, busy is 50 %, own 30 % and other
    // 20 %.
    const double busy = 100.0 * double(now.nBusy - last.nBusy) / ticks;
    // A process of the run that ended took its ticks with it.
    const double ownTicks = now.nRunTicks > last.nRunTicks ? double(now.nRunTicks - last.nRunTicks) : 0.0;
    // The machine's ticks and the run's are read one after the other, so the run's share can come
    // out above the total; the cap keeps it within.
    const double own = std::min(busy, 100.0 * ownTicks / ticks);
    const double other = std::max(0.0, busy - own);
    const double steal = 100.0 * double(now.nSteal - last.nSteal) / ticks;
    const double iowait = 100.0 * double(now.nIowait - last.nIowait) / ticks;
    std::optional<double> pressure;
    const double elapsedUs = (now.fSeconds - last.fSeconds) * 1e6;
    // 250000 µs of waiting in one second is 25 %. The cap is for the total and our clock not being
    // read at the same instant.
    if (now.nPressureUs && last.nPressureUs && elapsedUs > 0)
        pressure = std::min(100.0, 100.0 * double(*now.nPressureUs - *last.nPressureUs) / elapsedUs);
    // The context switches go in as the counts read now, unlike the CPU shares, which are changes
    // since the last sample.
    std::string row = cell(now.fSeconds) + "," + cell(busy) + "," + cell(own) + "," + cell(other) + "," +
                      cell(steal) + "," + cell(iowait) + "," + cell(runnable()) + "," + cell(pressure) + "," +
                      cell(availableMemoryMb()) + "," + std::to_string(now.nVoluntary) + "," + std::to_string(now.nInvoluntary);
    track(m_vFrequencies, 1000.0, true, row); // kHz to MHz
    for (const std::string& governor : m_vGovernorFiles)
        row += "," + firstLineOf(governor);
    track(m_vTemperatures, 1000.0, false, row); // millidegrees to degrees C
    writeRow(row);
    // Kept whether or not the row could be written.
    m_vOther.push_back(other);
    m_fStealMax = std::max(m_fStealMax, steal);
    m_stLast = now;
}

// The first reading kept is that of the first row, since sample() returns before this on its
// opening call. A reading that fails leaves an empty cell and does not touch the figures kept.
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
    summary.strSamplesError = m_strWriteError;
    // No row was completed: the figures stay empty, and only the file's error is passed on.
    if (m_vOther.empty())
        return summary;
    // The mean is in percent, the share a fraction from 0 to 1: samples of 5, 10, 12 and 30 % give
    // a mean of 14.25 and a share of 0.5.
    summary.fOtherCpuMean = std::accumulate(m_vOther.begin(), m_vOther.end(), 0.0) / double(m_vOther.size());
    summary.fOtherCpuBusyShare =
        double(std::count_if(m_vOther.begin(), m_vOther.end(), [](double v) { return v > kBusyOtherPercent; })) /
        double(m_vOther.size());
    summary.fStealMax = m_fStealMax;
    // Each CPU is compared with its own first reading and the largest drop kept: 3000 MHz at first
    // and 2400 at the lowest is 20 %. A first reading of 0 would divide by zero.
    for (const tagTrackedFile& cpu : m_vFrequencies)
        if (cpu.fFirst && *cpu.fFirst > 0)
            summary.fFrequencyDrop =
                std::max(summary.fFrequencyDrop.value_or(0.0), 100.0 * (1.0 - *cpu.fExtreme / *cpu.fFirst));
    // The extreme starts out as the first reading, so a zone that only cools gives 0, not a
    // negative rise.
    for (const tagTrackedFile& zone : m_vTemperatures)
        if (zone.fFirst)
            summary.fTemperatureRise =
                std::max(summary.fTemperatureRise.value_or(-1e9), *zone.fExtreme - *zone.fFirst);
    return summary;
}

} // namespace velkor
