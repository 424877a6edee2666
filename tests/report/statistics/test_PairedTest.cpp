#include "BlocksNeededSimulation.h"
#include "report/results/ComparedRow.h"
#include "report/statistics/PairedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

using namespace velkor;

namespace
{
// W+ for every sign pattern of ranks 1..n, counted one by one.
std::vector<double> enumeratedCounts(size_t n)
{
    std::vector<double> counts(n * (n + 1) / 2 + 1, 0.0);
    for (unsigned long pattern = 0; pattern < (1ul << n); ++pattern)
    {
        size_t w = 0;
        for (size_t r = 1; r <= n; ++r)
            if (pattern & (1ul << (r - 1)))
                w += r;
        counts[w] += 1;
    }
    return counts;
}
}

TEST(PairedTest, ExactDistributionAgreesWithEnumeration)
{
    for (size_t n = 1; n <= 14; ++n)
        EXPECT_EQ(signedRankCounts(n), enumeratedCounts(n)) << n;
}

// Worked by hand: W+ = 2 + 3 + 5 + 6 + 7 + 8 = 31, so W- = 5, and of the 256
// sign patterns 10 give W+ <= 5 (W+ = 0, 1, 2; two for 3, 4; three for 5).
TEST(PairedTest, SignedRankOfHandWorkedBlocks)
{
    const tagSignedRank mixed = signedRank({-1, 2, 3, -4, 5, 6, 7, 8});
    EXPECT_EQ(mixed.fPositiveRanks, 31);
    EXPECT_TRUE(mixed.bExact);
    EXPECT_DOUBLE_EQ(mixed.fPValue, 20.0 / 256.0);
    EXPECT_DOUBLE_EQ(mixed.fLeastPValue, 2.0 / 256.0);

    const tagSignedRank all = signedRank({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0});
    EXPECT_EQ(all.nPairs, 8u) << "a zero difference is left out";
    EXPECT_DOUBLE_EQ(all.fPValue, 2.0 / 256.0);

    // Five pairs can never reach 0.05: the least p is 2/32.
    EXPECT_DOUBLE_EQ(signedRank({1, 2, 3, 4, 5}).fPValue, 0.0625);

    // Ties take the normal approximation, whose p stays near the exact one.
    const tagSignedRank tied = signedRank({1, 1, 2, 3, 4, 5, 6, -7, 8, 9, 10, 11});
    EXPECT_FALSE(tied.bExact);
    const tagSignedRank untied = signedRank({1, 1.5, 2, 3, 4, 5, 6, -7, 8, 9, 10, 11});
    EXPECT_NEAR(tied.fPValue, untied.fPValue, 0.005);
}

// The ratio is the estimate that belongs to the test: the median of the
// Walsh averages, inside the interval the test gives, whatever one block
// does. Eleven blocks 3 % faster and one 5 times slower: a geometric mean
// would say slower (-10.3 %) beside an interval above 1.
TEST(PairedTest, EstimateLiesInItsInterval)
{
    struct Case
    {
        const char* what;
        std::vector<double> ratios;
        int direction; // of the interval: +1 above 1, -1 below, 0 holding it
    };
    std::vector<double> elevenAndOne(11, 1.03);
    elevenAndOne.push_back(0.2);
    const Case cases[] = {
        {"eleven faster, one far slower", elevenAndOne, +1},
        {"all alike", std::vector<double>(8, 1.1), +1},
        {"both ways", {1.1, 0.9, 1.05, 0.95, 1.02, 0.98, 1.01, 0.99}, 0},
        {"twelve slower, one far faster", {0.9, 0.91, 0.92, 0.93, 0.94, 0.95, 0.96, 0.97, 0.9, 0.91, 0.92, 0.93, 9.0}, -1},
    };
    for (const Case& c : cases)
    {
        std::vector<double> logs;
        for (double ratio : c.ratios)
            logs.push_back(std::log(ratio));
        const tagPairedRatio ratio = pairedRatio(logs);
        ASSERT_TRUE(ratio.fLow && ratio.fHigh) << c.what;
        EXPECT_LE(*ratio.fLow, ratio.fRatio) << c.what;
        EXPECT_LE(ratio.fRatio, *ratio.fHigh) << c.what;
        const int direction = *ratio.fLow > 1 ? 1 : *ratio.fHigh < 1 ? -1 : 0;
        EXPECT_EQ(direction, c.direction) << c.what;
    }
    std::vector<double> logs;
    for (double ratio : elevenAndOne)
        logs.push_back(std::log(ratio));
    EXPECT_NEAR(pairedRatio(logs).fRatio, 1.03, 1e-12) << "the median of the Walsh averages";
}

