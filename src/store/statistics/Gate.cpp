#include "store/statistics/Gate.h"

#include "report/statistics/OverRuns.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
// A failed gate holds while the newest runs are still worse at this level,
// far laxer than the one that failed it.
const double kHoldPValue = 0.05;

// tails[m][u]: the chance, when k window values and m baseline values are
// alike, that u or more (window, baseline) pairs have the window's value
// below. The orders are counted by where the greatest value falls: a window
// value is below none, a baseline value is above all k.
std::vector<std::vector<double>> rankSumTails(size_t window, size_t baseline)
{
    std::vector<std::vector<std::vector<double>>> ways(window + 1, std::vector<std::vector<double>>(baseline + 1));
    for (size_t k = 0; k <= window; ++k)
        for (size_t m = 0; m <= baseline; ++m)
        {
            std::vector<double>& row = ways[k][m];
            row.assign(k * m + 1, 0.0);
            if (k == 0 || m == 0)
            {
                row[0] = 1;
                continue;
            }
            for (size_t u = 0; u < row.size(); ++u)
            {
                if (u < ways[k - 1][m].size())
                    row[u] += ways[k - 1][m][u];
                if (u >= k && u - k < ways[k][m - 1].size())
                    row[u] += ways[k][m - 1][u - k];
            }
        }
    std::vector<std::vector<double>> tails = std::move(ways[window]);
    for (std::vector<double>& row : tails)
    {
        double all = 0;
        for (const double count : row)
            all += count;
        double above = 0;
        for (size_t u = row.size(); u-- > 0;)
        {
            above += row[u];
            row[u] = above / all;
        }
    }
    return tails;
}

// The chance of at least `pairs` below-pairs, ties counted half and rounded
// down: the conservative side.
double atLeast(const std::vector<double>& tail, double pairs)
{
    return tail[std::min(tail.size() - 1, size_t(std::floor(pairs)))];
}

// The (window, baseline) pairs with the window's value below, ties half.
double pairsBelow(const std::vector<double>& window, const std::vector<double>& sortedBaseline)
{
    double pairs = 0;
    for (const double value : window)
    {
        const auto [equalFirst, equalLast] = std::equal_range(sortedBaseline.begin(), sortedBaseline.end(), value);
        pairs += double(sortedBaseline.end() - equalLast) + 0.5 * double(equalLast - equalFirst);
    }
    return pairs;
}
}

CGate::CGate(bool higherIsBetter, EGate gate, const tagGateRules& rules, std::optional<size_t> accepted)
    : m_bHigherIsBetter(higherIsBetter), m_eGate(gate), m_stRules(rules), m_nAccepted(accepted),
      m_vTails(rankSumTails(rules.nWindow, rules.nBaseline))
{
}

void CGate::add(double value)
{
    m_vValues.push_back(value);
    m_vFailedAmong.push_back(false);
    const size_t size = m_vValues.size();
    if (m_nAccepted && *m_nAccepted + 1 == size)
    {
        // The newest runs when the level was accepted are where it begins.
        restartAt(size - std::min(size, m_stRules.nWindow));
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
    m_vBaseline.clear();
}

bool CGate::worse(double windowMedian, double baselineMedian, double least) const
{
    return m_bHigherIsBetter ? windowMedian <= baselineMedian * (1 - least)
                             : windowMedian >= baselineMedian * (1 + least);
}

void CGate::check()
{
    const size_t size = m_vValues.size(), window = m_stRules.nWindow;
    tagGateVerdict& verdict = m_stVerdict;
    // The runs that left the newest ones join the baseline while it has room,
    // unless they were among newest runs that failed the gate: a slower
    // stretch never becomes the level it is measured against.
    for (; m_nConsidered + window < size; ++m_nConsidered)
        if (!m_vFailedAmong[m_nConsidered] && m_vBaseline.size() < m_stRules.nBaseline)
        {
            const double value = m_vValues[m_nConsidered];
            m_vBaseline.insert(std::upper_bound(m_vBaseline.begin(), m_vBaseline.end(), value), value);
            m_nBaselineLast = m_nConsidered + 1;
        }
    if (m_vBaseline.size() < window)
    {
        verdict.nRunsToJudge = window - m_vBaseline.size() + std::max(m_nConsidered + window, size) - size;
        return;
    }
    verdict.nRunsToJudge = 0;
    const std::vector<double>& baseline = m_vBaseline;
    const std::vector<double> newest(m_vValues.end() - long(window), m_vValues.end());
    const double below = pairsBelow(newest, baseline), pairs = double(window * baseline.size());
    const double pLower = atLeast(m_vTails[baseline.size()], below);
    const double pHigher = atLeast(m_vTails[baseline.size()], pairs - below);
    const double pWorse = m_bHigherIsBetter ? pLower : pHigher, pBetter = m_bHigherIsBetter ? pHigher : pLower;
    const double newestMedian = median(newest), baselineMedian = median(baseline);
    const double least = m_stRules.fMinChange;
    const bool worseBy = worse(newestMedian, baselineMedian, least);
    // Better is worse with the medians' places exchanged.
    const bool betterBy = worse(baselineMedian, newestMedian, least);
    const bool fails = (worseBy && pWorse < m_stRules.fMaxPValue) ||
                       (m_eGate == EGate::Any && betterBy && pBetter < m_stRules.fMaxPValue);
    const bool wasFailing = verdict.eState == EGateState::Failed;
    const bool holds = wasFailing && ((worse(newestMedian, baselineMedian, least / 2) && pWorse < kHoldPValue) ||
                                      (m_eGate == EGate::Any && worse(baselineMedian, newestMedian, least / 2) &&
                                       pBetter < kHoldPValue));
    verdict.nBaselineFirst = m_nBaselineFirst;
    verdict.nBaselineLast = m_nBaselineLast;
    verdict.nBaselineRuns = baseline.size();
    verdict.nWindowFirst = size - window;
    verdict.fBaselineMedian = baselineMedian;
    verdict.fWindowMedian = newestMedian;
    verdict.fPValue =
        (m_bHigherIsBetter ? newestMedian < baselineMedian : newestMedian > baselineMedian) ? pWorse : pBetter;
    if (fails || holds)
    {
        if (!wasFailing)
            verdict.nFailingSince = size - 1;
        verdict.eState = EGateState::Failed;
        std::fill(m_vFailedAmong.end() - long(window), m_vFailedAmong.end(), true);
        return;
    }
    verdict.eState = EGateState::Passed;
    // A confirmed improvement is the level a later slowdown is measured from.
    if (m_eGate == EGate::Slower && betterBy && pBetter < m_stRules.fMaxPValue)
    {
        restartAt(size - window);
        verdict.bAccepted = false;
    }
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
