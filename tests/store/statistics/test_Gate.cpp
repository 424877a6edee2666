// The gate, run by run: its chances on noise, the states a CI meets (too few
// runs, a partial recovery, an accepted change, a change at the rule's edge,
// an improvement and then a slowdown), and its false alarms and power on
// seeded series.
#include "store/statistics/GateSimulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace velkor;

namespace
{
std::vector<double> runs(std::initializer_list<std::pair<size_t, double>> stretches, unsigned seed = 1)
{
    // A small spread the rank test sees and the medians hardly move with.
    std::vector<double> values;
    uint32_t state = seed;
    for (const auto& [count, level] : stretches)
        for (size_t i = 0; i < count; ++i)
        {
            state = state * 1664525u + 1013904223u;
            values.push_back(level * (1 + 0.004 * (double(state >> 8) / double(1u << 24) - 0.5)));
        }
    return values;
}

}

// The chance a check gives is a chance: on independent noise, the newest
// runs of a series judged once at its end lie under p of the verdict's
// chance about p of the time (a series of 69 runs: a level of 60, the
// newest 9), at every spread, seeded.
TEST(Gate, ChancesOnNoiseAreChances)
{
    const size_t count = 2000;
    for (const double spread : {0.01, 0.08})
    {
        size_t under[3] = {};
        for (size_t seed = 1; seed <= count; ++seed)
        {
            const tagGateVerdict verdict =
                gateVerdict(simulatedSeries({69, spread}, seed), true, EGate::Slower, std::nullopt);
            ASSERT_TRUE(verdict.checked());
            // The chance of the way the newest runs moved: each way half the time.
            for (const double p : {0.25, 0.05, 0.01})
                under[p == 0.25 ? 0 : p == 0.05 ? 1 : 2] += verdict.fPValue < p;
        }
        // Two-sided in effect (the way they moved), so about twice p; a level's
        // correlation taken where chance shows one makes it a little less.
        EXPECT_NEAR(double(under[0]) / count, 0.5, 0.08) << spread;
        EXPECT_NEAR(double(under[1]) / count, 0.1, 0.04) << spread;
        EXPECT_LE(double(under[2]) / count, 0.03) << spread;
    }
}

TEST(Gate, StatesACiMeets)
{
    struct tagCase
    {
        const char* name;
        std::vector<double> values;
        bool higherIsBetter;
        EGate gate;
        std::optional<size_t> accepted;
        EGateState state;
    };
    const std::vector<tagCase> cases = {
        {"five runs, the last 30 % slower", runs({{4, 100}, {1, 70}}), true, EGate::Slower, {}, EGateState::NotJudged},
        {"a steady series", runs({{80, 100}}), true, EGate::Slower, {}, EGateState::Passed},
        {"10 % slower", runs({{40, 100}, {12, 90}}), true, EGate::Slower, {}, EGateState::Failed},
        {"10 % slower, a figure where lower is better", runs({{40, 10}, {12, 11}}), false, EGate::Slower, {},
         EGateState::Failed},
        {"100, then 85, then 88: still slower", runs({{40, 100}, {20, 85}, {20, 88}}), true, EGate::Slower, {},
         EGateState::Failed},
        {"the slower level accepted", runs({{40, 100}, {20, 85}, {20, 88}}), true, EGate::Slower, 59,
         EGateState::Passed},
        {"accepted, then slower again", runs({{40, 100}, {20, 85}, {20, 80}}), true, EGate::Slower, 59,
         EGateState::Failed},
        {"found at 3 %, then 1.92 % apart: still failing", runs({{40, 100}, {12, 97}, {12, 98.08}}), true,
         EGate::Slower, {}, EGateState::Failed},
        {"fixed", runs({{40, 100}, {12, 90}, {12, 100}}), true, EGate::Slower, {}, EGateState::Passed},
        {"faster, then back: slower than the new level", runs({{40, 100}, {30, 110}, {12, 101}}), true, EGate::Slower,
         {}, EGateState::Failed},
        {"faster fails --fail-on any", runs({{40, 100}, {12, 110}}), true, EGate::Any, {}, EGateState::Failed},
        {"faster passes --fail-on slower", runs({{40, 100}, {12, 110}}), true, EGate::Slower, {}, EGateState::Passed},
        {"1 % slower is under the least change", runs({{40, 100}, {12, 99}}), true, EGate::Slower, {},
         EGateState::Passed},
    };
    for (const tagCase& c : cases)
        EXPECT_EQ(gateVerdict(c.values, c.higherIsBetter, c.gate, c.accepted).eState, c.state) << c.name;
}

