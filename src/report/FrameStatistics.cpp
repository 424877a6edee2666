/*
 * Collects frame times into one histogram per phase plus one for the GPU, and turns them into
 * summaries in milliseconds and rates in frames per second. Values stay in the source's integer
 * unit until a figure is asked for, when m_nUnitUs scales them. The frame count and the summed
 * time come from the total phase, so rates, shares and stutter rest on that histogram. Separately,
 * a timeline folds consecutive frames into buckets and halves their number when it is full, so
 * frames must be added in run order.
 */
#include "FrameStatistics.h"

#include <algorithm>
#include <limits>

// Each entry needs just enough frames for one to lie beyond the quantile, so p99 needs 100. Other
// code picks entries by position (2 is p99, 3 is p99.9), so the order must hold.
const tagQuantile g_stQuantiles[] = {
    {"p90", 90, 100, 10}, {"p95", 95, 100, 20}, {"p99", 99, 100, 100}, {"p99.9", 999, 1000, 1000}};
const size_t g_nQuantiles = sizeof g_stQuantiles / sizeof g_stQuantiles[0];

void CFrameStatistics::add(const tagFrame& frame)
{
    for (int phase = 0; phase < kPhaseCount; ++phase)
        m_stPhases[phase].add(frame.nValues[phase]);
    // A frame without a GPU time adds nothing here, so this histogram can hold fewer values than
    // there are frames.
    if (frame.nGpu)
        m_stGpu.add(*frame.nGpu);
}

double CFrameStatistics::totalMs() const
{
    return double(m_stPhases[kPhaseTotal].sum()) * double(m_nUnitUs) / 1000.0;
}

tagColumnSummary CFrameStatistics::summaryOf(const CValueHistogram& values, double totalMs) const
{
    tagColumnSummary s;
    s.nCount = values.count();
    s.fMin = milliseconds(values.min());
    s.fMean = values.mean() * double(m_nUnitUs) / 1000.0;
    s.fStddev = values.stddev() * double(m_nUnitUs) / 1000.0;
    s.fCv = s.fMean > 0 ? s.fStddev / s.fMean : 0.0;
    s.fMedian = milliseconds(values.quantile(1, 2));
    for (size_t q = 0; q < g_nQuantiles; ++q)
    {
        const tagQuantile& quantile = g_stQuantiles[q];
        // The column's own count decides, so a GPU column can lack quantiles that the phases have.
        // The empty entry keeps positions in step with g_stQuantiles.
        if (values.count() >= quantile.nFramesNeeded)
            s.vQuantiles.push_back(milliseconds(values.quantile(quantile.nNumerator, quantile.nDenominator)));
        else
            s.vQuantiles.push_back(std::nullopt);
    }
    s.fMax = milliseconds(values.max());
    s.fShare = totalMs > 0 ? double(values.sum()) * double(m_nUnitUs) / 1000.0 / totalMs : 0.0;
    return s;
}

tagColumnSummary CFrameStatistics::summary(int phase) const
{
    return summaryOf(m_stPhases[phase], totalMs());
}

tagColumnSummary CFrameStatistics::gpuSummary() const
{
    return summaryOf(m_stGpu, totalMs());
}

std::optional<double> CFrameStatistics::averageFps() const
{
    if (!frames())
        return std::nullopt;
    // A zero sum would make the division below divide by zero.
    if (!m_stPhases[kPhaseTotal].sum())
        return std::numeric_limits<double>::infinity();
    return double(frames()) * 1000.0 / totalMs();
}

std::optional<double> CFrameStatistics::slowestFps(U64 permille) const
{
    // Rounds down: 250 frames at 10 permille give 2, and 99 frames give 0, hence no rate.
    const U64 slowest = frames() * permille / 1000;
    if (!slowest)
        return std::nullopt;
    const double ms = milliseconds(1) * double(m_stPhases[kPhaseTotal].sumOfLargest(slowest));
    if (ms <= 0)
        return std::numeric_limits<double>::infinity();
    return double(slowest) * 1000.0 / ms;
}

std::optional<double> CFrameStatistics::quantileFps(size_t quantile) const
{
    const tagQuantile& q = g_stQuantiles[quantile];
    if (frames() < q.nFramesNeeded)
        return std::nullopt;
    const double ms = milliseconds(m_stPhases[kPhaseTotal].quantile(q.nNumerator, q.nDenominator));
    if (ms <= 0)
        return std::numeric_limits<double>::infinity();
    return 1000.0 / ms;
}

std::optional<tagStutter> CFrameStatistics::stutter() const
{
    const CValueHistogram& totals = m_stPhases[kPhaseTotal];
    if (!frames())
        return std::nullopt;
    const U64 median = totals.quantile(1, 2);
    // Doubling a median above half the 64-bit range would wrap to a small threshold, so it stops
    // at the maximum.
    const U64 threshold = median > ~U64(0) / 2 ? ~U64(0) : 2 * median;
    const U64 above = totals.countAbove(threshold);
    return tagStutter{milliseconds(threshold), above, double(above) / double(frames())};
}

// The first frame and the start stay those of `bucket`; only the end moves on to that of `next`.
void mergeBucket(CTimeline::tagBucket& bucket, const CTimeline::tagBucket& next)
{
    bucket.nFrames += next.nFrames;
    bucket.nEnd = next.nEnd;
    for (int phase = 0; phase < kPhaseCount; ++phase)
        bucket.nSums[phase] += next.nSums[phase];
    bucket.nMinTotal = std::min(bucket.nMinTotal, next.nMinTotal);
    bucket.nMaxTotal = std::max(bucket.nMaxTotal, next.nMaxTotal);
}

void CTimeline::add(U64 frame, const tagFrame& times)
{
    const U64 total = times.nValues[kPhaseTotal];
    // An unsigned sum smaller than one of its operands has wrapped; the end is then held at the
    // maximum.
    const U64 end = times.nStart + total < times.nStart ? ~U64(0) : times.nStart + total;
    if (m_vBuckets.empty() || m_vBuckets.back().nFrames == m_nBucketFrames)
    {
        // Full buckets merged pairwise are full again at twice the width, so
        // the frame still starts a new bucket.
        if (m_vBuckets.size() == 2 * m_nColumns)
        {
            // With 1000 columns, 2000 buckets of one frame become 1000 of two, and the current
            // frame opens the 1001st.
            m_vBuckets = halved(m_vBuckets);
            m_nBucketFrames *= 2;
        }
        tagBucket bucket;
        bucket.nFirstFrame = frame;
        bucket.nStart = times.nStart;
        // Left at its default of 0, the minimum would win each std::min below.
        bucket.nMinTotal = total;
        m_vBuckets.push_back(bucket);
    }
    tagBucket& bucket = m_vBuckets.back();
    ++bucket.nFrames;
    bucket.nEnd = end;
    for (int phase = 0; phase < kPhaseCount; ++phase)
        bucket.nSums[phase] += times.nValues[phase];
    bucket.nMinTotal = std::min(bucket.nMinTotal, total);
    bucket.nMaxTotal = std::max(bucket.nMaxTotal, total);
}

std::vector<CTimeline::tagBucket> CTimeline::halved(const std::vector<tagBucket>& buckets)
{
    std::vector<tagBucket> merged;
    merged.reserve(buckets.size() / 2 + 1);
    // With an odd count, the last bucket is carried over alone.
    for (size_t i = 0; i < buckets.size(); i += 2)
    {
        tagBucket bucket = buckets[i];
        if (i + 1 < buckets.size())
            mergeBucket(bucket, buckets[i + 1]);
        merged.push_back(bucket);
    }
    return merged;
}
