/*
 * Prints the results of gate simulations as plain text: a line of the assumed conditions, then
 * three tables with a blank line between them. Each table takes one list of simulated rows, builds
 * a label from the row's shape and turns its measured shares into percentages. Shares and spreads
 * arrive as fractions and are scaled by 100 as they are printed.
 */
#include "store/output/GateFiguresText.h"

#include "report/output/Text.h"

#include <string>

namespace velkor
{

namespace
{
// Takes a fraction, so 0.054 gives "5.4%"; the spread and step labels below round to whole
// percents instead.
std::string percent(double share)
{
    return fixed(100 * share, 1) + "%";
}

std::string spreadText(double spread)
{
    return fixed(100 * spread, 0) + "% spread";
}

std::string stepText(double step)
{
    return fixed(100 * step, 0) + "%";
}
}

void writeGateFigures(std::ostream& out, const tagGateTables& tables)
{
    out << tables.nSeries
        << " seeded series a figure, higher is better, lognormal noise; outliers: 5% of runs 10-50% slower; AR(1): "
           "each run's noise carries that share of the one before; days: runs in days that share an offset\n\n";
    CTextTable noise({36, 22});
    noise.row({"noise only, 150 runs", "failed at least once"});
    for (const tagSimulatedFigures& row : tables.vNoise)
    {
        const tagSimulatedSeries& shape = row.stShape;
        std::string name = spreadText(shape.fSpread) + (shape.bOutliers ? ", outliers" : "");
        // A correlation or day length of zero means that effect was not simulated, so the name
        // leaves it out.
        if (shape.fCorrelation)
            name += ", AR(1) " + fixed(shape.fCorrelation, 1);
        if (shape.nDayRuns)
            name += ", days of " + std::to_string(shape.nDayRuns) + " +-" + fixed(100 * shape.fDaySpread, 1) + "%";
        noise.row({name, percent(row.stFigures.fEverFailed)});
    }
    noise.write(out);
    out << "\n";
    CTextTable steps({30, 16, 10, 10});
    steps.row({"a step at run 61", "found within 3", "9", "20 runs"});
    for (const tagSimulatedFigures& row : tables.vSteps)
    {
        // The label comes first, then the shares in stored order, which must match the headings:
        // 3, 9 and 20 runs.
        std::vector<std::string> cells = {stepText(row.stShape.fStep) + " at " + spreadText(row.stShape.fSpread)};
        for (const double share : row.stFigures.vFoundWithin)
            cells.push_back(percent(share));
        steps.row(cells);
    }
    steps.write(out);
    out << "\n";
    CTextTable fixes({30, 8, 18, 18});
    fixes.row({"fixed later, 3% spread", "found", "failing at fix", "passing 10 after"});
    // The length of the slowdown is the distance between two run positions, so a step at 60 fixed
    // at 80 reads "for 20 runs". vFoundWithin needs at least one entry here.
    for (const tagSimulatedFigures& row : tables.vFixes)
        fixes.row({stepText(row.stShape.fStep) + " for " + std::to_string(row.stShape.nFixedAt - row.stShape.nStepAt) +
                       " runs",
                   percent(row.stFigures.vFoundWithin[0]), percent(row.stFigures.fHeldToFix),
                   percent(row.stFigures.fPassedAfterFix)});
    fixes.write(out);
}

} // namespace velkor
