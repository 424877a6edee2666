#pragma once

#include "report/results/ExperimentResult.h"

#include <ostream>

namespace velkor
{

// An experiment's primary figure as an SVG: each block's ratio with the
// interval and the verdict, and each run's figure with other processes' share
// of the CPUs against the experiment's time.
void writeExperimentSvg(std::ostream& out, const tagExperimentResult& experiment);

} // namespace velkor
