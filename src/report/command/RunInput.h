#pragma once

#include "report/reading/RunFiles.h"
#include "report/results/RunResult.h"

#include <string>

namespace velkor
{

// Reads a run into `analysis`; false, with the reason on standard error, when
// it could not be read.
bool readRun(CRunAnalysis& analysis, const tagRunFiles& run);

} // namespace velkor
