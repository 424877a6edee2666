#include "store/results/HistoryResult.h"

#include "report/statistics/OverRuns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace velkor
{

namespace
{
// Versions order as people read them: 23.9 before 23.10.
bool orderedBefore(const tagRunPoint* a, const tagRunPoint* b)
{
    const int order = strverscmp(a->pOrder->c_str(), b->pOrder->c_str());
    return order != 0 ? order < 0 : a->fStartedAt < b->fStartedAt;
}

double nearestRank(std::vector<double> sorted, double fraction)
{
    std::sort(sorted.begin(), sorted.end());
    const size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::vector<tagHistorySegment> segmentsOf(const tagHistorySeries& series)
{
    std::vector<size_t> bounds = {0};
    for (const tagChangePoint& change : series.vChanges)
        bounds.push_back(change.nPosition);
    bounds.push_back(series.vPoints.size());
    std::vector<tagHistorySegment> segments;
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
    {
        std::vector<double> values;
        for (size_t p = bounds[i]; p < bounds[i + 1]; ++p)
            values.push_back(series.point(p).fValue);
        segments.push_back(
            {bounds[i], bounds[i + 1], median(values), nearestRank(values, 0.1), nearestRank(values, 0.9)});
    }
    return segments;
}

// The gate over the series as a CI met it, run by run, from its newest
// accepted level.
tagGateVerdict gateOf(const tagHistorySeries& series, const std::vector<double>& values, const tagHistoryQuery& query,
                      EBetter better)
{
    std::optional<size_t> accepted;
    for (size_t i = 0; i < series.vPoints.size(); ++i)
        if (series.point(i).bAccepted)
            accepted = i;
    return gateVerdict(values, better == EBetter::Higher, query.eGate, accepted, query.stGateRules);
}

// Labels of the series that each series has with a value of its own, where
// there are several series and none has runs enough for a gate to judge: a
// commit or a build given as a set-up label looks so, each build's runs a
// series that can never show a change.
std::vector<std::string> splittingLabels(const std::vector<tagHistorySeries>& series, const tagGateRules& rules)
{
    const size_t kLeastSeries = 3, mostRuns = rules.nLeastLevel + rules.nLeastNewest - 1;
    if (series.size() < kLeastSeries || std::any_of(series.begin(), series.end(), [&](const tagHistorySeries& one) {
            return one.vPoints.size() > mostRuns;
        }))
        return {};
    std::map<std::string, std::set<std::string>> values;
    for (const tagHistorySeries& one : series)
        for (const tagStoreEntry& label : *one.pLabels)
            values[label.strName].insert(label.strValue);
    std::vector<std::string> names;
    for (const auto& [name, distinct] : values)
        if (distinct.size() == series.size())
            names.push_back(name);
    return names;
}

// Whether the run has this label, or this version in its system block.
bool hasEntry(const tagRunPoint& point, const tagStoreEntry& entry)
{
    for (const std::vector<tagStoreEntry>* entries : {point.pLabels, point.pVersions})
        if (std::find(entries->begin(), entries->end(), entry) != entries->end())
            return true;
    return false;
}
}

bool tagHistoryResult::failsGate() const
{
    return std::any_of(vSeries.begin(), vSeries.end(), [](const tagHistorySeries& series) {
        return series.bGated && series.stGate.eState == EGateState::Failed;
    });
}

bool tagHistoryResult::notJudged() const
{
    return stQuery.eGate != EGate::None && std::any_of(vSeries.begin(), vSeries.end(), [](const tagHistorySeries& series) {
               return series.bGated && series.stGate.eState == EGateState::NotJudged;
           });
}

bool tagHistoryResult::noneGated() const
{
    return stQuery.eGate != EGate::None &&
           std::none_of(vSeries.begin(), vSeries.end(), [](const tagHistorySeries& series) { return series.bGated; });
}

tagHistoryResult historyOf(tagRunPoints points, const tagHistoryQuery& query)
{
    tagHistoryResult result;
    result.stQuery = query;
    result.stQuery.stGateRules.fMinChange = query.stRules.fMinChange;
    result.stPoints = std::move(points);
    result.eBetter = figureBetter(query.strFigure);
    tagRunPoints& read = result.stPoints;
    // The labels of a series, each run's without the ordering one, worked
    // out once for each set of labels however many runs share it.
    std::map<const std::vector<tagStoreEntry>*, const std::vector<tagStoreEntry>*> seriesLabels;
    std::map<std::pair<const std::string*, const std::vector<tagStoreEntry>*>, size_t> index;
    for (const tagRunPoint& point : read.vPoints)
    {
        auto [labels, fresh] = seriesLabels.insert({point.pLabels, point.pLabels});
        if (fresh)
        {
            std::vector<tagStoreEntry> kept;
            std::copy_if(point.pLabels->begin(), point.pLabels->end(), std::back_inserter(kept),
                         [&](const tagStoreEntry& label) {
                             const bool named = std::find(query.vSeriesBy.begin(), query.vSeriesBy.end(),
                                                          label.strName) != query.vSeriesBy.end();
                             return label.strName != query.strBy && !query.stUnderTest.count(label.strName) &&
                                    (query.vSeriesBy.empty() || named);
                         });
            labels->second = read.stEntries(std::move(kept));
        }
        // Named entries alone make a series where the user names them.
        const std::string* key = query.vSeriesBy.empty() ? point.pConfiguration : point.pSeriesKey;
        auto [found, added] = index.insert({{key, labels->second}, result.vSeries.size()});
        if (added)
            result.vSeries.push_back({point.pConfiguration, labels->second, {}, {}, {}, {}, {}});
        result.vSeries[found->second].vPoints.push_back(&point);
    }
    for (tagHistorySeries& series : result.vSeries)
    {
        if (!query.strBy.empty())
            std::stable_sort(series.vPoints.begin(), series.vPoints.end(), orderedBefore);
        std::vector<double> values;
        for (const tagRunPoint* point : series.vPoints)
            values.push_back(point->fValue);
        series.vChanges = changePoints(values, query.stRules);
        series.vSegments = segmentsOf(series);
        series.bGated = !query.stRequireNewest || hasEntry(*series.vPoints.back(), *query.stRequireNewest);
        if (query.eGate != EGate::None && series.bGated)
            series.stGate = gateOf(series, values, result.stQuery, result.eBetter);
    }
    result.vSplittingLabels = splittingLabels(result.vSeries, result.stQuery.stGateRules);
    return result;
}

} // namespace velkor
