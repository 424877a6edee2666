#pragma once

#include "bisect/Commits.h"
#include "bisect/Search.h"

#include <optional>
#include <ostream>
#include <vector>

namespace velkor
{

// The search as one standalone SVG: each measured commit along the range,
// its figure's ratio to good with its interval, the boundary halfway between
// the ends' levels, and the commit found marked.
void writeBisectPlot(std::ostream& out, const std::vector<tagCommit>& commits,
                     const std::vector<tagComparison>& comparisons, std::optional<double> totalLogChange,
                     std::optional<size_t> culprit, const std::string& metric);

} // namespace velkor
