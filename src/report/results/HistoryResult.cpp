/*
 * Groups stored runs into series, puts the points of each in order, looks for changes in level and
 * sums up the stretches between them. A run that is left out is counted under one reason, the
 * first that applies. The points refer to runs inside the result's own vRuns: moving the result
 * keeps those pointers valid, but a copy would still point into the original.
 */
#include "report/results/HistoryResult.h"

#include "report/statistics/OverRuns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
// An empty list of conditions accepts any run; a run that lacks a wanted entry is refused.
bool matches(const tagStoreRun& run, const std::vector<tagStoreEntry>& where)
{
    for (const tagStoreEntry& wanted : where)
    {
        const std::string* value = runEntry(run, wanted.strName);
        if (!value || *value != wanted.strValue)
            return false;
    }
    return true;
}

// The series a run belongs to: its configuration and its labels but the ordering one.
std::pair<std::string, std::vector<tagStoreEntry>> seriesKey(const tagStoreRun& run, const std::string& by)
{
    // The ordering label is taken out because its value differs from point to point and would
    // split the series. The lists are compared in sequence, so the same labels in another order
    // make another series.
    std::vector<tagStoreEntry> labels;
    for (const tagStoreEntry& label : run.vLabels)
        if (label.strName != by)
            labels.push_back(label);
    return {run.strConfiguration, labels};
}

// Versions order as people read them: 23.9 before 23.10.
bool orderedBefore(const tagHistoryPoint& a, const tagHistoryPoint& b)
{
    // Equal versions fall back to start time and then to content hash, which gives repeated runs
    // of one version a fixed order.
    const int order = strverscmp(a.strOrder.c_str(), b.strOrder.c_str());
    if (order != 0)
        return order < 0;
    return std::tie(a.pRun->fStartedAt, a.pRun->strContentHash) < std::tie(b.pRun->fStartedAt, b.pRun->strContentHash);
}

double nearestRank(std::vector<double> sorted, double fraction)
{
    std::sort(sorted.begin(), sorted.end());
    // Of 5 values, 0.1 gives rank 1, the smallest, and 0.9 gives rank 5, the largest. The list
    // must not be empty, or the clamp would have an upper bound below its lower one.
    const size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::vector<tagHistorySegment> segmentsOf(const tagHistorySeries& series)
{
    // Ten points with a change at position 4 give the segments [0, 4) and [4, 10); without changes
    // the whole series is one segment.
    std::vector<size_t> bounds = {0};
    for (const tagChangePoint& change : series.vChanges)
        bounds.push_back(change.nPosition);
    bounds.push_back(series.vPoints.size());
    std::vector<tagHistorySegment> segments;
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
    {
        std::vector<double> values;
        for (size_t p = bounds[i]; p < bounds[i + 1]; ++p)
            values.push_back(series.vPoints[p].fValue);
        segments.push_back(
            {bounds[i], bounds[i + 1], median(values), nearestRank(values, 0.1), nearestRank(values, 0.9)});
    }
    return segments;
}
}

bool figureHigherIsBetter(const std::string& figure)
{
    const std::string rate = "fps";
    // The size is tested first because the subtraction would wrap around for a name shorter than
    // the suffix.
    return figure.size() >= rate.size() && figure.compare(figure.size() - rate.size(), rate.size(), rate) == 0;
}

// Labels are searched first, so a label hides a system entry of the same name. The pointer refers
// into the run and lives no longer than it.
const std::string* runEntry(const tagStoreRun& run, const std::string& name)
{
    for (const tagStoreEntry& label : run.vLabels)
        if (label.strName == name)
            return &label.strValue;
    for (const tagSystemValue& entry : run.vSystem)
        if (entry.strName == name)
            return &entry.strValue;
    return nullptr;
}

tagHistoryResult historyOf(std::vector<tagStoreRun> runs, const tagHistoryQuery& query)
{
    tagHistoryResult result;
    result.stQuery = query;
    result.vRuns = std::move(runs);
    // Maps a series key to a position in vSeries, not to a pointer, since that vector grows during
    // the loop.
    std::map<std::pair<std::string, std::vector<tagStoreEntry>>, size_t> index;
    for (const tagStoreRun& run : result.vRuns)
    {
        if (run.bInterrupted)
        {
            ++result.nInterrupted;
            continue;
        }
        // Null both when no ordering label is asked for and when the run lacks it; the second case
        // is counted as unmatched.
        const std::string* order = query.strBy.empty() ? nullptr : runEntry(run, query.strBy);
        if (!matches(run, query.vWhere) || (!query.strBy.empty() && !order))
        {
            ++result.nUnmatched;
            continue;
        }
        if (run.vFigures.empty())
        {
            ++result.nWithoutFigure;
            continue;
        }
        auto key = seriesKey(run, query.strBy);
        // The insertion takes effect for a new key alone, and then the stored position is that of
        // the series added next.
        auto [found, added] = index.insert({key, result.vSeries.size()});
        if (added)
            result.vSeries.push_back({key.first, key.second, {}, {}, {}});
        result.vSeries[found->second].vPoints.push_back({&run, run.vFigures[0].fValue, order ? *order : ""});
    }
    for (tagHistorySeries& series : result.vSeries)
    {
        // Without an ordering label the points keep the order in which the runs were passed in.
        if (!query.strBy.empty())
            std::stable_sort(series.vPoints.begin(), series.vPoints.end(), orderedBefore);
        std::vector<double> values;
        for (const tagHistoryPoint& point : series.vPoints)
            values.push_back(point.fValue);
        // Change positions are indexes into the sorted points, so sorting must come before this
        // and segmentsOf after it.
        series.vChanges = changePoints(values, query.stRules);
        series.vSegments = segmentsOf(series);
    }
    return result;
}
