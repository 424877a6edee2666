#include "report/output/ComparisonText.h"

#include "report/output/SetText.h"
#include "report/output/Text.h"
#include "report/statistics/PairedTest.h"

namespace velkor
{

std::string changeText(const tagComparedRow& row)
{
    const std::string word = row.eVerdict == EVerdict::Faster ? "faster" : "slower";
    if (!row.fChangePercent)
        return word;
    return word + " (" + (*row.fChangePercent >= 0 ? "+" : "") + fixed(*row.fChangePercent, 1) + "%)";
}

std::string verdictText(const tagComparedRow& row)
{
    if (row.bTooFew && row.ePairing == EPairing::Blocks)
        return "~ (too few blocks: the smallest p with " + std::to_string(row.vBlockRatios.size()) + " blocks is " +
               fixed(leastSignedRankPValue(row.vBlockRatios.size()), 3) + ")";
    if (row.bTooFew)
        return "~ (too few runs to tell)";
    return row.eVerdict == EVerdict::Same ? "~" : changeText(row);
}

void writeComparedRows(std::ostream& out, const std::vector<tagComparedRow>& rows)
{
    CTextTable table({26, 10, 10, 8, 18, 8, -1});
    table.row({"metric", "baseline", "candidate", "ratio", "95% interval", "p", "  verdict"});
    for (const tagComparedRow& row : rows)
    {
        // Where no verdict is possible, a p-value or an interval would only mislead.
        const std::string interval =
            row.fLow && row.fHigh && !row.bTooFew ? fixed(*row.fLow, 3) + " to " + fixed(*row.fHigh, 3) : "-";
        table.row({metricName(row.stMetric) + (row.bPrimary ? " *" : ""), significant(row.fBaseline, 3),
                   significant(row.fCandidate, 3), row.fRatio ? fixed(*row.fRatio, 3) : "-", interval,
                   row.bTooFew ? "-" : fixed(row.fDecisionPValue, 3), "  " + verdictText(row)});
    }
    table.write(out);
}

} // namespace velkor
