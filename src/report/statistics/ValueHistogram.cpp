/*
 * Counts values in up to three stores: an array indexed by value for the small ones, a sorted list
 * of distinct large ones, and logarithmic buckets that replace that list for good once there are
 * too many distinct values. New large values wait unsorted until settle() folds them in, which the
 * reading methods trigger through forEach() or directly. Const methods can therefore change the
 * mutable members, so threads sharing a histogram need a lock even to read.
 */
#include "report/statistics/ValueHistogram.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
const unsigned int kDenseBits = 16;
// Pending values are folded in once there are this many, or as many as the
// distinct ones: sorting stays a small share of the work per value.
const size_t kPendingBatch = 65536;
}

// Needs a value of kDenseLimit or more: 65536 has its top bit at 16 and gives octave 0; a smaller
// one would wrap below zero.
unsigned int CValueHistogram::octave(U64 value)
{
    return unsigned(63 - __builtin_clzll(value)) - kDenseBits;
}

U64 CValueHistogram::bucketStart(unsigned int octave, unsigned int bucket)
{
    const unsigned int shift = octave + kDenseBits - kSubBucketBits;
    return (U64(1u << kSubBucketBits) + bucket) << shift;
}

// Reached for a small value only when it lies past the end of m_vDense, which then grows just far
// enough to index it.
void CValueHistogram::addRare(U64 value)
{
    if (value < kDenseLimit)
    {
        m_vDense.resize(size_t(value) + 1, 0);
        ++m_vDense[size_t(value)];
        return;
    }
    m_nMinLarge = std::min(m_nMinLarge, value);
    if (m_bBucketed)
    {
        addToBucket(value, 1);
        return;
    }
    m_vPending.push_back(value);
    if (m_vPending.size() >= std::max(kPendingBatch, m_vLarge.size()))
        settle();
}

void CValueHistogram::addToBucket(U64 value, U64 count) const
{
    const unsigned int k = octave(value);
    if (k >= m_vOctaves.size())
        m_vOctaves.resize(k + 1);
    std::vector<U64>& buckets = m_vOctaves[k];
    if (buckets.empty())
        buckets.resize(1u << kSubBucketBits, 0);
    const unsigned int shift = k + kDenseBits - kSubBucketBits;
    // The mask drops the leading 1 bit, which bucketStart() puts back: 70000 is in octave 0, 70000
    // >> 6 is 1093, so it lands in bucket 69, which starts at 69952.
    buckets[(value >> shift) & ((1u << kSubBucketBits) - 1)] += count;
}

size_t CValueHistogram::denseDistinct() const
{
    return size_t(std::count_if(m_vDense.begin(), m_vDense.end(), [](U64 count) { return count != 0; }));
}

void CValueHistogram::settle() const
{
    if (m_vPending.empty())
        return;
    std::sort(m_vPending.begin(), m_vPending.end());
    std::vector<std::pair<U64, U64>> merged;
    merged.reserve(m_vLarge.size() + m_vPending.size());
    size_t i = 0, j = 0;
    while (i < m_vLarge.size() || j < m_vPending.size())
    {
        // On a tie the entry of m_vLarge goes first, and the pending value then adds to its count.
        const bool pending = i == m_vLarge.size() || (j < m_vPending.size() && m_vPending[j] < m_vLarge[i].first);
        std::pair<U64, U64> next = pending ? std::pair<U64, U64>(m_vPending[j++], 1) : m_vLarge[i++];
        if (!merged.empty() && merged.back().first == next.first)
            merged.back().second += next.second;
        else
            merged.push_back(next);
    }
    m_vPending.clear();
    m_vPending.shrink_to_fit();
    if (merged.size() + denseDistinct() <= kExactDistinct)
    {
        m_vLarge.swap(merged);
        return;
    }
    // Never reset: from here on addRare() goes straight to the buckets and m_vPending stays empty.
    m_bBucketed = true;
    m_vLarge.clear();
    m_vLarge.shrink_to_fit();
    for (const std::pair<U64, U64>& value : merged)
        addToBucket(value.first, value.second);
}

bool CValueHistogram::exact() const
{
    settle();
    return !m_bBucketed;
}

U64 CValueHistogram::min() const
{
    for (size_t v = 0; v < m_vDense.size(); ++v)
        if (m_vDense[v])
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

U64 CValueHistogram::quantile(U64 numerator, U64 denominator) const
{
    // The rank in whole numbers: a product like 0.07 x 100 must not round up.
    U64 rank = U64((U128(numerator) * m_nCount + denominator - 1) / denominator);
    rank = std::max<U64>(rank, 1);
    U64 seen = 0, found = m_nMax;
    bool done = false;
    forEach([&](U64 value, U64 count) {
        // forEach() cannot stop early, so `done` keeps later values from replacing the one found.
        if (!done && (seen += count) >= rank)
        {
            found = value;
            done = true;
        }
    });
    // A bucket is reported by its start, which may lie below the least value really added.
    return std::clamp(found, min(), m_nMax);
}

U128 CValueHistogram::sumOfLargest(U64 count) const
{
    settle();
    U128 sum = 0;
    auto take = [&](U64 value, U64 present) {
        const U64 taken = std::min(count, present);
        sum += U128(value) * taken;
        count -= taken;
    };
    // From the largest down: the octaves, the distinct values, then the dense array. `take` lowers
    // `count`, which ends the loops; a count beyond the values present sums them all.
    for (size_t k = m_vOctaves.size(); k-- > 0 && count;)
        for (size_t b = m_vOctaves[k].size(); b-- > 0 && count;)
            take(bucketStart(unsigned(k), unsigned(b)), m_vOctaves[k][b]);
    for (size_t i = m_vLarge.size(); i-- > 0 && count;)
        take(m_vLarge[i].first, m_vLarge[i].second);
    for (size_t v = m_vDense.size(); v-- > 0 && count;)
        take(U64(v), m_vDense[v]);
    return sum;
}

// A bucket counts by its least value, so the one that holds the threshold is left out whole.
U64 CValueHistogram::countAbove(U128 threshold) const
{
    U64 above = 0;
    forEach([&](U64 value, U64 count) {
        if (value > threshold)
            above += count;
    });
    return above;
}

} // namespace velkor
