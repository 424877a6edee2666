#pragma once

#include "format/SystemBlock.h"
#include "report/results/RunResult.h"

#include <string>
#include <vector>

namespace velkor
{

// The system block in three lines for a person (and where, and whether the
// frames drew, where it says); empty without a block.
std::vector<std::string> systemLines(const std::vector<tagSystemValue>& system);
// Why a run whose frames drew nothing measured no drawing.
inline constexpr char g_strBlankFramesText[] =
    "a frame read back after its frames held no scene, as from a driver that draws nothing (Mesa's no-op driver): "
    "its figures time no drawing";
// How the warm-up was left out, in words; `eachRun` for a set.
std::string warmUpText(const tagWarmUp& warmUp, bool eachRun);

} // namespace velkor
