#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// What the machine was doing beside one run, summed up for its manifest
// entry. An empty figure is a source the machine lacks.
struct tagMachineSummary
{
    std::optional<double> fOtherCpuMean;     // % of all CPUs
    std::optional<double> fOtherCpuBusyShare; // of the samples, those with others above 10 %
    std::optional<double> fStealMax;         // %
    std::optional<double> fFrequencyDrop;    // % below the start, the worst CPU
    std::optional<double> fTemperatureRise;  // degrees C, the worst zone
    std::string strSamplesError;             // why the samples' file is not whole; empty: it is
};

// Samples the machine's state into a CSV while a run goes: each sample is
// the change since the one before, so the first only sets the start.
class CMachineSampler
{
public:
    // `run`: the run's process group; `helper`, when there is one, the group
    // of a process that works for it (the private X server), counted with it.
    CMachineSampler(pid_t run, pid_t helper, const std::string& path);
    ~CMachineSampler();
    CMachineSampler(const CMachineSampler&) = delete;
    CMachineSampler& operator=(const CMachineSampler&) = delete;

    void sample(double secondsSinceStart);
    tagMachineSummary summary() const;

private:
    struct tagCounters
    {
        unsigned long long nBusy = 0, nTotal = 0, nSteal = 0, nIowait = 0;
        unsigned long long nRunTicks = 0, nVoluntary = 0, nInvoluntary = 0;
        std::optional<unsigned long long> nPressureUs;
        double fSeconds = 0;
    };
    // A value read from one file per CPU or zone, with its first reading and
    // its lowest or highest since.
    struct tagTrackedFile
    {
        std::string strPath;
        std::optional<double> fFirst, fExtreme;
    };
    tagCounters read(double seconds) const;
    void writeHeader();
    void writeRow(const std::string& row);
    // Reads each file scaled by `divisor` into the row, keeping the lowest
    // (or highest) reading of each.
    static void track(std::vector<tagTrackedFile>& files, double divisor, bool lowest, std::string& row);

    pid_t m_nRun;
    pid_t m_nHelper;
    FILE* m_pFile = nullptr;
    std::vector<tagTrackedFile> m_vFrequencies, m_vTemperatures;
    std::vector<std::string> m_vGovernorFiles;
    std::optional<tagCounters> m_stLast;
    std::vector<double> m_vOther;
    double m_fStealMax = 0;
    std::string m_strWriteError;
};

} // namespace velkor
