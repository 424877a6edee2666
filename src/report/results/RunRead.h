#pragma once

#include "report/reading/RunFiles.h"
#include "report/results/RunResult.h"

#include <optional>
#include <string>

namespace velkor
{

// Reads a run into `analysis`; the line that says why it could not be read,
// or nothing when it was.
std::optional<std::string> readFailure(CRunAnalysis& analysis, const tagRunFiles& run);

} // namespace velkor
