/*
 * Runs the search itself over made-up measurements and counts how it ends. Each round draws a
 * culprit and gives runSearch a function that draws log ratios instead of building anything; the
 * tallies then become fractions and means over the rounds.
 */
#include "bisect/SearchSimulation.h"

#include <random>

namespace velkor
{

tagSearchFigures simulateSearch(double changeInNoise, double blockNoise, size_t searches, uint64_t seed,
                                const tagSearchRules& rules)
{
    const size_t kCommits = 65; // good, then 64
    tagSearchFigures figures;
    figures.fChange = changeInNoise;
    figures.nSearches = searches;
    size_t found = 0, wrong = 0, undecided = 0, blocks = 0, steps = 0;
    for (size_t s = 0; s < searches; ++s)
    {
        // Each search has a generator of its own, so its draws do not depend on how many blocks
        // the earlier searches used.
        std::mt19937_64 random(seed + s);
        const size_t culprit = std::uniform_int_distribution<size_t>(1, kCommits - 1)(random);
        std::normal_distribution<double> noise(0.0, blockNoise);
        CSearch search(kCommits, rules);
        const EVerdict verdict = runSearch(search, [&](size_t commit, const auto& decided) {
            tagComparison comparison;
            comparison.nCommit = commit;
            const double level = commit >= culprit ? changeInNoise * blockNoise : 0;
            // The count is tested first, so decided is not asked once the most blocks are in.
            while (comparison.vLogRatios.size() < rules.nMostBlocks && !decided(comparison.vLogRatios))
                comparison.vLogRatios.push_back(level + noise(random));
            blocks += comparison.vLogRatios.size();
            ++steps;
            return comparison;
        });
        // Ending with nothing to find also counts as wrong, since every range has a culprit.
        if (verdict == EVerdict::Found)
            ++(search.firstBad() == culprit ? found : wrong);
        else
            ++(verdict == EVerdict::Undecided ? undecided : wrong);
    }
    const double count = double(searches);
    figures.fFound = double(found) / count;
    figures.fWrong = double(wrong) / count;
    figures.fUndecided = double(undecided) / count;
    figures.fMeanBlocks = double(blocks) / count;
    figures.fMeanSteps = double(steps) / count;
    return figures;
}

} // namespace velkor
