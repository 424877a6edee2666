#pragma once

#include "report/results/SetResult.h"

#include <nlohmann/json.hpp>

namespace velkor
{

nlohmann::ordered_json setJson(const tagSetResult& set);
nlohmann::ordered_json comparisonJson(const tagComparisonResult& comparison);

} // namespace velkor
