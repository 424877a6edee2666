/*
 * Builds a row from one figure's values on two sides: levels, ratio, interval, p-value and
 * verdict. Both builders end in decideAt, so a row has a verdict at its test's own p-value as soon
 * as it is made. decideTogether later goes over a finished table and overwrites that verdict for
 * the rows it adjusts. It reads bPrimary, which the builders leave false, so the caller must set
 * that flag in between.
 */
#include "report/results/ComparedRow.h"

#include "report/statistics/Comparison.h"
#include "report/statistics/OverRuns.h"
#include "report/statistics/PairedTest.h"

#include <cmath>

namespace velkor
{

// A missing ratio counts as 1, which makes both tests false. Levels of 100 and 110 with a ratio of
// 0.98 disagree.
bool tagComparedRow::mediansDisagree() const
{
    const double ratio = fRatio.value_or(1.0);
    return (fCandidate > fBaseline && ratio < 1) || (fCandidate < fBaseline && ratio > 1);
}

tagComparedRow unpairedRow(const tagMetricId& metric, const std::vector<double>& baseline,
                           const std::vector<double>& candidate)
{
    tagComparedRow row;
    row.stMetric = metric;
    row.ePairing = EPairing::Runs;
    row.fBaseline = mean(baseline);
    row.fCandidate = mean(candidate);
    // Without a ratio the three optionals stay empty together, and decideAt then compares the
    // means instead.
    if (const std::optional<tagRatio> ratio = bootstrapRatio(baseline, candidate))
    {
        row.fRatio = ratio->fRatio;
        row.fLow = ratio->fLow;
        row.fHigh = ratio->fHigh;
    }
    const tagMannWhitney test = mannWhitney(baseline, candidate);
    row.fStatistic = test.fU;
    row.fPValue = test.fPValue;
    row.fLeastPValue = test.fLeastPValue;
    row.bExact = test.bExact;
    // With 3 runs against 3 the least two-sided p is 2/20 = 0.1, so no outcome could be
    // significant; 4 against 4 gives 2/70, about 0.029, and can be.
    row.bTooFew = test.fLeastPValue >= kSignificanceLevel;
    if (row.fBaseline != 0)
        row.fChangePercent = 100.0 * (row.fCandidate / row.fBaseline - 1.0);
    decideAt(row, row.fPValue);
    return row;
}

tagComparedRow pairedRow(const tagMetricId& metric, const std::vector<std::optional<double>>& baseline,
                         const std::vector<std::optional<double>>& candidate)
{
    tagComparedRow row;
    row.stMetric = metric;
    row.ePairing = EPairing::Blocks;
    std::vector<double> baselineValues, candidateValues, logRatios;
    for (size_t b = 0; b < baseline.size() && b < candidate.size(); ++b)
    {
        // Skipping the whole block keeps the vectors aligned, and the test for positive values
        // keeps both logs finite.
        if (!baseline[b] || !candidate[b] || *baseline[b] <= 0 || *candidate[b] <= 0)
            continue;
        baselineValues.push_back(*baseline[b]);
        candidateValues.push_back(*candidate[b]);
        // A difference of logs, not the log of a quotient: two blocks that
        // measured the same two values in opposite arms give exactly
        // opposite differences, which the test must see as tied.
        logRatios.push_back(std::log(*candidate[b]) - std::log(*baseline[b]));
        row.vBlockRatios.push_back(std::exp(logRatios.back()));
    }
    if (!baselineValues.empty())
    {
        row.fBaseline = median(baselineValues);
        row.fCandidate = median(candidateValues);
    }
    const tagPairedRatio ratio = pairedRatio(logRatios);
    row.fRatio = ratio.fRatio;
    row.fLow = ratio.fLow;
    row.fHigh = ratio.fHigh;
    const tagSignedRank test = signedRank(logRatios);
    row.fStatistic = test.fPositiveRanks;
    row.fPValue = test.fPValue;
    row.fLeastPValue = test.fLeastPValue;
    row.bExact = test.bExact;
    row.bTooFew = logRatios.size() < kLeastBlocksForVerdict;
    // Taken from the blocks' ratio, not from the two medians, so it agrees with the verdict: 0.9
    // gives -10.
    row.fChangePercent = 100.0 * (ratio.fRatio - 1.0);
    decideAt(row, row.fPValue);
    return row;
}

void decideAt(tagComparedRow& row, double pValue)
{
    row.fDecisionPValue = pValue;
    // Without a ratio (a baseline of 0) there is no interval to hold 1.
    const bool excludesOne = row.fLow && row.fHigh ? *row.fLow > 1.0 || *row.fHigh < 1.0 : !row.fRatio;
    row.bSignificant = !row.bTooFew && pValue < kSignificanceLevel && excludesOne;
    if (!row.bSignificant)
    {
        // Written even though it is the default, because a second call at an adjusted p may have
        // to take back an earlier verdict.
        row.eVerdict = EVerdict::Same;
        return;
    }
    // A ratio of 1.2 is higher: faster for a rate, slower for a time.
    const bool higher = row.fRatio ? *row.fRatio > 1.0 : row.fCandidate > row.fBaseline;
    row.eVerdict = higher == row.stMetric.higherIsBetter() ? EVerdict::Faster : EVerdict::Slower;
}

void decideTogether(std::vector<tagComparedRow>& rows)
{
    // Rows with too few runs stay out because they would make the adjustment stricter for the
    // others without ever being significant themselves. The pointers hold as long as the vector is
    // not resized here. Holm turns p-values of 0.01 and 0.04 into 0.02 and 0.04.
    std::vector<tagComparedRow*> family;
    for (tagComparedRow& row : rows)
        if (!row.bPrimary && !row.bTooFew)
            family.push_back(&row);
    std::vector<double> pValues;
    for (const tagComparedRow* row : family)
        pValues.push_back(row->fPValue);
    const std::vector<double> adjusted = holmAdjusted(pValues);
    for (size_t i = 0; i < family.size(); ++i)
    {
        family[i]->fHolmPValue = adjusted[i];
        decideAt(*family[i], adjusted[i]);
    }
}

} // namespace velkor
