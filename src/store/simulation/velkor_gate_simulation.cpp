// velkor-gate-simulation: the gate's false alarms and power measured on
// seeded series, the tables of docs/store.md.
#include "store/output/GateFiguresText.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app("The gate's false alarms and power, measured on seeded series.", "velkor-gate-simulation");
    size_t count = 1000;
    app.add_option("--series", count, "series for each figure")->check(CLI::Range(size_t(1), size_t(1000000)));
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        return app.exit(error) == 0 ? 0 : 2;
    }
    velkor::writeGateFigures(std::cout, velkor::gateTables(count));
}
