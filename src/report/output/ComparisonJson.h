#pragma once

#include "report/results/ComparedRow.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace velkor
{

// The rows for scripts, one object each. Where the pairing changes what a
// value is, its key says so: the sides' means over runs or medians over
// blocks, the Mann-Whitney U or the signed-rank W+.
nlohmann::ordered_json comparedRowsJson(const std::vector<tagComparedRow>& rows);

} // namespace velkor
