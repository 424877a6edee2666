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

// The gate is checked as a CI checks it, after every run. The level is the
// first `nLevel` runs (at least `nLeastLevel`) of the series, of its
// accepted level, or of an improvement the gate confirmed; the newest
// `nMostNewest` runs never belong to it. The newest runs are tested against
// it for every count from `nLeastNewest` to `nMostNewest`, so that a change
// fails as soon as the runs beyond the level are enough to show it: three
// runs of an 85 % slowdown, about nine of a 6 % one in 3 % noise.
//
// The level is read on the logarithms: its mean and spread with its runs
// held within 3 spreads of its median (unmoved by outliers), how much each
// run resembles the runs after it (runs of one night or one job share the
// machine's state; alike runs are fewer independent ones), and its outliers
// (runs beyond 3 spreads). The newest runs' chance of lying so far beyond
// it together, were they of the level, sums over how many of the most
// extreme of them are outliers: each is as likely as the level's share of
// outliers (half an unseen one added), or, at twice the level's time or
// half its rate and beyond, a twentieth of one unless the level has such
// runs; the rest are its noise, their sum in its spreads against Student's
// t for the spread's own error. A count fails the gate when that chance is
// under `fMaxPValue` and its median is worse than the level's by
// `fMinChange`. A failure holds while the newest runs since it began stay
// worse by half of `fMinChange` at a chance under 0.05, so a change at the
// rule's edge does not flip the gate run by run.
struct tagGateRules
{
    size_t nLeastNewest = 3;
    size_t nMostNewest = 9;
    size_t nLeastLevel = 9;
    size_t nLevel = 60;
    double fMinChange = 0.02;
    // Chosen by simulation (velkor-gate-simulation): a series of independent
    // noise, with outliers or without, fails the gate at least once in 150
    // runs at most about 1 % of the time.
    double fMaxPValue = 2e-5;
    // The outliers a level is taken to have beyond twice its time (half its
    // rate) besides those it shows: such runs are changes far more often.
    double fOutlierPrior = 0.05;
};

enum class EGateState
{
    NotJudged, // fewer runs than a level and the newest runs
    Passed,
    Failed,
};

struct tagGateVerdict
{
    EGateState eState = EGateState::NotJudged;
    size_t nRunsToJudge = 0; // when not judged
    bool bAccepted = false;  // the level begins where an accept put it
    // The last check: the level's nBaselineRuns runs, from nBaselineFirst
    // to before nBaselineLast (those among failing newest runs left out),
    // and the newest runs judged, from nWindowFirst; absent before any check.
    size_t nBaselineFirst = 0, nBaselineLast = 0, nBaselineRuns = 0, nWindowFirst = 0;
    double fBaselineMedian = 0, fWindowMedian = 0;
    double fPValue = 1; // one-sided, the way the medians moved
    // When failed: the first run of the newest runs that failed it (the
    // change's first run).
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
    const tagGateVerdict& verdict() const;

private:
    // The level as the newest runs are measured against it, on the logarithms.
    struct tagLevel
    {
        double fMedian = 0;
        double fSpread = 0;  // of a new run about the median, the median's own error included
        double fShared = 0;  // the share of a new run's variance all new runs share: the median's error
        double fDegrees = 1; // Student's t's, for the spread's own error
        double fCount = 0;
        std::vector<double> vCorrelations; // at lag 1, 2, ... as far as they pass chance
        std::vector<double> vOutliersWorse, vOutliersBetter; // how far the level's runs far from it lie, each way
    };
    tagLevel level() const;
    // How far each of the newest `count` runs lies beyond the level, worse
    // (or better), on the logarithms, newest first.
    std::vector<double> chances(const tagLevel& level, size_t count, bool worseSide) const;
    // The chance that the newest `count` of them lie so far beyond it
    // together, were they of the level: its noise, or its outliers; weighed
    // only until it passes `enough` (what it is compared with).
    double combinedP(const tagLevel& level, const std::vector<double>& scores, size_t count, bool worseSide,
                     double enough = 1) const;
    // The level's share of outliers at least `beyond` out, one unseen included.
    double outlierShare(const tagLevel& level, double beyond, bool worseSide) const;
    // How many times a count of runs' variance their correlation makes it.
    static double alike(const tagLevel& level, size_t count);
    bool worse(double newestMedian, double levelMedian, double least) const;
    // Where a change shown by the newest `fewest` to `most` runs began.
    size_t changeStart(size_t fewest, size_t most, double levelMedian, bool worseSide) const;
    void check();
    void restartAt(size_t first);

    bool m_bHigherIsBetter;
    EGate m_eGate;
    tagGateRules m_stRules;
    std::optional<size_t> m_nAccepted;
    std::vector<double> m_vValues;
    std::vector<bool> m_vFailedAmong; // each run: among newest runs that failed
    // The level: the runs from m_nBaselineFirst, up to m_nConsidered, that it
    // took, in their order (their logarithms); the last of them m_nBaselineLast - 1.
    size_t m_nBaselineFirst = 0, m_nConsidered = 0, m_nBaselineLast = 0;
    std::vector<double> m_vLevelLogs;
    mutable tagGateVerdict m_stVerdict; // its chance weighed when first asked for
    // The newest runs shown by the last check, and the level they were judged by.
    bool m_bShownWorse = true;
    size_t m_nShownCount = 0;
    tagLevel m_stShownLevel;
};

tagGateVerdict gateVerdict(const std::vector<double>& values, bool higherIsBetter, EGate gate,
                           std::optional<size_t> accepted = std::nullopt, const tagGateRules& rules = {});

} // namespace velkor
