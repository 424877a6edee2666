#pragma once

#include "report/reading/Frame.h"

#include <cstddef>
#include <vector>

namespace velkor
{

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
        U128 nStart = 0;
        U128 nEnd = 0;
        U128 nSums[kPhaseCount] = {};
        U64 nMinTotal = 0;
        U64 nMaxTotal = 0;
    };

    explicit CTimeline(size_t columns = 1000) : m_nColumns(columns) {}
    void add(const tagFrame& frame);
    const std::vector<tagBucket>& buckets() const { return m_vBuckets; }

private:
    static std::vector<tagBucket> halved(const std::vector<tagBucket>& buckets);

    size_t m_nColumns;
    U64 m_nBucketFrames = 1;
    std::vector<tagBucket> m_vBuckets;
};

// Merges `next` into `bucket`, which comes right before it.
void mergeBucket(CTimeline::tagBucket& bucket, const CTimeline::tagBucket& next);

} // namespace velkor
