#pragma once

#include "format/SystemBlock.h"
#include "report/results/RunResult.h"

#include <string>
#include <vector>

namespace velkor
{

// The system block in three lines for a person; empty without a block.
std::vector<std::string> systemLines(const std::vector<tagSystemValue>& system);
// How the warm-up was left out, in words; `eachRun` for a set.
std::string warmUpText(const tagWarmUp& warmUp, bool eachRun);

} // namespace velkor
