#pragma once

#include "report/results/ExperimentResult.h"

#include <ostream>

// An experiment's paired analysis as text.
void writeExperiment(std::ostream& out, const tagExperimentResult& experiment);
