#pragma once

#include "report/results/RunResult.h"
#include "report/results/SetResult.h"

#include <nlohmann/json.hpp>

namespace velkor
{

// The figures of a run for scripts; figures that need more frames are null.
nlohmann::ordered_json runJson(const tagRunResult& run);

} // namespace velkor