// Two blocks that measured the same two values in opposite arms tie, as a
// difference of logs; a log of their quotients misses it, as 100/102 and
// 102/100 differ in floating point.
TEST(PairedTest, ReciprocalBlocksTie)
{
    const std::vector<std::pair<double, double>> blocks = {{100, 102}, {102, 100}, {100, 103}, {100, 104.5},
                                                           {100, 105}, {100, 106}, {100, 107}};
    std::vector<double> differences, quotients;
    for (const auto& [baseline, candidate] : blocks)
    {
        differences.push_back(std::log(candidate) - std::log(baseline));
        quotients.push_back(std::log(candidate / baseline));
    }
    EXPECT_NE(std::fabs(quotients[0]), std::fabs(quotients[1])) << "the fault this guards against";
    EXPECT_EQ(std::fabs(differences[0]), std::fabs(differences[1]));
    const tagSignedRank test = signedRank(differences);
    EXPECT_FALSE(test.bExact) << "ranks tie: the normal approximation with its tie correction";
    EXPECT_DOUBLE_EQ(test.fPositiveRanks, 1.5 + 3 + 4 + 5 + 6 + 7);
}

// Beyond the exact limit the approximation is used; it is checked here
// against the exact distribution of the same W+.
TEST(PairedTest, NormalApproximationNearTheExactTail)
{
    const size_t n = 60;
    std::vector<double> differences;
    for (size_t r = 1; r <= n; ++r)
        differences.push_back(r % 3 == 0 ? -double(r) : double(r));
    const tagSignedRank test = signedRank(differences);
    EXPECT_FALSE(test.bExact);
    const std::vector<double> counts = signedRankCounts(n);
    const double centre = n * (n + 1) / 4.0, distance = std::fabs(test.fPositiveRanks - centre);
    double tail = 0;
    for (size_t w = 0; w < counts.size(); ++w)
        if (std::fabs(double(w) - centre) >= distance)
            tail += counts[w];
    EXPECT_NEAR(test.fPValue, tail / std::ldexp(1.0, int(n)), 0.002);
}

