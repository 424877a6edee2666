#pragma once

#include "report/results/RunResult.h"

#include <ostream>

namespace velkor
{

// The summary of a run that a person reads.
void writeRunSummary(std::ostream& out, const tagRunResult& run);

} // namespace velkor
