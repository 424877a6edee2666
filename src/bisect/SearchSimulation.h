#pragma once

#include "bisect/Search.h"

#include <cstdint>
#include <vector>

namespace velkor
{

// Searches over seeded ranges: 64 commits after good, one of them (drawn
// for each range) changing the level by a multiple of the block noise, each
// block's log ratio drawn around the measured commit's level.
struct tagSearchFigures
{
    double fChange = 0;     // in units of the block noise
    size_t nSearches = 0;
    double fFound = 0;      // named the right commit
    double fWrong = 0;      // named another commit
    double fUndecided = 0;  // stopped undecided
    double fMeanBlocks = 0; // a search's blocks, the ends' included
    double fMeanSteps = 0;  // its comparisons
};

tagSearchFigures simulateSearch(double changeInNoise, double blockNoise, size_t searches, uint64_t seed,
                                const tagSearchRules& rules = {});

} // namespace velkor
