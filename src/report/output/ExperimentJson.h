#pragma once

#include "report/results/ExperimentResult.h"

#include <nlohmann/json.hpp>

namespace velkor
{

// An experiment's paired analysis for scripts.
nlohmann::ordered_json experimentJson(const tagExperimentResult& experiment);

} // namespace velkor
