#pragma once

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

// The candidate set against the baseline set.
void writeComparison(std::ostream& out, const tagRunSet& baseline, const tagRunSet& candidate);
nlohmann::ordered_json comparisonJson(const tagRunSet& baseline, const tagRunSet& candidate);

// Each run's frame-time distribution (an ECDF), coloured by set.
void writeDistributionsSvg(std::ostream& out, const std::vector<const tagRunSet*>& sets, const std::string& title);
