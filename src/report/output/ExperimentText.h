#pragma once

#include "report/results/ExperimentResult.h"

#include <nlohmann/json.hpp>

#include <ostream>

// An experiment's paired analysis as text and as JSON.
void writeExperiment(std::ostream& out, const tagExperimentResult& experiment);
nlohmann::ordered_json experimentJson(const tagExperimentResult& experiment);
