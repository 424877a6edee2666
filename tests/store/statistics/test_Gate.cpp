// The gate, run by run: its rank test against enumeration, the states a CI
// meets (too few runs, a partial recovery, an accepted change, a change at
// the rule's edge, an improvement and then a slowdown), and its false alarms
// and power on seeded series.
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

// The one-sided chance that k values alike with m others have at least as
// many pairs below them, by enumerating every choice of their ranks.
double enumerated(size_t k, size_t m, size_t pairsBelow)
{
    std::vector<bool> chosen(k + m, false);
    std::fill(chosen.begin(), chosen.begin() + long(k), true);
    size_t all = 0, atLeast = 0;
    do
    {
        // chosen[r]: rank r (0 the lowest) is a window value.
        size_t pairs = 0, baselineAbove = m;
        for (size_t r = 0; r < k + m; ++r)
        {
            if (chosen[r])
                pairs += baselineAbove;
            else
                --baselineAbove;
        }
        ++all;
        atLeast += pairs >= pairsBelow;
    } while (std::prev_permutation(chosen.begin(), chosen.end()));
    return double(atLeast) / double(all);
}
}

TEST(Gate, RankTestAgreesWithEnumeration)
{
    tagGateRules rules;
    rules.nWindow = 3;
    rules.nBaseline = 5;
    rules.fMinChange = 0;
    // Baseline 10, 20, 30, 40, 50; the newest three placed among them.
    const std::vector<std::pair<std::vector<double>, size_t>> cases = {
        {{1, 2, 3}, 15},    // below every baseline value
        {{1, 2, 35}, 12},   // two below all, one above three
        {{15, 25, 35}, 9},  // between, 4 + 3 + 2
        {{5, 45, 55}, 6},   // 5 + 1 + 0
    };
    for (const auto& [newest, pairs] : cases)
    {
        std::vector<double> values = {10, 20, 30, 40, 50};
        values.insert(values.end(), newest.begin(), newest.end());
        const tagGateVerdict verdict = gateVerdict(values, true, EGate::Slower, std::nullopt, rules);
        ASSERT_TRUE(verdict.checked());
        // The p of the way the medians moved.
        const bool lower = verdict.fWindowMedian < verdict.fBaselineMedian;
        EXPECT_DOUBLE_EQ(verdict.fPValue, enumerated(3, 5, lower ? pairs : 15 - pairs)) << newest[2];
    }
    EXPECT_DOUBLE_EQ(enumerated(3, 5, 15), 1.0 / 56);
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
    const tagGateVerdict few = gateVerdict(runs({{4, 100}, {1, 70}}), true, EGate::Slower);
    EXPECT_EQ(few.nRunsToJudge, 2 * rules.nWindow - 5);
    EXPECT_FALSE(few.checked());

    const tagGateVerdict slower = gateVerdict(runs({{40, 100}, {20, 90}}), true, EGate::Slower);
    ASSERT_EQ(slower.eState, EGateState::Failed);
    // First failed when 8 of the 9 newest runs were slower; the runs among
    // the failing newest ones never join the baseline.
    EXPECT_EQ(slower.nFailingSince, 40u + 8 - 1);
    EXPECT_EQ(slower.nBaselineFirst, 0u);
    EXPECT_EQ(slower.nBaselineLast, 40u + 8 - rules.nWindow);
    EXPECT_EQ(slower.nBaselineRuns, slower.nBaselineLast);
    EXPECT_EQ(slower.nWindowFirst, 60 - rules.nWindow);
    EXPECT_NEAR(slower.fWindowMedian / slower.fBaselineMedian, 0.9, 0.005);

    // An accept starts the level at the newest runs it saw: judged again
    // once a window of runs follows it.
    const tagGateVerdict accepted = gateVerdict(runs({{40, 100}, {12, 90}, {3, 90}}), true, EGate::Slower, 51);
    EXPECT_EQ(accepted.eState, EGateState::Passed);
    EXPECT_TRUE(accepted.bAccepted);
    EXPECT_EQ(accepted.nRunsToJudge, 52 - rules.nWindow + 2 * rules.nWindow - 55);
}

// The rule's false alarms and power, at a smaller size than docs/store.md
// states them (velkor-gate-simulation): the same seeds give the same figures.
TEST(Gate, SimulatedFalseAlarmsAndPower)
{
    const size_t count = 300;
    for (const bool outliers : {false, true})
        for (const double spread : {0.01, 0.03, 0.08})
            EXPECT_LE(simulateGate({150, spread, outliers}, count, {}).fEverFailed, 0.01)
                << spread << (outliers ? " with outliers" : "");
    EXPECT_GE(simulateGate({100, 0.03, false, -0.06, 60}, count, {10}).vFoundWithin[0], 0.90);
    const tagGateFigures fixed = simulateGate({120, 0.03, false, -0.06, 60, 90}, count, {30});
    EXPECT_GE(fixed.fHeldToFix, 0.95);
    EXPECT_GE(fixed.fPassedAfterFix, 0.90);
}
