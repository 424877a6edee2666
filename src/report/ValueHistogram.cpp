/*
 * Counts values exactly below kExactLimit and in buckets above it, where each doubling of the
 * value has an equal number of buckets. The statistics are worked out from these counts, the exact
 * part holding the smaller values.
 */
#include "ValueHistogram.h"

#include <algorithm>
#include <cmath>

namespace
{
const unsigned int kExactBits = 16;
}

unsigned int CValueHistogram::octave(U64 value)
{
    // Needs a value of at least 65536, which gives octave 0; 131072 gives 1. Less would wrap
    // around, and zero has no defined result.
    return unsigned(63 - __builtin_clzll(value)) - kExactBits;
}

U64 CValueHistogram::bucketStart(unsigned int octave, unsigned int bucket)
{
    const unsigned int shift = octave + kExactBits - kSubBucketBits;
    return (U64(1u << kSubBucketBits) + bucket) << shift;
}

void CValueHistogram::addRare(U64 value)
{
    if (value < kExactLimit)
    {
        // The value must lie at or past the vector's end: with a longer vector, resize would cut
        // off counts.
        m_vExact.resize(size_t(value) + 1, 0);
        ++m_vExact[size_t(value)];
    }
    else
    {
        m_nMinLarge = std::min(m_nMinLarge, value);
        const unsigned int k = octave(value);
        if (k >= m_vOctaves.size())
            m_vOctaves.resize(k + 1);
        std::vector<U64>& buckets = m_vOctaves[k];
        if (buckets.empty())
            buckets.resize(1u << kSubBucketBits, 0);
        const unsigned int shift = k + kExactBits - kSubBucketBits;
        // The mask drops the leading one bit, which the octave already implies.
        ++buckets[(value >> shift) & ((1u << kSubBucketBits) - 1)];
    }
}

U64 CValueHistogram::min() const
{
    for (size_t v = 0; v < m_vExact.size(); ++v)
        if (m_vExact[v])
            return U64(v);
    return m_nCount ? m_nMinLarge : 0;
}

// From the counts, not from the frames: nothing more to do per frame.
double CValueHistogram::stddev() const
{
    if (!m_nCount)
        return 0.0;
    const double average = mean();
    double squares = 0;
    forEach([&](U64 value, U64 count) { squares += double(count) * (double(value) - average) * (double(value) - average); });
    return std::sqrt(squares / double(m_nCount));
}

// Rounds the rank up: 995/1000 of 200 values is the 199th smallest.
U64 CValueHistogram::quantile(U64 numerator, U64 denominator) const
{
    // The rank in whole numbers: a product like 0.07 x 100 must not round up.
    U64 rank = U64((U128(numerator) * m_nCount + denominator - 1) / denominator);
    rank = std::max<U64>(rank, 1);
    U64 seen = 0, found = m_nMax;
    bool done = false;
    forEach([&](U64 value, U64 count) {
        if (!done && (seen += count) >= rank)
        {
            found = value;
            done = true;
        }
    });
    // A bucket's value can differ from those counted in it, so the result is kept within the real
    // extremes.
    return std::clamp(found, min(), m_nMax);
}

// Walks down from the largest. Bucketed values count as their bucket's start, so the sum can fall
// short but not exceed.
U128 CValueHistogram::sumOfLargest(U64 count) const
{
    U128 sum = 0;
    for (size_t k = m_vOctaves.size(); k-- > 0 && count;)
        for (size_t b = m_vOctaves[k].size(); b-- > 0 && count;)
        {
            const U64 taken = std::min(count, m_vOctaves[k][b]);
            sum += U128(bucketStart(unsigned(k), unsigned(b))) * taken;
            count -= taken;
        }
    for (size_t v = m_vExact.size(); v-- > 0 && count;)
    {
        const U64 taken = std::min(count, m_vExact[v]);
        sum += U128(v) * taken;
        count -= taken;
    }
    return sum;
}

U64 CValueHistogram::countAbove(U64 threshold) const
{
    U64 above = 0;
    forEach([&](U64 value, U64 count) {
        if (value > threshold)
            above += count;
    });
    return above;
}
