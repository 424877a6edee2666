#pragma once

#include "report/results/RunResult.h"

#include <ostream>

namespace velkor
{

// The summary of a run that a person reads: its answer on the line after
// the header, then what it rests on. `verbose`: every line, each low on its
// own, the legends and the count of lines passed over too.
void writeRunSummary(std::ostream& out, const tagRunResult& run, bool verbose = false);

} // namespace velkor
