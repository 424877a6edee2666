#pragma once

#include "Comparison.h"
#include "RunSet.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

// A set of runs of one configuration.
struct tagRunSet
{
    std::string strName;
    std::vector<tagRunFigures> vRuns;
    std::string strWarmUp; // how the warm-up was left out, in words
};

void writeSetSummary(std::ostream& out, const tagRunSet& set);
nlohmann::ordered_json setJson(const tagRunSet& set);

// One figure of the candidate set against the baseline set.
struct tagComparedMetric
{
    std::string strName;
    std::string strKey;
    tagMetricComparison stResult;
};
// Every figure that both sets have, compared once for all the outputs.
std::vector<tagComparedMetric> compareSets(const tagRunSet& baseline, const tagRunSet& candidate);

void writeComparison(std::ostream& out, const tagRunSet& baseline, const tagRunSet& candidate,
                     const std::vector<tagComparedMetric>& rows);
nlohmann::ordered_json comparisonJson(const tagRunSet& baseline, const tagRunSet& candidate,
                                      const std::vector<tagComparedMetric>& rows);

// Each run's frame-time distribution (an ECDF), coloured by set.
void writeDistributionsSvg(std::ostream& out, const std::vector<const tagRunSet*>& sets, const std::string& title);
