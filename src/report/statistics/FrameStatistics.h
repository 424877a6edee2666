#pragma once

#include "report/reading/Frame.h"
#include "report/statistics/Quantiles.h"
#include "report/statistics/ValueHistogram.h"

#include <array>
#include <optional>

// A column's figures, in milliseconds.
struct tagColumnFigures
{
    U64 nCount;
    double fMin;
    double fMean;
    double fStddev; // population: the spread of these frames
    double fCv;     // stddev / mean, 0 when the mean is 0
    double fMedian;
    // By EQuantile; empty where the column has too few frames for one.
    std::array<std::optional<double>, kQuantileCount> vQuantiles;
    double fMax;
    double fShare; // of the summed frame time, 0 to 1
    bool bExact;   // false: the figures from buckets, within 0.1 %
};

struct tagStutter
{
    double fThresholdMs; // twice the median frame time
    U64 nFrames;         // frames longer than that
    double fShare;
};

// The distribution of every phase (and of the GPU time) of the frames added.
class CFrameStatistics
{
public:
    // `unitUs`: microseconds per unit of the values added.
    explicit CFrameStatistics(U64 unitUs = 1000) : m_nUnitUs(unitUs) {}

    void add(const tagFrame& frame);
    U64 unitUs() const { return m_nUnitUs; }
    U64 frames() const { return m_stPhases[kPhaseTotal].count(); }
    double totalMs() const;
    const CValueHistogram& phase(int phase) const { return m_stPhases[phase]; }
    const CValueHistogram& gpu() const { return m_stGpu; }
    double milliseconds(U64 value) const { return double(value) * double(m_nUnitUs) / 1000.0; }

    // Need at least one value.
    tagColumnFigures figures(int phase) const;
    tagColumnFigures gpuFigures() const;
    // Empty without frames; infinite when every frame took no measurable time.
    std::optional<double> averageFps() const;
    // Frames per second over the slowest `permille` thousandths of the frames
    // (10 for the 1 % low), a whole number of them rounded down; empty with
    // too few frames for one.
    std::optional<double> slowestFps(U64 permille) const;
    U64 slowestFrames(U64 permille) const { return frames() * permille / 1000; }
    static U64 framesForSlowest(U64 permille) { return (1000 + permille - 1) / permille; }
    // Frames per second at the frame time of a percentile; empty with too few frames.
    std::optional<double> quantileFps(EQuantile quantile) const;
    std::optional<tagStutter> stutter() const;

private:
    tagColumnFigures figuresOf(const CValueHistogram& values) const;

    U64 m_nUnitUs;
    CValueHistogram m_stPhases[kPhaseCount];
    CValueHistogram m_stGpu;
};
