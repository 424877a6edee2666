#pragma once

#include "report/reading/Frame.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace velkor
{

// The distribution of a column's values. Exact to the unit while the column
// holds at most kExactDistinct distinct values (hours of frames of any
// length); beyond that, values of kDenseLimit and more fall into buckets
// 1/1024 of their size wide, so a figure read from them is within 0.1 %
// (never above the true value) and memory stays bounded whatever the input.
// Count, sum, least and greatest value stay exact in either case.
class CValueHistogram
{
public:
    static constexpr U64 kDenseLimit = 65536;
    static constexpr size_t kExactDistinct = 1000000;
    static constexpr unsigned int kSubBucketBits = 10;

    // Most values are small: that path is kept inline.
    void add(U64 value)
    {
        if (value < m_vDense.size())
            ++m_vDense[size_t(value)];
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
    // Whether every figure below is exact to the unit.
    bool exact() const;
    double mean() const { return m_nCount ? double(m_nSum) / double(m_nCount) : 0.0; }
    // Population standard deviation: the spread of these very values.
    double stddev() const;
    // Nearest rank: the smallest value that at least numerator / denominator
    // of the values do not exceed. Needs values.
    U64 quantile(U64 numerator, U64 denominator) const;
    // Sum of the `count` largest values.
    U128 sumOfLargest(U64 count) const;
    // How many values exceed `threshold`.
    U64 countAbove(U128 threshold) const;
    // visit(value, count) for each value (or bucket, with its least value)
    // present, ascending.
    template <typename Visit>
    void forEach(Visit visit) const;

private:
    void addRare(U64 value);
    // Folds the values waiting in m_vPending into the distinct ones, or into
    // buckets once there are too many.
    void settle() const;
    void addToBucket(U64 value, U64 count) const;
    size_t denseDistinct() const;
    static unsigned int octave(U64 value);
    static U64 bucketStart(unsigned int octave, unsigned int bucket);

    std::vector<U64> m_vDense;
    // Values of kDenseLimit and more: first unsorted, then distinct with
    // their counts in ascending order, or bucketed once too many.
    mutable std::vector<U64> m_vPending;
    mutable std::vector<std::pair<U64, U64>> m_vLarge;
    // Octave k holds values from 2^(16 + k) to 2^(17 + k) - 1.
    mutable std::vector<std::vector<U64>> m_vOctaves;
    mutable bool m_bBucketed = false;
    U64 m_nCount = 0;
    U128 m_nSum = 0;
    U64 m_nMinLarge = ~U64(0);
    U64 m_nMax = 0;
};

template <typename Visit>
void CValueHistogram::forEach(Visit visit) const
{
    settle();
    for (size_t v = 0; v < m_vDense.size(); ++v)
        if (m_vDense[v])
            visit(U64(v), m_vDense[v]);
    for (const std::pair<U64, U64>& value : m_vLarge)
        visit(value.first, value.second);
    for (unsigned int k = 0; k < m_vOctaves.size(); ++k)
        for (unsigned int b = 0; b < m_vOctaves[k].size(); ++b)
            if (m_vOctaves[k][b])
                visit(bucketStart(k, b), m_vOctaves[k][b]);
}

} // namespace velkor
