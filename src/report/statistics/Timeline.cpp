/*
 * Folds a stream of frames into a bounded list of buckets, in one pass and without keeping the
 * frames. Frames must arrive in run order, since a bucket takes its start from its first frame and
 * its end from its last. When the list is full, neighbours merge and the bucket width doubles.
 */
#include "report/statistics/Timeline.h"

#include <algorithm>

namespace velkor
{

void mergeBucket(CTimeline::tagBucket& bucket, const CTimeline::tagBucket& next)
{
    bucket.nFrames += next.nFrames;
    bucket.nEnd = next.nEnd;
    for (int phase = 0; phase < kPhaseCount; ++phase)
        bucket.nSums[phase] += next.nSums[phase];
    bucket.nMinTotal = std::min(bucket.nMinTotal, next.nMinTotal);
    bucket.nMaxTotal = std::max(bucket.nMaxTotal, next.nMaxTotal);
}

void CTimeline::add(const tagFrame& frame)
{
    const U64 total = frame.nValues[kPhaseTotal];
    if (m_vBuckets.empty() || m_vBuckets.back().nFrames == m_nBucketFrames)
    {
        // Full buckets merged pairwise are full again at twice the width, so
        // the frame still starts a new bucket.
        if (m_vBuckets.size() == 2 * m_nColumns)
        {
            // With 2 columns and one frame to a bucket, the fifth frame finds 4 full buckets,
            // merges them into 2 of two frames and opens a third.
            m_vBuckets = halved(m_vBuckets);
            m_nBucketFrames *= 2;
        }
        tagBucket bucket;
        bucket.nFirstFrame = frame.nNumber;
        bucket.nStart = frame.nStart;
        // The default of 0 would win every std::min below.
        bucket.nMinTotal = total;
        m_vBuckets.push_back(bucket);
    }
    tagBucket& bucket = m_vBuckets.back();
    ++bucket.nFrames;
    bucket.nEnd = frame.nStart + total;
    for (int phase = 0; phase < kPhaseCount; ++phase)
        bucket.nSums[phase] += frame.nValues[phase];
    bucket.nMinTotal = std::min(bucket.nMinTotal, total);
    bucket.nMaxTotal = std::max(bucket.nMaxTotal, total);
}

std::vector<CTimeline::tagBucket> CTimeline::halved(const std::vector<tagBucket>& buckets)
{
    std::vector<tagBucket> merged;
    merged.reserve(buckets.size() / 2 + 1);
    for (size_t i = 0; i < buckets.size(); i += 2)
    {
        tagBucket bucket = buckets[i];
        if (i + 1 < buckets.size())
            mergeBucket(bucket, buckets[i + 1]);
        merged.push_back(bucket);
    }
    return merged;
}

} // namespace velkor
