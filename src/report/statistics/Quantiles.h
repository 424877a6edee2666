#pragma once

#include "format/Types.h"

#include <cstddef>

namespace velkor
{

// The percentiles reported beside the median, each with the frames it needs
// before it means something, its name and its JSON key in one entry: a new
// one is added in one place and shifts no other.
enum EQuantile
{
    kQuantileP90,
    kQuantileP95,
    kQuantileP99,
    kQuantileP999,
    kQuantileCount
};

struct tagQuantile
{
    EQuantile eId;
    const char* strName;
    const char* strKey;
    U64 nNumerator;
    U64 nDenominator;
    U64 nFramesNeeded;
};
extern const tagQuantile g_stQuantiles[kQuantileCount];
const tagQuantile& quantileOf(EQuantile id);

// A frame-time plot's axis ends near this percentile of the totals, so that
// a few far slower frames do not flatten the rest.
inline constexpr U64 g_nAxisNumerator = 995;
inline constexpr U64 g_nAxisDenominator = 1000;
// Where the values span decades, it begins near this percentile, at least
// one clock unit, under which nothing is told apart.
inline constexpr U64 g_nAxisStartNumerator = 1;
inline constexpr U64 g_nAxisStartDenominator = 100;

// The "low" frame rates: the mean over the slowest share of the frames, and
// the rate at the matching percentile.
struct tagLow
{
    U64 nPermille;
    EQuantile eQuantile;
    const char* strName;          // "1%"
    const char* strMeanKey;       // JSON keys
    const char* strQuantileKey;
    const char* strLegacyKey;
};
inline constexpr size_t kLowCount = 2;
extern const tagLow g_stLows[kLowCount];

} // namespace velkor