TEST(Gate, SaysWhatItStillNeedsAndWhereItFailed)
{
    const tagGateRules rules;
    // A level of 9 runs older than the newest 9.
    const tagGateVerdict few = gateVerdict(runs({{4, 100}, {1, 70}}), true, EGate::Slower);
    EXPECT_EQ(few.nRunsToJudge, rules.nLeastLevel + rules.nMostNewest - 5);
    EXPECT_FALSE(few.checked());

    // Failed at the fourth slower run (three runs of 10 % less in a level
    // of 34 runs with no outlier are as likely as three outliers, a chance of
    // (1/35)^3), since the first: the runs of a failure never join the level.
    const std::vector<double> values = runs({{40, 100}, {20, 90}});
    CGate gate(true, EGate::Slower, rules);
    for (size_t i = 0; i < values.size(); ++i)
    {
        gate.add(values[i]);
        EXPECT_EQ(gate.verdict().eState == EGateState::Failed, i >= 43) << i;
    }
    const tagGateVerdict& slower = gate.verdict();
    EXPECT_EQ(slower.nFailingSince, 40u);
    EXPECT_EQ(slower.nBaselineFirst, 0u);
    EXPECT_EQ(slower.nBaselineLast, 40u);
    EXPECT_EQ(slower.nBaselineRuns, 40u);
    EXPECT_NEAR(slower.fWindowMedian / slower.fBaselineMedian, 0.9, 0.005);

    // An accept while failing starts the level at the change it accepts,
    // never before it: judged again once 9 of its runs are older than the
    // newest 9.
    const tagGateVerdict accepted = gateVerdict(runs({{40, 100}, {12, 90}, {3, 90}}), true, EGate::Slower, 51);
    EXPECT_EQ(accepted.eState, EGateState::Passed);
    EXPECT_TRUE(accepted.bAccepted);
    EXPECT_EQ(accepted.nRunsToJudge, 40 + rules.nLeastLevel + rules.nMostNewest - 55);
    const tagGateVerdict judged = gateVerdict(runs({{40, 100}, {12, 90}, {20, 90}}), true, EGate::Slower, 51);
    ASSERT_TRUE(judged.checked());
    EXPECT_EQ(judged.nBaselineFirst, 40u);
    EXPECT_EQ(judged.eState, EGateState::Passed);
    // Accepted two runs into the change, before the gate could see it: the
    // level is the changed runs', never the runs before the change.
    for (const size_t after : {20, 30})
    {
        const tagGateVerdict early = gateVerdict(runs({{40, 100}, {after, 90}}), true, EGate::Slower, 41);
        ASSERT_TRUE(early.checked()) << after;
        EXPECT_EQ(early.eState, EGateState::Passed) << after;
        EXPECT_TRUE(early.bAccepted) << after;
        EXPECT_GE(early.nBaselineFirst, 40u) << after;
        EXPECT_NEAR(early.fBaselineMedian, 90, 1) << after;
    }
}

// The rule's false alarms and power, at a smaller size than docs/store.md
// states them (velkor-gate-simulation): the same seeds give the same figures.
TEST(Gate, SimulatedFalseAlarmsAndPower)
{
    const size_t count = 300;
    for (const bool outliers : {false, true})
        for (const double spread : {0.01, 0.03, 0.08})
            EXPECT_LE(simulateGate({150, spread, outliers}, count, {}).fEverFailed, outliers ? 0.03 : 0.01)
                << spread << (outliers ? " with outliers" : "");
    tagSimulatedSeries correlated = {150, 0.03};
    correlated.fCorrelation = 0.5;
    EXPECT_LE(simulateGate(correlated, count, {}).fEverFailed, 0.025);
    tagSimulatedSeries days = {150, 0.03};
    days.nDayRuns = 10;
    days.fDaySpread = 0.015;
    EXPECT_LE(simulateGate(days, count, {}).fEverFailed, 0.025);
    // An 85 % slowdown fails at its third run; a 15 % one in 3 % noise nearly always.
    EXPECT_EQ(simulateGate({100, 0.03, false, -0.85, 60}, count, {3}).vFoundWithin[0], 1.0);
    EXPECT_GE(simulateGate({100, 0.03, false, -0.15, 60}, count, {3}).vFoundWithin[0], 0.90);
    EXPECT_GE(simulateGate({100, 0.03, false, -0.06, 60}, count, {20}).vFoundWithin[0], 0.90);
    const tagGateFigures fixed = simulateGate({120, 0.03, false, -0.06, 60, 90}, count, {30});
    EXPECT_GE(fixed.fHeldToFix, 0.95);
    EXPECT_GE(fixed.fPassedAfterFix, 0.90);
}
