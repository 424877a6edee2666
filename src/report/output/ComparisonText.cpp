/*
 * Puts compared rows into words and table cells. comparedRowCells takes its last cell from
 * verdictText, which leaves real changes to changeText, and writeComparedRows sets those cells
 * under comparedRowsHeader. Header, cells and column widths are three separate lists of seven that
 * must keep the same order.
 */
#include "report/output/ComparisonText.h"

#include "report/output/SetText.h"
#include "report/output/Text.h"
#include "report/statistics/PairedTest.h"

namespace velkor
{

// Whatever is not Faster reads as slower, so callers rule out Same first. The percentage becomes a
// factor for changeAmount: 12.5 gives 1 + 0.125 = 1.125.
std::string changeText(const tagComparedRow& row)
{
    const std::string word = row.eVerdict == EVerdict::Faster ? "faster" : "slower";
    if (!row.fChangePercent)
        return word;
    return word + " (" + changeAmount(1 + *row.fChangePercent / 100) + ")";
}

std::string verdictText(const tagComparedRow& row)
{
    // Too few samples is settled before the verdict is read. An exact two-sided signed-rank test
    // of 5 blocks cannot go below 2 / 2^5 = 0.0625, for example, however clear the blocks are.
    if (row.bTooFew && row.ePairing == EPairing::Blocks)
        return "~ (too few blocks: the smallest p with " + std::to_string(row.vBlockRatios.size()) + " blocks is " +
               fixed(leastSignedRankPValue(row.vBlockRatios.size()), 3) + ")";
    if (row.bTooFew)
        return "~ (too few runs to tell)";
    if (row.eVerdict != EVerdict::Same)
        return changeText(row);
    // Alone it would be a change; among the table's figures, one such p is
    // expected by chance.
    const bool aloneAChange = row.fHolmPValue && row.fPValue < kSignificanceLevel && row.fLow && row.fHigh &&
                              (*row.fLow > 1 || *row.fHigh < 1);
    // The raw p must be under the level and the interval clear of 1: 1.02 to 1.10 qualifies, 0.98
    // to 1.10 does not.
    return aloneAChange ? "~ (alone, p " + fixed(row.fPValue, 3) + ": no change once tested with the other figures)"
                        : "~";
}

std::string pairedLegend()
{
    // The 95% and 0.05 are plain text here, so a change of the significance level has to be made
    // in this string too.
    return "baseline and candidate: medians over the complete blocks' runs; ratio: the Hodges-Lehmann estimate of the "
           "blocks' candidate / baseline ratios (the median of their pairwise geometric means), inside the 95% "
           "interval of the signed-rank test; p: two-sided Wilcoxon signed-rank over blocks, for the figures other "
           "than the primary one (*) adjusted for being tested together (Holm); ~: no significant difference (p >= "
           "0.05, or an interval that holds 1)";
}

std::vector<std::string> comparedRowsHeader()
{
    return {"metric", "baseline", "candidate", "ratio", "95% interval", "p", "verdict"};
}

std::vector<std::string> comparedRowCells(const tagComparedRow& row)
{
    // Where no verdict is possible, a p-value or an interval would only mislead.
    const std::string interval =
        row.fLow && row.fHigh && !row.bTooFew ? ratioInterval(*row.fLow, *row.fHigh, row.fRatio.value_or(1)) : "-";
    // The p column shows fDecisionPValue, while the verdict's "alone" remark quotes the raw
    // fPValue, so the two can differ within one row.
    return {metricName(row.stMetric) + (row.bPrimary ? " *" : ""), significant(row.fBaseline, 3),
            significant(row.fCandidate, 3), row.fRatio ? ratioNumber(*row.fRatio) : "-", interval,
            row.bTooFew ? "-" : fixed(row.fDecisionPValue, 3), verdictText(row)};
}

void writeComparedRows(std::ostream& out, const std::vector<tagComparedRow>& rows)
{
    CTextTable table({26, 10, 10, 8, 18, 8, -1});
    std::vector<std::string> header = comparedRowsHeader();
    header.back() = "  " + header.back();
    table.row(header);
    for (const tagComparedRow& row : rows)
    {
        std::vector<std::string> cells = comparedRowCells(row);
        cells.back() = "  " + cells.back();
        table.row(cells);
    }
    table.write(out);
}

} // namespace velkor
