/*
 * Measures a gate by Monte Carlo: random series are drawn from a shape, replayed through CGate one
 * run at a time, and the pass or fail after each run is tallied into shares. simulateGate joins
 * the two steps for one shape, and gateTables calls it over a fixed grid of noise, steps and fixed
 * steps. Seeds run from 1 to the count, so repeated calls with the same build and rules give the
 * same figures.
 */
#include "store/statistics/GateSimulation.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace velkor
{

std::vector<double> simulatedSeries(const tagSimulatedSeries& shape, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, shape.fSpread), day(0.0, shape.fDaySpread);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> values;
    // The squares of the two weights sum to 1, which keeps the variance constant along the series:
    // 0.8 carried leaves 0.6 fresh, and 0.64 + 0.36 = 1.
    const double carried = shape.fCorrelation, fresh = std::sqrt(1 - carried * carried);
    double previous = noise(random), offset = 0;
    for (size_t i = 0; i < shape.nRuns; ++i)
    {
        const bool stepped = shape.fStep != 0 && i >= shape.nStepAt && (shape.nFixedAt == 0 || i < shape.nFixedAt);
        previous = carried * previous + fresh * noise(random);
        // Run 0 always draws when days are on; a zero nDayRuns skips the modulo and leaves the
        // offset at 0.
        if (shape.nDayRuns && i % shape.nDayRuns == 0)
            offset = day(random);
        double value = 100 * (stepped ? 1 + shape.fStep : 1) * std::exp(previous + offset);
        // Drawn for every run, so that the same seed gives the same noise
        // with outliers or without.
        const double chance = uniform(random), slowdown = 1.1 + 0.4 * uniform(random);
        // The value is a rate, so dividing it by 1.1 to 1.5 makes the run slower.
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
        // The step's first run counts as 1: a step at 60 first failing at index 62 took 3 runs.
        // Without a failure this is one past the runs left, hence the separate test against end()
        // below.
        const size_t runsToFind = size_t(firstFailure - failed.begin()) - shape.nStepAt + 1;
        for (size_t i = 0; i < within.size(); ++i)
            foundWithin[i] += firstFailure != failed.end() && runsToFind <= within[i];
        // A failure first seen at or after the fix, or never, stays out of the two shares below.
        if (shape.nFixedAt == 0 || firstFailure >= failed.begin() + long(shape.nFixedAt))
            continue;
        ++found;
        // Reads the verdict after the last slow run, index 79 for a fix at 80.
        held += failed[shape.nFixedAt - 1];
        const size_t end = std::min(failed.size(), shape.nFixedAt + 10);
        passedAfter += std::find(failed.begin() + long(shape.nFixedAt), failed.begin() + long(end), false) !=
                       failed.begin() + long(end);
    }
    figures.fEverFailed = double(everFailed) / double(count);
    for (size_t i = 0; i < within.size(); ++i)
        figures.vFoundWithin[i] = double(foundWithin[i]) / double(count);
    // Shares of the series found before the fix, not of all of them; 0 when none was.
    figures.fHeldToFix = found ? double(held) / double(found) : 0;
    figures.fPassedAfterFix = found ? double(passedAfter) / double(found) : 0;
    return figures;
}

tagGateTables gateTables(size_t count, const tagGateRules& rules)
{
    tagGateTables tables;
    tables.nSeries = count;
    for (const bool outliers : {false, true})
        for (const double spread : {0.01, 0.03, 0.08})
        {
            const tagSimulatedSeries shape = {150, spread, outliers};
            tables.vNoise.push_back({shape, simulateGate(shape, count, {}, rules)});
        }
    for (const double spread : {0.01, 0.03})
    {
        tagSimulatedSeries correlated = {150, spread};
        // Each push_back copies the shape, so it can be changed and used again.
        correlated.fCorrelation = 0.5;
        tables.vNoise.push_back({correlated, simulateGate(correlated, count, {}, rules)});
        correlated.fCorrelation = 0.8;
        tables.vNoise.push_back({correlated, simulateGate(correlated, count, {}, rules)});
        tagSimulatedSeries days = {150, spread};
        days.nDayRuns = 10;
        days.fDaySpread = 0.015;
        tables.vNoise.push_back({days, simulateGate(days, count, {}, rules)});
    }
    for (const double spread : {0.01, 0.03, 0.08})
        for (const double step : {-0.03, -0.06, -0.1, -0.15, -0.85})
        {
            const tagSimulatedSeries shape = {100, spread, false, step, 60};
            tables.vSteps.push_back({shape, simulateGate(shape, count, {3, 9, 20}, rules)});
        }
    for (const double step : {-0.03, -0.06})
        for (const size_t length : {20, 30})
        {
            const tagSimulatedSeries shape = {120, 0.03, false, step, 60, 60 + length};
            // With `length` as the limit, the found share covers exactly the failures before the
            // fix: for 20, indices 60 to 79.
            tables.vFixes.push_back({shape, simulateGate(shape, count, {length}, rules)});
        }
    return tables;
}

} // namespace velkor
