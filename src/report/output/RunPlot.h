#pragma once

#include "report/results/RunResult.h"

#include <ostream>

namespace velkor
{

// Frame time over the run with the phases stacked, and the frame-time
// distribution, as one SVG image.
void writeRunSvg(std::ostream& out, const tagRunResult& run, const CFrameStatistics& statistics,
                 const CTimeline& timeline);

} // namespace velkor
