#pragma once

#include "TimingLine.h"
#include "ValueHistogram.h"

#include <optional>
#include <vector>

// One frame as a report sees it, in the source's unit (velkor's milliseconds,
// or a trace's microseconds).
struct tagFrame
{
    U64 nValues[kPhaseCount];
    std::optional<U64> nGpu;
    U64 nStart; // since the start of the run's first frame
};

// A percentile and the frames it needs before it means something.
struct tagQuantile
{
    const char* strName;
    U64 nNumerator;
    U64 nDenominator;
    U64 nFramesNeeded;
};
extern const tagQuantile g_stQuantiles[];
extern const size_t g_nQuantiles;

// A column's figures, in milliseconds.
struct tagColumnSummary
{
    U64 nCount;
    double fMin;
    double fMean;
    double fStddev;
    double fCv; // stddev / mean, 0 when the mean is 0
    double fMedian;
    std::vector<std::optional<double>> vQuantiles; // as g_stQuantiles; empty when too few frames
    double fMax;
    double fShare; // of the summed frame time, 0 to 1
};

struct tagStutter
{
    double fThresholdMs; // twice the median frame time
    U64 nFrames;         // frames longer than that
    double fShare;
};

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
    tagColumnSummary summary(int phase) const;
    tagColumnSummary gpuSummary() const;
    // Empty without frames; infinite when every frame took no measurable time.
    std::optional<double> averageFps() const;
    // Frames per second over the slowest `permille` thousandths of the frames
    // (10 for the 1 % low); empty with too few frames for one.
    std::optional<double> slowestFps(U64 permille) const;
    static U64 framesForSlowest(U64 permille) { return (1000 + permille - 1) / permille; }
    // Frames per second at the frame time of a quantile; empty with too few frames.
    std::optional<double> quantileFps(size_t quantile) const;
    std::optional<tagStutter> stutter() const;

private:
    tagColumnSummary summaryOf(const CValueHistogram& values, double totalMs) const;

    U64 m_nUnitUs;
    CValueHistogram m_stPhases[kPhaseCount];
    CValueHistogram m_stGpu;
};

// Frame times over the run, aggregated into at most 2 x `columns` buckets of
// consecutive frames whatever the run's length: each bucket keeps its time
// span, the sum of every phase and the least and greatest total.
class CTimeline
{
public:
    struct tagBucket
    {
        U64 nFirstFrame = 0;
        U64 nFrames = 0;
        U64 nStart = 0;
        U64 nEnd = 0;
        U128 nSums[kPhaseCount] = {};
        U64 nMinTotal = 0;
        U64 nMaxTotal = 0;
    };

    explicit CTimeline(size_t columns = 1000) : m_nColumns(columns) {}
    void add(U64 frame, const tagFrame& times);
    const std::vector<tagBucket>& buckets() const { return m_vBuckets; }

private:
    static std::vector<tagBucket> halved(const std::vector<tagBucket>& buckets);

    size_t m_nColumns;
    U64 m_nBucketFrames = 1;
    std::vector<tagBucket> m_vBuckets;
};

// Merges `next` into `bucket`, which comes right before it.
void mergeBucket(CTimeline::tagBucket& bucket, const CTimeline::tagBucket& next);
