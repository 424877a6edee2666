// velkor-bisect-simulation: the search's rule on seeded ranges of 64
// commits, the figures docs/bisect.md states.
#include "bisect/SearchSimulation.h"
#include "report/output/Text.h"

#include <CLI/CLI.hpp>

#include <iostream>

using namespace velkor;

int main(int argc, char** argv)
{
    CLI::App app("The search's rule on seeded ranges of 64 commits.", "velkor-bisect-simulation");
    size_t count = 2000;
    // At least one search, since simulateSearch divides by the count.
    app.add_option("--searches", count, "searches for each size of change")->check(CLI::Range(size_t(1), size_t(1000000)));
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // exit prints the help or the error; the help gives 0, and CLI11's various error codes all
        // become 2.
        return app.exit(error) == 0 ? 0 : 2;
    }
    const tagSearchRules rules;
    std::cout << count << " seeded searches a row over 64 commits, one of them changing the level; block noise 2%, "
              << "threshold " << fixed(100 * rules.fThreshold, 0) << "%, " << fixed(100 * rules.fConfidence, 0)
              << "% intervals, at most " << rules.nMostBlocks << " blocks a comparison\n\n";
    CTextTable table({20, 12, 10, 12, 8, 14});
    table.row({"change", "right commit", "wrong", "undecided", "steps", "blocks (runs)"});
    for (const double change : {2.0, 5.0, 10.0})
    {
        // Every row uses the same seed, so the rows draw the same culprits and differ in the size
        // of the change.
        const tagSearchFigures figures = simulateSearch(change, 0.02, count, 1, rules);
        // With block noise of 2%, a change of 5x is 10% on the log scale, a ratio of about 1.105.
        // Blocks are doubled into runs because each pairs a run of the commit with one of good.
        table.row({fixed(change, 0) + "x noise (" + fixed(2 * change, 0) + "%)", fixed(100 * figures.fFound, 1) + "%",
                   fixed(100 * figures.fWrong, 1) + "%", fixed(100 * figures.fUndecided, 1) + "%",
                   fixed(figures.fMeanSteps, 1),
                   fixed(figures.fMeanBlocks, 0) + " (" + fixed(2 * figures.fMeanBlocks, 0) + ")"});
    }
    table.write(std::cout);
}
