// One comparison model: a row per figure, unpaired over runs or paired over
// blocks, decided by one rule.
#include "report/output/ComparisonText.h"
#include "report/results/ComparedRow.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velkor;

namespace
{
const std::vector<double> kBaseline = {100.2, 99.1, 101.3, 98.7, 100.9};
const tagMetricId kTime = {EMetric::MedianTime};
const tagMetricId kRate = {EMetric::AverageRate};

std::vector<double> scaled(const std::vector<double>& values, double factor)
{
    std::vector<double> result;
    for (double v : values)
        result.push_back(v * factor);
    return result;
}

std::vector<std::optional<double>> blocks(const std::vector<double>& values)
{
    return std::vector<std::optional<double>>(values.begin(), values.end());
}
}

TEST(ComparedRow, UnpairedVerdictsOnSyntheticSets)
{
    // One distribution, two draws: no significant difference.
    const tagComparedRow same = unpairedRow(kTime, kBaseline, {99.8, 100.6, 98.9, 101.1, 100.1});
    EXPECT_EQ(same.eVerdict, EVerdict::Same);
    EXPECT_FALSE(same.bSignificant);
    EXPECT_GT(same.fPValue, 0.5);
    ASSERT_TRUE(same.fLow && same.fHigh);
    EXPECT_LT(*same.fLow, 1.0);
    EXPECT_GT(*same.fHigh, 1.0);
    EXPECT_EQ(verdictText(same), "~");

    // 5% slower frames, five runs a side: detected, and the sign is right.
    const std::vector<double> slower = scaled({101.3, 98.7, 100.2, 100.9, 99.1}, 1.05);
    const tagComparedRow time = unpairedRow(kTime, kBaseline, slower);
    EXPECT_TRUE(time.bSignificant);
    EXPECT_EQ(time.eVerdict, EVerdict::Slower);
    EXPECT_NEAR(*time.fChangePercent, 5.0, 1e-9);
    EXPECT_NEAR(*time.fRatio, 1.05, 1e-12);
    EXPECT_GT(*time.fLow, 1.0);
    EXPECT_LT(*time.fHigh, 1.1);
    EXPECT_NEAR(time.fPValue, 2.0 / 252, 1e-12);
    EXPECT_EQ(time.fStatistic, 25);
    EXPECT_EQ(verdictText(time), "slower (+5.0%)");
    // The same numbers as a rate: higher is faster.
    EXPECT_EQ(unpairedRow(kRate, kBaseline, slower).eVerdict, EVerdict::Faster);
    const tagComparedRow backwards = unpairedRow(kRate, slower, kBaseline);
    EXPECT_EQ(backwards.eVerdict, EVerdict::Slower);
    EXPECT_NEAR(*backwards.fChangePercent, 100.0 * (1 / 1.05 - 1), 1e-9);

    // Three runs a side cannot reach p < 0.05 whatever they hold.
    const tagComparedRow few = unpairedRow(kTime, {1, 2, 3}, {10, 20, 30});
    EXPECT_TRUE(few.bTooFew);
    EXPECT_EQ(few.eVerdict, EVerdict::Same);
    EXPECT_EQ(verdictText(few), "~ (too few runs to tell)");

    // A baseline of zeros has no ratio, and all-equal values no difference.
    const tagComparedRow zeros = unpairedRow(kTime, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
    EXPECT_FALSE(zeros.fRatio);
    EXPECT_EQ(zeros.eVerdict, EVerdict::Same);
    EXPECT_FALSE(zeros.fChangePercent);
}

// Eight blocks, each candidate 10 % above its baseline but for noise, whose
// baseline drifts by half between the first block and the last: paired, the
// drift cancels; the verdict's side and words come from the same rule.
TEST(ComparedRow, PairedVerdictsOnDriftingBlocks)
{
    std::vector<double> baseline, candidate;
    for (int b = 0; b < 8; ++b)
    {
        baseline.push_back(100.0 * (1.0 + 0.5 * b / 7.0));
        candidate.push_back(baseline.back() * (1.10 + 0.002 * b));
    }
    const tagComparedRow rate = pairedRow(kRate, blocks(baseline), blocks(candidate));
    ASSERT_EQ(rate.vBlockRatios.size(), 8u);
    EXPECT_NEAR(rate.vBlockRatios[0], 1.10, 1e-12);
    EXPECT_NEAR(rate.fPValue, 2.0 / 256, 1e-12) << "every block one way";
    EXPECT_EQ(rate.fStatistic, 36);
    EXPECT_EQ(rate.eVerdict, EVerdict::Faster);
    EXPECT_EQ(pairedRow(kTime, blocks(baseline), blocks(candidate)).eVerdict, EVerdict::Slower);
    EXPECT_EQ(verdictText(rate).rfind("faster (+1", 0), 0u) << verdictText(rate);

    // A block without a value in either arm is left out; five blocks are too few.
    std::vector<std::optional<double>> gaps = blocks(candidate);
    gaps[1] = gaps[4] = gaps[6] = std::nullopt;
    const tagComparedRow few = pairedRow(kRate, blocks(baseline), gaps);
    EXPECT_EQ(few.vBlockRatios.size(), 5u);
    EXPECT_TRUE(few.bTooFew);
    EXPECT_EQ(few.eVerdict, EVerdict::Same);
    EXPECT_EQ(verdictText(few), "~ (too few blocks: the smallest p with 5 blocks is 0.062)");
}

TEST(ComparedRow, OneRuleAtAnAdjustedPValue)
{
    const tagComparedRow slower = unpairedRow(kTime, kBaseline, scaled(kBaseline, 1.05));
    ASSERT_TRUE(slower.bSignificant);
    // A change found significant at its own p is not at an adjusted one.
    tagComparedRow adjusted = slower;
    decideAt(adjusted, 0.056);
    EXPECT_FALSE(adjusted.bSignificant);
    EXPECT_EQ(adjusted.eVerdict, EVerdict::Same);
    EXPECT_EQ(adjusted.fDecisionPValue, 0.056);
    // p < 0.05 with an interval that holds 1 is no verdict either.
    tagComparedRow wide = slower;
    wide.fLow = 0.99;
    decideAt(wide, 0.01);
    EXPECT_EQ(wide.eVerdict, EVerdict::Same);
}

// The primary row keeps its own p; rows that cannot reach a verdict are no
// part of the family, so they do not raise the others' adjusted p.
TEST(ComparedRow, DecidedTogetherWithoutTheRowsThatCannotDecide)
{
    std::vector<double> baseline = {10, 11, 12, 13, 14, 15, 16};
    std::vector<double> candidate;
    for (size_t b = 0; b < baseline.size(); ++b)
        candidate.push_back(baseline[b] * (1.2 + 0.01 * double(b)));
    candidate[0] = baseline[0] * 0.99; // the smallest change, the other way: p = 4 / 128
    std::vector<tagComparedRow> rows = {
        pairedRow(kRate, blocks(baseline), blocks(candidate)),
        pairedRow(kTime, blocks(baseline), blocks(candidate)),
        pairedRow({EMetric::P99Time}, blocks({10, 11, 12, 13, 14}), blocks({12, 13, 14, 15, 16})),
        unpairedRow({EMetric::P90Time}, kBaseline, scaled(kBaseline, 1.05)),
    };
    rows[0].bPrimary = true;
    decideTogether(rows);
    EXPECT_NEAR(rows[1].fPValue, 4.0 / 128, 1e-12);
    EXPECT_FALSE(rows[0].fHolmPValue) << "the primary row";
    EXPECT_EQ(rows[0].fDecisionPValue, rows[0].fPValue);
    EXPECT_FALSE(rows[2].fHolmPValue) << "five blocks";
    // Two rows in the family: 2/252 x 2, then 4/128 x 1 (not below the first).
    EXPECT_NEAR(*rows[3].fHolmPValue, 4.0 / 252, 1e-12);
    EXPECT_NEAR(*rows[1].fHolmPValue, 4.0 / 128, 1e-12);
    EXPECT_EQ(rows[1].fDecisionPValue, *rows[1].fHolmPValue);
}
