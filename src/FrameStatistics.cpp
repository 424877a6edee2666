/*
 * Gathers frame times into exact histograms and a timeline of bounded size, and derives averages,
 * percentiles and low frame rates from them. CFrameStatistics keeps one CValueHistogram per phase
 * and answers its questions from their counts and sums, so no single frame is stored. CTimeline
 * groups consecutive frames into buckets and merges neighbours when it has too many.
 */
#include "FrameStatistics.h"

#include <algorithm>
#include <limits>

void CValueHistogram::add(U64 value)
{
    // Common small values are counted in a vector indexed by value, rare large ones in an ordered
    // map. Every small value lies below every large one, so walking the vector and then the map
    // visits the values in ascending order.
    if (value < kSmallLimit)
    {
        if (value >= m_vSmall.size())
            m_vSmall.resize(size_t(value) + 1, 0);
        ++m_vSmall[size_t(value)];
    }
    else
        ++m_mapLarge[value];
    ++m_nCount;
    m_nSum += value;
    if (value > m_nMax)
        m_nMax = value;
}

double CValueHistogram::mean() const
{
    return m_nCount ? double(m_nSum) / double(m_nCount) : 0.0;
}

U64 CValueHistogram::percentile(unsigned int percent) const
{
    // The rank in whole numbers: a product like 0.07 x 100 must not round up.
    U64 rank = U64((U128(percent) * m_nCount + 99) / 100);
    // Rank 1 is the smallest value. For 10 values, 50 percent gives (500 + 99) / 100 = 5 and 95
    // percent gives 10. An empty histogram finds no value at rank 1 and falls through to m_nMax.
    if (rank < 1)
        rank = 1;
    U64 seen = 0;
    for (size_t v = 0; v < m_vSmall.size(); ++v)
        if ((seen += m_vSmall[v]) >= rank)
            return U64(v);
    for (const auto& entry : m_mapLarge)
        if ((seen += entry.second) >= rank)
            return entry.first;
    return m_nMax;
}

U128 CValueHistogram::sumOfLargest(U64 count) const
{
    U128 sum = 0;
    // Walks down from the largest value, taking as many of each as are still wanted: the largest 2
    // of 10, 10 and 30 sum to 30 + 10 = 40. A count beyond the number of values sums them all.
    for (auto entry = m_mapLarge.rbegin(); entry != m_mapLarge.rend() && count; ++entry)
    {
        const U64 taken = std::min(count, entry->second);
        sum += U128(entry->first) * taken;
        count -= taken;
    }
    for (size_t v = m_vSmall.size(); v-- > 0 && count;)
    {
        const U64 taken = std::min(count, m_vSmall[v]);
        sum += U128(v) * taken;
        count -= taken;
    }
    return sum;
}

void CTimeline::add(U64 frame, const tagFrameTimes& times)
{
    const U64 total = times.nValues[kPhaseTotal];
    // Only the last bucket may be part full, and frames must arrive in order. At 2 * m_nColumns
    // full buckets the width doubles: with 100 columns, 200 buckets of 4 frames become 100 of 8.
    if (m_vBuckets.empty() || m_vBuckets.back().nFrames == m_nBucketFrames)
    {
        // Full buckets merged pairwise are full again at twice the width, so
        // the frame still starts a new bucket.
        if (m_vBuckets.size() == 2 * m_nColumns)
        {
            m_vBuckets = halved(m_vBuckets);
            m_nBucketFrames *= 2;
        }
        tagBucket bucket;
        bucket.nFirstFrame = frame;
        bucket.nMinTotal = total;
        m_vBuckets.push_back(bucket);
    }
    tagBucket& bucket = m_vBuckets.back();
    ++bucket.nFrames;
    for (int phase = 0; phase < kPhaseCount; ++phase)
        bucket.nSums[phase] += times.nValues[phase];
    bucket.nMinTotal = std::min(bucket.nMinTotal, total);
    bucket.nMaxTotal = std::max(bucket.nMaxTotal, total);
}

std::vector<CTimeline::tagBucket> CTimeline::columns(size_t columns) const
{
    std::vector<tagBucket> merged = m_vBuckets;
    // Halving can land below the limit: 150 buckets for 100 columns become 75. A single bucket
    // halves to itself, so columns must be at least 1.
    while (merged.size() > columns)
        merged = halved(merged);
    return merged;
}

// Merges neighbouring buckets pairwise, so a bucket spans twice the frames.
std::vector<CTimeline::tagBucket> CTimeline::halved(const std::vector<tagBucket>& buckets)
{
    std::vector<tagBucket> merged;
    merged.reserve(buckets.size() / 2 + 1);
    for (size_t i = 0; i < buckets.size(); i += 2)
    {
        tagBucket bucket = buckets[i];
        // With an odd number of buckets the last has no partner and is kept as it is.
        if (i + 1 < buckets.size())
        {
            const tagBucket& next = buckets[i + 1];
            bucket.nFrames += next.nFrames;
            for (int phase = 0; phase < kPhaseCount; ++phase)
                bucket.nSums[phase] += next.nSums[phase];
            bucket.nMinTotal = std::min(bucket.nMinTotal, next.nMinTotal);
            bucket.nMaxTotal = std::max(bucket.nMaxTotal, next.nMaxTotal);
        }
        merged.push_back(bucket);
    }
    return merged;
}

void CFrameStatistics::add(const tagFrameTimes& times)
{
    for (int phase = 0; phase < kPhaseCount; ++phase)
        m_stPhases[phase].add(times.nValues[phase]);
}

tagPhaseSummary CFrameStatistics::summary(int phase) const
{
    const CValueHistogram& h = m_stPhases[phase];
    tagPhaseSummary s;
    s.fMean = h.mean();
    s.nMedian = h.percentile(50);
    // Too few frames would make a high percentile little more than the maximum, so it is set only
    // from a minimum count on.
    if (h.count() >= kFramesForP95)
        s.nP95 = h.percentile(95);
    if (h.count() >= kFramesForP99)
        s.nP99 = h.percentile(99);
    s.nMax = h.max();
    const U128 total = totalMs();
    s.fShare = total ? double(h.sum()) / double(total) : 0.0;
    return s;
}

std::optional<double> CFrameStatistics::averageFps() const
{
    if (!frames())
        return std::nullopt;
    // Frames that all took 0 ms have no finite rate.
    if (!totalMs())
        return std::numeric_limits<double>::infinity();
    return double(frames()) * 1000.0 / double(totalMs());
}

std::optional<double> CFrameStatistics::lowFps(U64 permille) const
{
    // The slowest permille of the frames, rounded down: at 10 permille, 250 frames give 2, and if
    // those took 40 and 60 ms the rate is 2 * 1000 / 100 = 20. Below 100 frames there are none,
    // hence no figure.
    const U64 slowest = frames() * permille / 1000;
    if (!slowest)
        return std::nullopt;
    const U128 time = m_stPhases[kPhaseTotal].sumOfLargest(slowest);
    if (!time)
        return std::numeric_limits<double>::infinity();
    return double(slowest) * 1000.0 / double(time);
}