// For log ratios 1..8 the Walsh averages run from 1 to 8; with 8 blocks the
// critical W+ is 3, so the interval is the 4th smallest (2) to the 4th
// largest (7).
TEST(PairedTest, RatioIntervalOfHandWorkedBlocks)
{
    const tagPairedRatio ratio = pairedRatio({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_DOUBLE_EQ(ratio.fRatio, std::exp(4.5));
    ASSERT_TRUE(ratio.fLow && ratio.fHigh);
    EXPECT_DOUBLE_EQ(*ratio.fLow, std::exp(2.0));
    EXPECT_DOUBLE_EQ(*ratio.fHigh, std::exp(7.0));
    EXPECT_FALSE(pairedRatio({0.1, 0.2, 0.3, 0.4, 0.5}).fLow) << "5 blocks cannot make a 95 % interval";
}

namespace
{
// One simulated experiment on a machine like this one: llvmpipe settles each
// process in one of two speeds (frames near 220 or 300 ms), the machine
// drifts linearly by `drift` over the experiment, and the candidate's frames
// are `change` times as fast. Each block runs the arms in a random order.
struct Simulated
{
    std::vector<double> baseline, candidate; // average frame rates, block by block
};

Simulated simulate(std::mt19937_64& random, size_t blocks, double change, double drift)
{
    std::bernoulli_distribution regime(0.5), candidateFirst(0.5);
    std::normal_distribution<double> noise(0.0, 0.02);
    Simulated out;
    const double runs = double(2 * blocks);
    size_t slot = 0;
    auto rate = [&](double speed) {
        const double frameMs = (regime(random) ? 220.0 : 300.0) * std::exp(noise(random));
        const double slowdown = 1.0 + drift * double(slot++) / runs;
        return 1000.0 / (frameMs * slowdown) * speed;
    };
    for (size_t b = 0; b < blocks; ++b)
    {
        if (candidateFirst(random))
        {
            out.candidate.push_back(rate(change));
            out.baseline.push_back(rate(1.0));
        }
        else
        {
            out.baseline.push_back(rate(1.0));
            out.candidate.push_back(rate(change));
        }
    }
    return out;
}

struct Outcome
{
    bool pairedSays; // not "~"
    bool faster;     // "faster": the interval lies above 1
    bool covers;     // the interval holds the true ratio
};

Outcome pairedOutcome(const Simulated& s, double change)
{
    std::vector<double> logs;
    for (size_t b = 0; b < s.baseline.size(); ++b)
        logs.push_back(std::log(s.candidate[b]) - std::log(s.baseline[b]));
    const tagPairedRatio ratio = pairedRatio(logs);
    const bool excludesOne = ratio.fLow && (*ratio.fLow > 1.0 || *ratio.fHigh < 1.0);
    const bool covers = ratio.fLow && *ratio.fLow <= change && change <= *ratio.fHigh;
    const bool says = signedRank(logs).fPValue < kSignificanceLevel && excludesOne;
    return {says, says && *ratio.fLow > 1.0, covers};
}
}

// 1000 A/A experiments of 8 blocks with a 30 % drift and two speed regimes:
// the paired verdict says "faster" or "slower" in at most 6.5 % of them. The
// interval covers the true ratio at least 93 % of the time, and the power to
// say "faster" grows with the change and with the blocks. The figures are
// printed for the README.
TEST(PairedTest, SimulatedExperimentsKeepTheirPromises)
{
    std::mt19937_64 random(20261216);
    const int experiments = 1000;
    int paired = 0, unpaired = 0;
    for (int e = 0; e < experiments; ++e)
    {
        const Simulated s = simulate(random, 8, 1.0, 0.30);
        paired += pairedOutcome(s, 1.0).pairedSays;
        unpaired += unpairedRow({EMetric::AverageRate}, s.baseline, s.candidate).bSignificant;
    }
    printf("A/A, 8 blocks, 30 %% drift: paired verdict not \"~\" in %.1f %%, unpaired in %.1f %%\n",
           100.0 * paired / experiments, 100.0 * unpaired / experiments);
    EXPECT_LE(paired, experiments * 65 / 1000);

    for (size_t blocks : {8u, 20u})
    {
        int covered = 0;
        for (int e = 0; e < experiments; ++e)
            covered += pairedOutcome(simulate(random, blocks, 1.10, 0.30), 1.10).covers;
        printf("coverage of the 95 %% interval at +10 %%, %zu blocks: %.1f %%\n", blocks, 100.0 * covered / experiments);
        EXPECT_GE(covered, experiments * 93 / 100) << blocks;
    }

    printf("power (verdict \"faster\"):   +5 %%    +10 %%    +30 %%\n");
    std::vector<std::vector<int>> power;
    for (size_t blocks : {8u, 12u, 20u})
    {
        printf("  %2zu blocks              ", blocks);
        power.emplace_back();
        for (double change : {1.05, 1.10, 1.30})
        {
            int found = 0;
            for (int e = 0; e < experiments; ++e)
                found += pairedOutcome(simulate(random, blocks, change, 0.30), change).faster;
            printf("%5.1f %%  ", 100.0 * found / experiments);
            power.back().push_back(found);
        }
        printf("\n");
    }
    // Noise makes neighbours of small changes swap places; a 30 % change
    // stands clear of them, and more blocks find it more often.
    for (size_t row = 0; row < power.size(); ++row)
    {
        EXPECT_GT(power[row][2], power[row][0]) << row;
        EXPECT_GT(power[row][2], power[row][1]) << row;
        if (row)
        {
            EXPECT_GT(power[row][2], power[row - 1][2]) << row;
        }
    }
    EXPECT_GE(power[0][2], experiments * 60 / 100);
    EXPECT_GE(power[2][2], experiments * 95 / 100);
    EXPECT_GT(power[2][0], power[0][0]) << "20 blocks find a 5 % change more often than 8";
}

// The blocks an experiment with --precision needs, foretold from its first
// six blocks, against what simulated experiments of normal blocks then took
// adding one block at a time, as the runner does: the median error stays
// within 30 % at every block noise and precision of the documentation's
// table but its slowest cell (10 % noise, ±1 %: some 400 blocks an
// experiment), which bench/velkor_blocks_needed runs.
TEST(PairedTest, BlocksNeededForetoldFromSixBlocks)
{
    struct Case
    {
        double noise, precision;
    };
    const Case cases[] = {{0.02, 1}, {0.02, 2}, {0.02, 5}, {0.05, 1}, {0.05, 2}, {0.05, 5}, {0.10, 2}, {0.10, 5}};
    for (const Case& c : cases)
    {
        const tagForetoldBlocks foretold = simulateBlocksNeeded(c.noise, c.precision, 6, 100, 17);
        printf("noise %.0f %%, ±%.0f %%: foretold %.0f, needed %.0f, median error %+.0f %%\n", c.noise * 100,
               c.precision, foretold.fMedianForetold, foretold.fMedianNeeded, foretold.fMedianError * 100);
        EXPECT_LE(std::fabs(foretold.fMedianError), 0.30) << c.noise << " " << c.precision;
        EXPECT_LE(std::fabs(foretold.fMedianForetold / foretold.fMedianNeeded - 1), 0.30) << c.noise << " " << c.precision;
    }
}

// Blocks that do not vary need no more; a spread foretells more blocks for
// a narrower interval, and four times the blocks for half its width once
// the interval follows its asymptote.
TEST(PairedTest, BlocksNeededGrowWithSpreadAndPrecision)
{
    const std::vector<double> alike(6, std::log(1.1));
    EXPECT_EQ(blocksNeeded(alike, 1.0), 6u);
    const std::vector<double> spread = {0.10, -0.05, 0.02, 0.08, -0.12, 0.01};
    const size_t wide = blocksNeeded(spread, 4.0), narrow = blocksNeeded(spread, 2.0), finest = blocksNeeded(spread, 1.0);
    EXPECT_LT(wide, narrow);
    EXPECT_LT(narrow, finest);
    const size_t half = blocksNeeded(spread, 0.5);
    EXPECT_GT(half, 400u);
    EXPECT_NEAR(double(blocksNeeded(spread, 0.25)) / double(half), 4.0, 0.1);
}
