#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// The search over a range of commits, apart from how a commit is built and
// measured. Commits are numbered along the range: 0 the good end, the last
// the bad end. Every measurement is a paired experiment of a commit
// (candidate) against the good end (baseline), its blocks' log ratios; so
// every measured commit stands on one scale, its level relative to good.

struct tagSearchRules
{
    double fThreshold = 0.02;   // a change smaller than this (a fraction) is nothing to find
    unsigned nLeastBlocks = 4;  // before a comparison may be decided
    unsigned nMostBlocks = 30;  // a comparison still undecided then stays undecided
    // Of the intervals that decide: a comparison is decided when its
    // interval at this confidence is clear of the boundary.
    double fConfidence = 0.95;
};

enum class EPlace
{
    Unknown,
    Good,    // at the good end's level
    Bad,     // at the bad end's level
    Skipped, // failed to build or to run
};

// One comparison against the good end, as measured.
struct tagComparison
{
    size_t nCommit = 0;
    std::vector<double> vLogRatios; // one a block
    bool bFailed = false;           // the commit could not be built or run
    // Of the blocks: the paired ratio to good and its interval at the
    // rules' confidence (empty with too few blocks).
    double fRatio = 1;
    std::optional<double> fLow, fHigh;
};

enum class EVerdict
{
    Measuring,
    NothingToFind, // the ends are alike within the threshold
    Found,         // the first bad commit, or a range of them beside skipped ones
    Undecided,     // a comparison stayed undecided at its most blocks
    Unbuildable,   // every commit in the way failed
};

class CSearch
{
public:
    CSearch(size_t commits, const tagSearchRules& rules);

    // The commit to measure next; empty when the search has ended.
    std::optional<size_t> next() const;
    // Whether the blocks so far decide the comparison of `commit` against
    // good: the measurement adds blocks until they do or reach the most.
    bool decided(size_t commit, const std::vector<double>& logRatios) const;
    // The comparison made, placed on its side.
    void record(const tagComparison& comparison);

    EVerdict verdict() const { return m_eVerdict; }
    const std::vector<EPlace>& places() const { return m_vPlaces; }
    // Every comparison recorded, in order, with its ratio and interval.
    const std::vector<tagComparison>& comparisons() const { return m_vComparisons; }
    // The last good commit and the first bad one known: with a verdict of
    // Found, the culprit is `firstBad` when no skipped commit lies between.
    size_t lastGood() const;
    size_t firstBad() const;
    // The change from good to bad: the log of the bad end's ratio.
    std::optional<double> totalLogChange() const;

private:
    // Which side the interval of `logRatios` is clear of the boundary on.
    std::optional<EPlace> side(const std::vector<double>& logRatios) const;
    void settle();

    tagSearchRules m_stRules;
    std::vector<EPlace> m_vPlaces;
    std::vector<tagComparison> m_vComparisons;
    EVerdict m_eVerdict = EVerdict::Measuring;
};

// A search made with `measure`, which measures a commit against good a
// block at a time until `decided` says so or the most blocks; the verdict.
using MeasureFunction = std::function<tagComparison(size_t commit, const std::function<bool(const std::vector<double>&)>& decided)>;
EVerdict runSearch(CSearch& search, const MeasureFunction& measure);

} // namespace velkor
