#include "store/statistics/Gate.h"

#include "report/statistics/OverRuns.h"

#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velkor
{

namespace
{
// A failed gate holds while the newest runs are still worse at this level,
// far laxer than the one that failed it.
const double kHoldPValue = 0.05;
// A level's run beyond this many spreads is an outlier of its own side.
const double kOutlierSpreads = 3;
// Twice the time, or half the rate: beyond it a run is a change more
// likely than an outlier.
const double kChangeNotOutlier = 0.6931471805599453;
// Where the level's runs are held for its mean and spread.
const double kHeldSpreads = 3;
// The median absolute deviation of normal noise, in its standard deviations.
const double kMadToSpread = 1.4826;
// The least spread taken: a level of identical runs still has some.
const double kLeastSpread = 1e-4;
// The lags a level's correlation is read at, as far as a day of runs; a
// faded correlation under the least is none, and none is taken over the most.
const size_t kCorrelationLags = 20;
const double kLeastCorrelation = 0.01, kMostCorrelation = 0.99;
// The outliers a level is taken to have besides those it shows.
const double kUnseenOutliers = 1.0;


}

CGate::CGate(bool higherIsBetter, EGate gate, const tagGateRules& rules, std::optional<size_t> accepted)
    : m_bHigherIsBetter(higherIsBetter), m_eGate(gate), m_stRules(rules), m_nAccepted(accepted)
{
}

void CGate::add(double value)
{
    m_vValues.push_back(value);
    m_vFailedAmong.push_back(false);
    const size_t size = m_vValues.size();
    if (m_nAccepted && *m_nAccepted + 1 == size)
    {
        // The level begins with the change accepted: the runs since the gate
        // failed, or from the accept on; never a run from before it.
        restartAt(m_stVerdict.eState == EGateState::Failed ? m_stVerdict.nFailingSince : size - 1);
        std::fill(m_vFailedAmong.begin() + long(m_nBaselineFirst), m_vFailedAmong.end(), false);
        m_stVerdict = {};
        m_stVerdict.eState = EGateState::Passed;
        m_stVerdict.bAccepted = true;
    }
    check();
}

void CGate::restartAt(size_t first)
{
    m_nBaselineFirst = m_nConsidered = first;
    m_vLevelLogs.clear();
}

bool CGate::worse(double newestMedian, double levelMedian, double least) const
{
    return m_bHigherIsBetter ? newestMedian <= levelMedian * (1 - least) : newestMedian >= levelMedian * (1 + least);
}

CGate::tagLevel CGate::level() const
{
    const std::vector<double>& logs = m_vLevelLogs;
    const size_t runs = logs.size();
    const double count = double(runs);
    tagLevel level;
    // The level's runs held within 3 spreads of their median (the median
    // absolute deviation's): a mean and a standard deviation nearly as
    // exact as plain ones on clean noise, and unmoved by outliers.
    const double center = median(logs);
    std::vector<double> deviations;
    for (const double value : logs)
        deviations.push_back(std::fabs(value - center));
    const double roughSpread = std::max(kMadToSpread * median(deviations), kLeastSpread);
    std::vector<double> held;
    for (const double value : logs)
        held.push_back(std::clamp(value, center - kHeldSpreads * roughSpread, center + kHeldSpreads * roughSpread));
    level.fMedian = std::accumulate(held.begin(), held.end(), 0.0) / count;
    double variance = 0;
    for (const double value : held)
        variance += (value - level.fMedian) * (value - level.fMedian);
    const double spread = std::max(std::sqrt(variance / std::max(1.0, count - 1)), kLeastSpread);
    // How much each run resembles the runs after it (a night's or a job's
    // machine, drift), in the level's order; correlations within what
    // chance gives a level of this size are taken as none.
    // Every positive correlation is taken, chance's included: a false alarm
    // costs more than a slower verdict. Past the lags it shows, a
    // correlation is taken to fade as drift does (each lag the first one's
    // share of the last): a level too short to show its far lags is not
    // taken for uncorrelated there.
    double longRun = 1;
    for (size_t lag = 1; lag < kCorrelationLags && lag < runs && variance > 0; ++lag)
    {
        double across = 0;
        for (size_t i = 0; i + lag < runs; ++i)
            across += (held[i] - level.fMedian) * (held[i + lag] - level.fMedian);
        const double seen = across / variance;
        const double faded = level.vCorrelations.empty() ? 0 : level.vCorrelations.back() * level.vCorrelations.front();
        if (seen <= 0 && (lag == 1 || faded < kLeastCorrelation))
            break;
        const double correlation = std::min(kMostCorrelation, std::max(seen, faded));
        level.vCorrelations.push_back(correlation);
        longRun += 2 * correlation;
    }
    // The level's mean is as uncertain as its runs are few and alike.
    const double meanError = spread * spread * longRun / count;
    level.fSpread = std::sqrt(spread * spread + meanError);
    level.fShared = meanError / (spread * spread + meanError);
    level.fDegrees = std::max(1.0, count / longRun - 1);
    for (const double value : logs)
    {
        const double deviation = value - level.fMedian;
        if (std::fabs(deviation) <= kOutlierSpreads * spread)
            continue;
        const bool worse = (deviation < 0) == m_bHigherIsBetter;
        (worse ? level.vOutliersWorse : level.vOutliersBetter).push_back(std::fabs(deviation));
    }
    level.fCount = count;
    return level;
}

std::vector<double> CGate::chances(const tagLevel& level, size_t count, bool worseSide) const
{
    // Beyond the level in the side asked for: lower for a rate's worse side.
    const double sign = (worseSide == m_bHigherIsBetter) ? -1 : 1;
    std::vector<double> beyond;
    for (size_t i = m_vValues.size(); i-- > m_vValues.size() - count;)
        beyond.push_back(sign * (std::log(m_vValues[i]) - level.fMedian));
    return beyond;
}

double CGate::outlierShare(const tagLevel& level, double beyond, bool worseSide) const
{
    // Beyond them: as many as the level had at least half as far out, and half an unseen
    // one more; at twice the level's time or half its rate, or worse, as many
    // as it had as far out and a twentieth of an unseen one: such runs are
    // changes far more often.
    // A run within the spreads the level's own outliers lie beyond is none.
    if (beyond <= kOutlierSpreads * level.fSpread)
        return 0;
    const bool change = beyond >= kChangeNotOutlier;
    const std::vector<double>& outliers = worseSide ? level.vOutliersWorse : level.vOutliersBetter;
    const double least = change ? beyond : beyond / 2;
    const size_t alike = size_t(std::count_if(outliers.begin(), outliers.end(), [&](double far) { return far >= least; }));
    return (double(alike) + (change ? m_stRules.fOutlierPrior : kUnseenOutliers)) / (level.fCount + 1);
}

double CGate::combinedP(const tagLevel& level, const std::vector<double>& beyond, size_t count, bool worseSide,
                        double enough) const
{
    // Any of the runs may be one of the level's outliers: the most extreme
    // j of them taken for outliers (each as likely as the level's share of
    // outliers as far out), the rest measured as its noise; the chance is
    // the sum over j.
    std::vector<double> sorted(beyond.begin(), beyond.begin() + long(count));
    std::sort(sorted.begin(), sorted.end());
    const boost::math::students_t spread(level.fDegrees);
    const auto noiseChance = [&](size_t rest) {
        if (rest == 0)
            return 1.0;
        const double sum = std::accumulate(sorted.begin(), sorted.begin() + long(rest), 0.0) / level.fSpread;
        return boost::math::cdf(boost::math::complement(spread, sum / std::sqrt(double(rest) * alike(level, rest))));
    };
    double chance = noiseChance(count), ways = 1, outliers = 1;
    for (size_t taken = 1; taken <= count && chance < enough; ++taken)
    {
        ways = ways * double(count - taken + 1) / double(taken);
        outliers *= outlierShare(level, sorted[count - taken], worseSide);
        // Each further run is taken for an outlier with the ones before it.
        if (outliers == 0)
            break;
        chance += ways * outliers * noiseChance(count - taken);
    }
    return std::min(1.0, chance);
}

double CGate::alike(const tagLevel& level, size_t count)
{
    // Alike runs are fewer independent ones: the newest runs' own
    // correlations, and the level's mean that all share.
    double alike = 1 + double(count - 1) * level.fShared;
    for (size_t lag = 1; lag < count && lag <= level.vCorrelations.size(); ++lag)
        alike += 2 * (1 - double(lag) / double(count)) * level.vCorrelations[lag - 1];
    return alike;
}

void CGate::check()
{
    const size_t size = m_vValues.size(), newestRuns = m_stRules.nMostNewest;
    tagGateVerdict& verdict = m_stVerdict;
    // The runs that left the newest ones join the level while it has room,
    // unless they were among newest runs that failed the gate: a slower
    // stretch never becomes the level it is measured against.
    for (; m_nConsidered + newestRuns < size; ++m_nConsidered)
        if (!m_vFailedAmong[m_nConsidered] && m_vLevelLogs.size() < m_stRules.nLevel)
        {
            m_vLevelLogs.push_back(std::log(m_vValues[m_nConsidered]));
            m_nBaselineLast = m_nConsidered + 1;
        }
    const size_t available = std::min(newestRuns, size - m_nConsidered);
    if (m_vLevelLogs.size() < m_stRules.nLeastLevel || available < m_stRules.nLeastNewest)
    {
        verdict.nRunsToJudge = std::max(m_stRules.nLeastLevel - std::min(m_stRules.nLeastLevel, m_vLevelLogs.size()) +
                                            std::max(m_nConsidered + newestRuns, size) - size,
                                        m_stRules.nLeastNewest - std::min(m_stRules.nLeastNewest, available));
        return;
    }
    verdict.nRunsToJudge = 0;
    const tagLevel stats = level();
    const double levelMedian = std::exp(stats.fMedian), least = m_stRules.fMinChange;
    const auto newestMedian = [&](size_t count) {
        return median(std::vector<double>(m_vValues.end() - long(count), m_vValues.end()));
    };
    // The most newest runs that fail it, either way the gate looks. Each
    // run's chance is weighed once; each count combines the newest of them.
    size_t failing = 0, fewestFailing = 0;
    double failingP = 1;
    for (const bool worseSide : {true, false})
    {
        if (!worseSide && m_eGate != EGate::Any)
            continue;
        std::vector<double> runChances;
        for (size_t count = m_stRules.nLeastNewest; count <= available; ++count)
        {
            // The medians first: most checks end there, before any chance is weighed.
            const double median = newestMedian(count);
            const bool moved = worseSide ? worse(median, levelMedian, least) : worse(levelMedian, median, least);
            if (!moved)
                continue;
            if (runChances.empty())
                runChances = chances(stats, available, worseSide);
            const double p = combinedP(stats, runChances, count, worseSide, m_stRules.fMaxPValue);
            if (p < m_stRules.fMaxPValue)
            {
                failing = count, failingP = p;
                fewestFailing = fewestFailing ? fewestFailing : count;
            }
        }
    }
    const bool wasFailing = verdict.eState == EGateState::Failed;
    if (!failing && wasFailing)
    {
        const size_t since = std::min(newestRuns, size - verdict.nFailingSince);
        const double median = newestMedian(since);
        for (const bool worseSide : {true, false})
            if (worseSide || m_eGate == EGate::Any)
            {
                const bool moved =
                    worseSide ? worse(median, levelMedian, least / 2) : worse(levelMedian, median, least / 2);
                if (!moved)
                    continue;
                const double p = combinedP(stats, chances(stats, since, worseSide), since, worseSide, kHoldPValue);
                if (p < kHoldPValue)
                    failing = since, failingP = p;
            }
    }
    if (failing && !wasFailing)
        verdict.nFailingSince = changeStart(fewestFailing, failing, levelMedian, true);
    // A failure shows the runs of its change (the newest 9 at most), not
    // the runs before it that a longer count holds.
    const size_t shown =
        failing ? std::clamp(size - verdict.nFailingSince, m_stRules.nLeastNewest, available) : available;
    verdict.nBaselineFirst = m_nBaselineFirst;
    verdict.nBaselineLast = m_nBaselineLast;
    verdict.nBaselineRuns = m_vLevelLogs.size();
    verdict.nWindowFirst = size - shown;
    verdict.fBaselineMedian = levelMedian;
    verdict.fWindowMedian = newestMedian(shown);
    const bool wentWorse = m_bHigherIsBetter ? verdict.fWindowMedian < levelMedian : verdict.fWindowMedian > levelMedian;
    // Weighed only when asked for: a passing check's chance is shown, not used.
    verdict.fPValue = failing && shown == failing ? failingP : std::nan("");
    m_bShownWorse = wentWorse;
    m_nShownCount = shown;
    m_stShownLevel = stats;
    if (failing)
    {
        verdict.eState = EGateState::Failed;
        std::fill(m_vFailedAmong.begin() + long(verdict.nFailingSince), m_vFailedAmong.end(), true);
        return;
    }
    verdict.eState = EGateState::Passed;
    // A confirmed improvement is the level a later slowdown is measured
    // from, from its first run on.
    if (m_eGate == EGate::Slower && available == newestRuns && worse(levelMedian, verdict.fWindowMedian, least) &&
        combinedP(stats, chances(stats, newestRuns, false), newestRuns, false, m_stRules.fMaxPValue) <
            m_stRules.fMaxPValue)
    {
        restartAt(changeStart(m_stRules.nLeastNewest, newestRuns, levelMedian, false));
        verdict.bAccepted = false;
    }
}

const tagGateVerdict& CGate::verdict() const
{
    if (m_stVerdict.checked() && std::isnan(m_stVerdict.fPValue))
        m_stVerdict.fPValue =
            combinedP(m_stShownLevel, chances(m_stShownLevel, m_nShownCount, m_bShownWorse), m_nShownCount, m_bShownWorse);
    return m_stVerdict;
}

size_t CGate::changeStart(size_t fewest, size_t most, double levelMedian, bool worseSide) const
{
    // The fewest newest runs that show it, and the runs just before them
    // that moved the same way by the least change and lie nearer to those
    // runs than to the level, among the most that do: a run of the level's
    // noise just before a large change is no part of it.
    const size_t size = m_vValues.size();
    size_t start = size - fewest;
    const double changed = std::log(median(std::vector<double>(m_vValues.end() - long(fewest), m_vValues.end())));
    const auto moved = [&](double value) {
        const bool beyond =
            worseSide ? worse(value, levelMedian, m_stRules.fMinChange) : worse(levelMedian, value, m_stRules.fMinChange);
        return beyond && std::fabs(std::log(value) - changed) < std::fabs(std::log(value) - std::log(levelMedian));
    };
    while (start > size - most && moved(m_vValues[start - 1]))
        --start;
    return start;
}

tagGateVerdict gateVerdict(const std::vector<double>& values, bool higherIsBetter, EGate gate,
                           std::optional<size_t> accepted, const tagGateRules& rules)
{
    CGate judge(higherIsBetter, gate, rules, accepted);
    for (const double value : values)
        judge.add(value);
    return judge.verdict();
}

} // namespace velkor
