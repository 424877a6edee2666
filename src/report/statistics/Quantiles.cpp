/*
 * Holds the fixed tables of reported percentiles and "low" frame rates; a low rate refers to its
 * percentile by id, which quantileOf() searches for.
 */
#include "report/statistics/Quantiles.h"

namespace velkor
{

const tagQuantile g_stQuantiles[kQuantileCount] = {
    {kQuantileP90, "p90", "p90", 90, 100, 10},
    {kQuantileP95, "p95", "p95", 95, 100, 20},
    {kQuantileP99, "p99", "p99", 99, 100, 100},
    {kQuantileP999, "p99.9", "p99_9", 999, 1000, 1000},
};

// An id without an entry, such as kQuantileCount, gets the first one, p90.
const tagQuantile& quantileOf(EQuantile id)
{
    for (const tagQuantile& quantile : g_stQuantiles)
        if (quantile.eId == id)
            return quantile;
    return g_stQuantiles[0];
}

const tagLow g_stLows[kLowCount] = {
    {10, kQuantileP99, "1%", "fps_mean_of_slowest_1_percent", "fps_at_p99", "low_1_percent_fps"},
    {1, kQuantileP999, "0.1%", "fps_mean_of_slowest_0_1_percent", "fps_at_p99_9", "low_0_1_percent_fps"},
};

} // namespace velkor
