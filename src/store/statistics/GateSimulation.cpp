#include "store/statistics/GateSimulation.h"

#include "report/output/Text.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace velkor
{

std::vector<double> simulatedSeries(const tagSimulatedSeries& shape, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, shape.fSpread);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> values;
    for (size_t i = 0; i < shape.nRuns; ++i)
    {
        const bool stepped = shape.fStep != 0 && i >= shape.nStepAt && (shape.nFixedAt == 0 || i < shape.nFixedAt);
        double value = 100 * (stepped ? 1 + shape.fStep : 1) * std::exp(noise(random));
        // Drawn for every run, so that the same seed gives the same noise
        // with outliers or without.
        const double chance = uniform(random), slowdown = 1.1 + 0.4 * uniform(random);
        if (shape.bOutliers && chance < 0.05)
            value /= slowdown;
        values.push_back(value);
    }
    return values;
}

std::vector<bool> gateFailures(const std::vector<double>& values, const tagGateRules& rules)
{
    CGate gate(true, EGate::Slower, rules);
    std::vector<bool> failed;
    for (const double value : values)
    {
        gate.add(value);
        failed.push_back(gate.verdict().eState == EGateState::Failed);
    }
    return failed;
}

tagGateFigures simulateGate(const tagSimulatedSeries& shape, size_t count, const std::vector<size_t>& within,
                            const tagGateRules& rules)
{
    tagGateFigures figures;
    figures.nSeries = count;
    figures.vFoundWithin.assign(within.size(), 0);
    size_t everFailed = 0, found = 0, held = 0, passedAfter = 0;
    std::vector<size_t> foundWithin(within.size(), 0);
    for (size_t seed = 1; seed <= count; ++seed)
    {
        const std::vector<bool> failed = gateFailures(simulatedSeries(shape, seed), rules);
        everFailed += std::find(failed.begin(), failed.end(), true) != failed.end();
        const auto firstFailure = std::find(failed.begin() + long(shape.nStepAt), failed.end(), true);
        const size_t runsToFind = size_t(firstFailure - failed.begin()) - shape.nStepAt + 1;
        for (size_t i = 0; i < within.size(); ++i)
            foundWithin[i] += firstFailure != failed.end() && runsToFind <= within[i];
        if (shape.nFixedAt == 0 || firstFailure >= failed.begin() + long(shape.nFixedAt))
            continue;
        ++found;
        held += failed[shape.nFixedAt - 1];
        const size_t end = std::min(failed.size(), shape.nFixedAt + 10);
        passedAfter += std::find(failed.begin() + long(shape.nFixedAt), failed.begin() + long(end), false) !=
                       failed.begin() + long(end);
    }
    figures.fEverFailed = double(everFailed) / double(count);
    for (size_t i = 0; i < within.size(); ++i)
        figures.vFoundWithin[i] = double(foundWithin[i]) / double(count);
    figures.fHeldToFix = found ? double(held) / double(found) : 0;
    figures.fPassedAfterFix = found ? double(passedAfter) / double(found) : 0;
    return figures;
}

namespace
{
std::string percent(double share)
{
    return fixed(100 * share, 1) + "%";
}

std::string spreadText(double spread)
{
    return fixed(100 * spread, 0) + "% spread";
}

void writeTable(std::ostream& out, const CTextTable& table)
{
    table.write(out);
    out << "\n";
}
}

std::string gateFiguresText(size_t count, const tagGateRules& rules)
{
    std::ostringstream out;
    out << count << " seeded series a figure, higher is better, lognormal noise; outliers: 5% of runs 10-50% slower\n\n";
    CTextTable noise({30, 22});
    noise.row({"noise only, 150 runs", "failed at least once"});
    for (const bool outliers : {false, true})
        for (const double spread : {0.01, 0.03, 0.08})
            noise.row({spreadText(spread) + (outliers ? ", outliers" : ""),
                       percent(simulateGate({150, spread, outliers}, count, {}, rules).fEverFailed)});
    writeTable(out, noise);
    CTextTable steps({30, 16, 10, 10});
    steps.row({"a step at run 61", "found within 5", "10", "20 runs"});
    for (const double spread : {0.01, 0.03, 0.08})
        for (const double step : {-0.03, -0.06, -0.15})
        {
            const tagGateFigures figures = simulateGate({100, spread, false, step, 60}, count, {5, 10, 20}, rules);
            std::vector<std::string> row = {fixed(100 * step, 0) + "% at " + spreadText(spread)};
            for (const double share : figures.vFoundWithin)
                row.push_back(percent(share));
            steps.row(row);
        }
    writeTable(out, steps);
    CTextTable fixes({30, 8, 18, 18});
    fixes.row({"fixed later, 3% spread", "found", "failing at fix", "passing 10 after"});
    for (const double step : {-0.03, -0.06})
        for (const size_t length : {20, 30})
        {
            const tagGateFigures figures =
                simulateGate({120, 0.03, false, step, 60, 60 + length}, count, {length}, rules);
            fixes.row({fixed(100 * step, 0) + "% for " + std::to_string(length) + " runs",
                       percent(figures.vFoundWithin[0]), percent(figures.fHeldToFix), percent(figures.fPassedAfterFix)});
        }
    fixes.write(out);
    return out.str();
}

} // namespace velkor
