#pragma once

#include "report/reading/Frame.h"
#include "report/statistics/Quantiles.h"
#include "report/statistics/ValueHistogram.h"

#include <algorithm>
#include <array>
#include <optional>

namespace velkor
{

// Whole units (a log's milliseconds, a trace's microseconds) carry a figure
// only where it is long against the unit: a value of 20 units is known
// within 5 %. Below that a median or a percentile is the step of the clock,
// not the frame. The rule holds figure by figure: a p99 of 44 units is
// shown beside a median of 14 that is not, since the slow frames are what
// a fast GPU's tail is made of. The spread stands on every value and goes
// with the median. The mean stays: the units a phase counts are the clock's
// ticks that fell inside it, which add up to its time whatever its length.
inline constexpr U64 kResolvedUnits = 20;

// A column's figures, in milliseconds. The spread and the median are empty
// where the unit cannot carry the median (bBelowResolution), a percentile
// where it cannot carry that percentile (vQuantileBelowResolution).
struct tagColumnFigures
{
    U64 nCount;
    U64 nMinUnits, nMaxUnits; // the least and greatest as counted, exactly
    double fMin;
    double fMean;
    std::optional<double> fStddev; // population: the spread of these frames
    std::optional<double> fCv;     // stddev / mean, 0 when the mean is 0
    std::optional<double> fMedian;
    // By EQuantile; empty where the column has too few frames for one.
    std::array<std::optional<double>, kQuantileCount> vQuantiles;
    double fMax;
    double fShare; // of the summed frame time, 0 to 1
    bool bExact;   // false: the figures from buckets, within 0.1 %
    bool bBelowResolution; // a column whose median is under kResolvedUnits
    std::array<bool, kQuantileCount> vQuantileBelowResolution;
};

struct tagStutter
{
    double fThresholdMs; // twice the median frame time
    U64 nFrames;         // frames longer than that
    double fShare;
};

// How many of the frames added the compositor reported shown, discarded, or
// not at all.
struct tagShownCounts
{
    U64 nPresented = 0;
    U64 nDiscarded = 0;
    U64 nUnreported = 0;
    // Of those presented, those whose flags the trace has, and of them
    // those the display stamped (at a vertical blank, by its clock, or its
    // completion seen by the hardware).
    U64 nWithFlags = 0;
    U64 nStampedByDisplay = 0;
};

// The distribution of every phase (and of the GPU time) of the frames added,
// and where the compositor reported them, of the intervals between their
// presentations and of the time from each swap's end to its presentation.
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
    // The frame time a frame-time axis that spans decades begins at, in units.
    U64 axisStartTotal() const
    {
        return std::max<U64>(m_stPhases[kPhaseTotal].quantile(g_nAxisStartNumerator, g_nAxisStartDenominator), 1);
    }
    const CValueHistogram& gpu() const { return m_stGpu; }
    // Frames whose GPU time passes their span, from their start to the next
    // frame's: the GPU finished their work after the next frame began.
    U64 gpuPastItsFrame() const { return m_nGpuPastItsFrame; }
    const tagShownCounts& shown() const { return m_stShown; }
    const CValueHistogram& presentIntervals() const { return m_stPresentIntervals; }
    const CValueHistogram& swapToPresent() const { return m_stSwapToPresent; }
    double milliseconds(U64 value) const { return double(value) * double(m_nUnitUs) / 1000.0; }

    // Whether whole units carry the column's distribution (see kResolvedUnits).
    bool resolved(const CValueHistogram& values) const;
    // The total time's error, 95 %, in milliseconds: from whole milliseconds
    // each frame counts the clock's ticks inside it, one more or one fewer
    // than its time holds; 0 from a trace.
    double totalErrorMs() const;

    // Need at least one value.
    tagColumnFigures figures(int phase) const;
    tagColumnFigures gpuFigures() const;
    // Need at least one value each.
    tagColumnFigures presentIntervalFigures() const { return figuresOf(m_stPresentIntervals); }
    tagColumnFigures swapToPresentFigures() const { return figuresOf(m_stSwapToPresent); }
    // Frames per second over the slowest `permille` thousandths of the frames
    // (10 for the 1 % low), a whole number of them rounded down; empty with
    // too few frames for one, or where the slowest of them lie under the
    // unit's resolution (the next two: where the figure itself does).
    std::optional<double> slowestFps(U64 permille) const;
    U64 slowestFrames(U64 permille) const { return frames() * permille / 1000; }
    static U64 framesForSlowest(U64 permille) { return (1000 + permille - 1) / permille; }
    // Frames per second at the frame time of a percentile; empty with too few frames.
    std::optional<double> quantileFps(EQuantile quantile) const;
    // Empty where twice the median lies under the unit's resolution.
    std::optional<tagStutter> stutter() const;

private:
    tagColumnFigures figuresOf(const CValueHistogram& values) const;
    void addShown(const tagFrame& frame);

    U64 m_nUnitUs;
    CValueHistogram m_stPhases[kPhaseCount];
    CValueHistogram m_stGpu;
    tagShownCounts m_stShown;
    CValueHistogram m_stPresentIntervals;
    CValueHistogram m_stSwapToPresent;
    std::optional<U128> m_nLastShownAt;
    std::optional<std::pair<U128, U64>> m_stLastGpu; // the last frame's start and GPU time
    U64 m_nGpuPastItsFrame = 0;
};

} // namespace velkor
