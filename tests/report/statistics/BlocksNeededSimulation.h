#pragma once

#include <cstddef>

// How well blocksNeeded foretells an experiment that adds blocks until its
// interval is narrow enough: experiments of normal blocks (their log ratios
// spread by `noise`), each foretold after `from` blocks and then run on
// until its interval is within `precisionPercent`, as the runner runs them.
struct tagForetoldBlocks
{
    double fMedianForetold;  // blocks, the median over the experiments
    double fMedianNeeded;    // blocks the experiments took, the median
    double fMedianError;     // of each experiment's foretold / needed - 1
};
tagForetoldBlocks simulateBlocksNeeded(double noise, double precisionPercent, size_t from, size_t experiments,
                                       unsigned long long seed);
