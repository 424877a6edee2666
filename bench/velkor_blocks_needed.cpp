// How many blocks an experiment with --precision needs, foretold from its
// first blocks against what simulated experiments then took: the table of
// the experiments' documentation.
//   velkor_blocks_needed [EXPERIMENTS]   (default 400 a cell)
#include "BlocksNeededSimulation.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main(int argc, char** argv)
{
    const size_t experiments = argc > 1 ? size_t(strtoul(argv[1], nullptr, 10)) : 400;
    printf("| block noise | precision | foretold after 6 blocks | needed | median error | after 12 blocks |\n");
    printf("|---|---|---|---|---|---|\n");
    for (double noise : {0.02, 0.05, 0.10})
        for (double precision : {1.0, 2.0, 5.0})
        {
            const tagForetoldBlocks six = simulateBlocksNeeded(noise, precision, 6, experiments, 1);
            const tagForetoldBlocks twelve = simulateBlocksNeeded(noise, precision, 12, experiments, 2);
            printf("| %.0f %% | ±%.0f %% | %.0f | %.0f | %+.0f %% | %+.0f %% |\n", noise * 100, precision,
                   six.fMedianForetold, six.fMedianNeeded, six.fMedianError * 100, twelve.fMedianError * 100);
            fflush(stdout);
        }
    return 0;
}
