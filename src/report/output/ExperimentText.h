#pragma once

#include "report/results/ExperimentResult.h"

#include <ostream>

namespace velkor
{

// An experiment's paired analysis as text.
void writeExperiment(std::ostream& out, const tagExperimentResult& experiment);

} // namespace velkor
