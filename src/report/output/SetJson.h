/*
 * Declares the JSON forms of one set's result and of a comparison.
 */
#pragma once

#include "report/results/ComparisonResult.h"

#include <nlohmann/json.hpp>

namespace velkor
{

nlohmann::ordered_json setJson(const tagSetResult& set);
nlohmann::ordered_json comparisonJson(const tagComparisonResult& comparison);

} // namespace velkor
