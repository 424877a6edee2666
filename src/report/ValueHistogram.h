#pragma once

#include "ReportTypes.h"

#include <cstddef>
#include <vector>

// The distribution of a column's values in bounded memory. Values below
// kExactLimit (velkor's milliseconds up to about a minute, a trace's
// microseconds up to 65 ms) are counted one by one, exactly. Larger values
// fall into buckets 1/1024 of their size wide, so a figure read from them is
// within 0.1 % (never above the true value), and the whole histogram stays
// under a megabyte whatever the input.
class CValueHistogram
{
public:
    static constexpr U64 kExactLimit = 65536;
    static constexpr unsigned int kSubBucketBits = 10;

    // Most values land in the exact counts: that path is kept inline.
    void add(U64 value)
    {
        if (value < m_vExact.size())
            ++m_vExact[size_t(value)];
        else
            addRare(value);
        ++m_nCount;
        m_nSum += value;
        m_nMax = value > m_nMax ? value : m_nMax;
    }
    U64 count() const { return m_nCount; }
    U128 sum() const { return m_nSum; }
    U64 min() const;
    U64 max() const { return m_nMax; }
    double mean() const { return m_nCount ? double(m_nSum) / double(m_nCount) : 0.0; }
    // Population standard deviation (bucket precision above kExactLimit).
    double stddev() const;
    // Nearest rank: the smallest value that at least numerator / denominator
    // of the values do not exceed (within the bucket precision). Needs values.
    U64 quantile(U64 numerator, U64 denominator) const;
    // Sum of the `count` largest values.
    U128 sumOfLargest(U64 count) const;
    // How many values exceed `threshold` (bucket precision above kExactLimit).
    U64 countAbove(U64 threshold) const;
    // visit(value, count) for each value or bucket present, ascending; a
    // bucket is visited with its least value.
    template <typename Visit>
    void forEach(Visit visit) const;

private:
    void addRare(U64 value);
    static unsigned int octave(U64 value);
    static U64 bucketStart(unsigned int octave, unsigned int bucket);

    std::vector<U64> m_vExact;
    // Octave k holds values from 2^(16 + k) to 2^(17 + k) - 1.
    std::vector<std::vector<U64>> m_vOctaves;
    U64 m_nCount = 0;
    U128 m_nSum = 0;
    U64 m_nMinLarge = ~U64(0); // the least value above the exact counts
    U64 m_nMax = 0;
};

template <typename Visit>
void CValueHistogram::forEach(Visit visit) const
{
    for (size_t v = 0; v < m_vExact.size(); ++v)
        if (m_vExact[v])
            visit(U64(v), m_vExact[v]);
    for (unsigned int k = 0; k < m_vOctaves.size(); ++k)
        for (unsigned int b = 0; b < m_vOctaves[k].size(); ++b)
            if (m_vOctaves[k][b])
                visit(bucketStart(k, b), m_vOctaves[k][b]);
}
