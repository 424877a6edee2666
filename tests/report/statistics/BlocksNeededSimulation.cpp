/*
 * Checks the forecast of blocksNeeded by drawing log ratios from one seeded generator, so equal
 * arguments repeat the same experiments.
 */
#include "BlocksNeededSimulation.h"

#include "report/statistics/OverRuns.h"
#include "report/statistics/PairedTest.h"

#include <random>
#include <vector>

using namespace velkor;

tagForetoldBlocks simulateBlocksNeeded(double noise, double precisionPercent, size_t from, size_t experiments,
                                       unsigned long long seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> block(0.0, noise);
    std::vector<double> foretold, needed, errors;
    for (size_t e = 0; e < experiments; ++e)
    {
        std::vector<double> logRatios;
        while (logRatios.size() < from)
            logRatios.push_back(block(random));
        // Taken before the loop below lengthens logRatios, so the guess rests on the early blocks
        // alone.
        const double guess = double(blocksNeeded(logRatios, precisionPercent));
        // A missing interval, as with five blocks, counts as infinitely wide and keeps the loop
        // going.
        while (halfWidthPercent(pairedRatio(logRatios)).value_or(INFINITY) > precisionPercent)
            logRatios.push_back(block(random));
        foretold.push_back(guess);
        needed.push_back(double(logRatios.size()));
        errors.push_back(guess / double(logRatios.size()) - 1.0);
    }
    return {median(foretold), median(needed), median(errors)};
}
