#pragma once

#include "FrameReport.h"

#include <ostream>
#include <string>

// The summary that a person reads on standard output.
void writeSummary(std::ostream& out, const CFrameReport& report, const std::string& source);
// The same figures for scripts; figures that need more frames are null.
void writeJson(std::ostream& out, const CFrameReport& report, const std::string& source);
// Frame time over the run with the phases stacked, and the frame-time
// distribution, as one SVG image.
void writeSvg(std::ostream& out, const CFrameReport& report, const std::string& source);
