#pragma once

#include "TimingLine.h"

#include <map>
#include <optional>
#include <vector>

typedef unsigned __int128 U128;

// Exact distribution of whole-millisecond values: a count per value, so its
// size grows with the number of distinct values, never with the frames.
class CValueHistogram
{
public:
    void add(U64 value);
    U64 count() const { return m_nCount; }
    U128 sum() const { return m_nSum; }
    U64 max() const { return m_nMax; }
    double mean() const;
    // Nearest rank: the smallest value that at least `percent` % of the
    // values do not exceed. Needs at least one value.
    U64 percentile(unsigned int percent) const;
    // Sum of the `count` largest values.
    U128 sumOfLargest(U64 count) const;
    // Calls visit(value, count) for every value present, in ascending order.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (size_t v = 0; v < m_vSmall.size(); ++v)
            if (m_vSmall[v])
                visit(U64(v), m_vSmall[v]);
        for (const auto& entry : m_mapLarge)
            visit(entry.first, entry.second);
    }

private:
    // Frame times are almost always small: those are counted in a flat array.
    static const U64 kSmallLimit = 65536;
    std::vector<U64> m_vSmall;
    std::map<U64, U64> m_mapLarge;
    U64 m_nCount = 0;
    U128 m_nSum = 0;
    U64 m_nMax = 0;
};

// Frame times over the run, aggregated into at most 2 x `columns` buckets of
// consecutive frames whatever the run's length: each bucket keeps the mean of
// every phase and the least and greatest total.
class CTimeline
{
public:
    struct tagBucket
    {
        U64 nFirstFrame = 0;
        U64 nFrames = 0;
        U128 nSums[kPhaseCount] = {};
        U64 nMinTotal = 0;
        U64 nMaxTotal = 0;
    };

    explicit CTimeline(size_t columns = 1000) : m_nColumns(columns) {}
    void add(U64 frame, const tagFrameTimes& times);
    const std::vector<tagBucket>& buckets() const { return m_vBuckets; }
    // The buckets merged pairwise until no more than `columns` remain.
    std::vector<tagBucket> columns(size_t columns) const;

private:
    static std::vector<tagBucket> halved(const std::vector<tagBucket>& buckets);

    size_t m_nColumns;
    U64 m_nBucketFrames = 1;
    std::vector<tagBucket> m_vBuckets;
};

struct tagPhaseSummary
{
    double fMean;
    U64 nMedian;
    std::optional<U64> nP95;
    std::optional<U64> nP99;
    U64 nMax;
    double fShare; // of the total time, 0 to 1
};

class CFrameStatistics
{
public:
    // Frames a figure needs before it means something.
    static const U64 kFramesForP95 = 20;
    static const U64 kFramesForP99 = 100;

    void add(const tagFrameTimes& times);
    U64 frames() const { return m_stPhases[kPhaseTotal].count(); }
    U128 totalMs() const { return m_stPhases[kPhaseTotal].sum(); }
    const CValueHistogram& phase(int phase) const { return m_stPhases[phase]; }
    // Needs at least one frame.
    tagPhaseSummary summary(int phase) const;
    // Empty without frames; infinite when every frame took under 1 ms.
    std::optional<double> averageFps() const;
    // Frames per second over the slowest `permille` thousandths of the frames
    // (10 for the 1% low); empty when there are too few frames for one.
    std::optional<double> lowFps(U64 permille) const;
    static U64 framesForLow(U64 permille) { return (1000 + permille - 1) / permille; }

private:
    CValueHistogram m_stPhases[kPhaseCount];
};
