#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velkor
{

// What a CI fails on.
enum class EGate
{
    None,
    Slower, // the newest runs are slower than the accepted level
    Any,    // the newest runs differ from the accepted level either way
};

// The gate is checked as a CI checks it, after every run: the newest
// `nWindow` runs against the baseline, the first `nBaseline` runs (or fewer,
// while there are fewer) of the accepted level: from the series' start, from
// the newest runs when an accept was recorded, or from an improvement the gate
// confirmed. The newest runs fail it when their median is worse than the
// baseline's by at least `fMinChange` and an exact one-sided rank-sum test
// (Mann-Whitney) of them against the baseline gives p below `fMaxPValue`.
// A failure holds while their median stays worse by half of `fMinChange`
// and the rank test still shows them worse at p < 0.05 (or until an
// accept), so a change at the rule's edge does not flip the gate run by
// run. The rank test holds its false-alarm rate at any spread and with
// outliers; the medians keep a tiny change on a quiet machine from failing.
struct tagGateRules
{
    size_t nWindow = 9;
    size_t nBaseline = 60;
    double fMinChange = 0.02;
    // Chosen by simulation so that a series of pure noise fails the gate at
    // least once in 150 runs less than 1 % of the time.
    double fMaxPValue = 0.0001;
};

enum class EGateState
{
    NotJudged, // fewer runs than a baseline and a window
    Passed,
    Failed,
};

struct tagGateVerdict
{
    EGateState eState = EGateState::NotJudged;
    size_t nRunsToJudge = 0; // when not judged
    bool bAccepted = false;  // the baseline begins where an accept put it
    // The last check: the baseline's nBaselineRuns runs, from nBaselineFirst
    // to before nBaselineLast (those among failing newest runs left out),
    // and the newest runs from nWindowFirst; absent before any check.
    size_t nBaselineFirst = 0, nBaselineLast = 0, nBaselineRuns = 0, nWindowFirst = 0;
    double fBaselineMedian = 0, fWindowMedian = 0;
    double fPValue = 1; // one-sided, the way the medians moved
    // When failed: the run after which it failed first.
    size_t nFailingSince = 0;
    bool checked() const { return nBaselineRuns > 0; }
};

// Judges a series run by run, as it grows.
class CGate
{
public:
    // `accepted`: the index of the run that was the newest when the series'
    // level was accepted.
    CGate(bool higherIsBetter, EGate gate, const tagGateRules& rules, std::optional<size_t> accepted = std::nullopt);
    void add(double value);
    const tagGateVerdict& verdict() const { return m_stVerdict; }

private:
    bool worse(double windowMedian, double baselineMedian, double least) const;
    void check();
    void restartAt(size_t first);

    bool m_bHigherIsBetter;
    EGate m_eGate;
    tagGateRules m_stRules;
    std::optional<size_t> m_nAccepted;
    std::vector<double> m_vValues;
    std::vector<bool> m_vFailedAmong; // each run: among newest runs that failed
    // The baseline: the runs from m_nBaselineFirst, up to m_nConsidered,
    // that it took, sorted; the last of them m_nBaselineLast - 1.
    size_t m_nBaselineFirst = 0, m_nConsidered = 0, m_nBaselineLast = 0;
    std::vector<double> m_vBaseline;
    // The rank-sum test's tail chances by baseline size: m_vTails[m][u], u
    // from 0 to window * m.
    std::vector<std::vector<double>> m_vTails;
    tagGateVerdict m_stVerdict;
};

tagGateVerdict gateVerdict(const std::vector<double>& values, bool higherIsBetter, EGate gate,
                           std::optional<size_t> accepted = std::nullopt, const tagGateRules& rules = {});

} // namespace velkor
