#pragma once

#include "report/results/ExperimentResult.h"

#include <nlohmann/json.hpp>

// An experiment's paired analysis for scripts.
nlohmann::ordered_json experimentJson(const tagExperimentResult& experiment);
