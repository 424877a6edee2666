/*
 * Finds where along a range of commits the measured level changed, testing the last commit first
 * and then halving the range between the last good and the first bad. runSearch drives it: next
 * names a commit, the caller's function measures it while asking decided whether to stop, and
 * record places it and lets settle end the search. An inner commit can be placed only once the
 * last commit's comparison is recorded, because its boundary comes from that ratio.
 */
#include "bisect/Search.h"

#include "report/statistics/PairedTest.h"

#include <cmath>

namespace velkor
{

CSearch::CSearch(size_t commits, const tagSearchRules& rules)
    : m_stRules(rules), m_vPlaces(commits, EPlace::Unknown)
{
    m_vPlaces.front() = EPlace::Good;
}

size_t CSearch::lastGood() const
{
    size_t last = 0;
    for (size_t i = 0; i < m_vPlaces.size(); ++i)
        if (m_vPlaces[i] == EPlace::Good)
            last = i;
    return last;
}

// Falls back to the last index when no commit is marked Bad, so until the last commit is measured
// the result is only a bound.
size_t CSearch::firstBad() const
{
    for (size_t i = lastGood() + 1; i < m_vPlaces.size(); ++i)
        if (m_vPlaces[i] == EPlace::Bad)
            return i;
    return m_vPlaces.size() - 1;
}

std::optional<double> CSearch::totalLogChange() const
{
    for (const tagComparison& comparison : m_vComparisons)
        if (comparison.nCommit + 1 == m_vPlaces.size() && !comparison.bFailed)
            return std::log(comparison.fRatio);
    return std::nullopt;
}

std::optional<size_t> CSearch::next() const
{
    if (m_eVerdict != EVerdict::Measuring)
        return std::nullopt;
    const size_t bad = m_vPlaces.size() - 1;
    if (m_vPlaces[bad] == EPlace::Unknown)
        return bad;
    // The commit nearest the middle of the range still open; a skipped one's
    // neighbours in its stead.
    const size_t low = lastGood(), high = firstBad();
    std::optional<size_t> best;
    double bestDistance = 0;
    // Dividing as a double keeps a half: between 0 and 5 the middle is 2.5, commits 2 and 3 are
    // equally near, and the strict comparison below keeps the earlier, 2.
    const double middle = double(low + high) / 2;
    for (size_t i = low + 1; i < high; ++i)
    {
        if (m_vPlaces[i] != EPlace::Unknown)
            continue;
        const double distance = std::fabs(double(i) - middle);
        if (!best || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<EPlace> CSearch::side(const std::vector<double>& logRatios) const
{
    const std::optional<double> change = totalLogChange();
    const tagPairedRatio ratio = pairedRatio(logRatios, m_stRules.fConfidence);
    if (!change || !ratio.fLow || logRatios.size() < m_stRules.nLeastBlocks)
        return std::nullopt;
    // The boundary halfway between the ends' levels; the side the interval
    // stands on, when it is clear of it.
    const double boundary = *change / 2, low = std::log(*ratio.fLow), high = std::log(*ratio.fHigh);
    // For a bad end at a ratio of 1.10 the boundary is about 0.048, and an interval of 1.06 to
    // 1.12 (logs 0.058 to 0.113) is bad. When the bad end is the lower one, the sides swap.
    const bool badAbove = *change > 0;
    if (low > boundary)
        return badAbove ? EPlace::Bad : EPlace::Good;
    if (high < boundary)
        return badAbove ? EPlace::Good : EPlace::Bad;
    return std::nullopt;
}

bool CSearch::decided(size_t commit, const std::vector<double>& logRatios) const
{
    if (logRatios.size() < m_stRules.nLeastBlocks)
        return false;
    if (commit + 1 < m_vPlaces.size())
        return side(logRatios).has_value();
    // The ends: their interval wholly beyond the threshold, or wholly within it.
    const tagPairedRatio ratio = pairedRatio(logRatios, m_stRules.fConfidence);
    if (!ratio.fLow)
        return false;
    // In logs the threshold is equally far up and down: 2% gives 0.0198, so ratios from about
    // 0.980 to 1.02 are alike. An interval of 1.01 to 1.03 straddles the limit and needs more
    // blocks.
    const double threshold = std::log1p(m_stRules.fThreshold), low = std::log(*ratio.fLow),
                 high = std::log(*ratio.fHigh);
    return low > threshold || high < -threshold || (low > -threshold && high < threshold);
}

void CSearch::record(const tagComparison& measured)
{
    // The ratio and interval are worked out here from the log ratios, replacing what the
    // measurement filled in, so every record uses the rules' confidence.
    tagComparison comparison = measured;
    const tagPairedRatio ratio = pairedRatio(comparison.vLogRatios, m_stRules.fConfidence);
    comparison.fRatio = ratio.fRatio;
    comparison.fLow = ratio.fLow;
    comparison.fHigh = ratio.fHigh;
    m_vComparisons.push_back(comparison);
    const size_t bad = m_vPlaces.size() - 1;
    if (comparison.bFailed)
    {
        m_vPlaces[comparison.nCommit] = EPlace::Skipped;
        if (comparison.nCommit == bad)
            m_eVerdict = EVerdict::Unbuildable;
        settle();
        return;
    }
    if (!decided(comparison.nCommit, comparison.vLogRatios))
    {
        // The commit stays Unknown; it is the verdict that keeps next from offering it again.
        m_eVerdict = EVerdict::Undecided;
        return;
    }
    if (comparison.nCommit == bad)
    {
        const double threshold = std::log1p(m_stRules.fThreshold);
        const bool changed = std::log(*comparison.fLow) > threshold || std::log(*comparison.fHigh) < -threshold;
        m_vPlaces[bad] = EPlace::Bad;
        if (!changed)
            m_eVerdict = EVerdict::NothingToFind;
        settle();
        return;
    }
    // For an inner commit, decided returns true only when side has a value for these log ratios.
    m_vPlaces[comparison.nCommit] = *side(comparison.vLogRatios);
    settle();
}

void CSearch::settle()
{
    if (m_eVerdict != EVerdict::Measuring || next())
        return;
    // Nothing left between the last good and the first bad: found, unless
    // every commit after good failed.
    bool anyMeasured = false;
    for (size_t i = lastGood() + 1; i < m_vPlaces.size(); ++i)
        anyMeasured = anyMeasured || m_vPlaces[i] == EPlace::Bad;
    m_eVerdict = anyMeasured ? EVerdict::Found : EVerdict::Unbuildable;
}

EVerdict runSearch(CSearch& search, const MeasureFunction& measure)
{
    // Each round takes a commit out of Unknown or ends the search, so no commit is measured twice,
    // provided measure returns the nCommit it was given.
    while (const std::optional<size_t> commit = search.next())
        search.record(measure(*commit, [&, c = *commit](const std::vector<double>& logRatios) {
            return search.decided(c, logRatios);
        }));
    return search.verdict();
}

} // namespace velkor
