#pragma once

#include "store/results/HistoryResult.h"

#include <ostream>
#include <string>

namespace velkor
{

// One self-contained HTML page: per series a trend chart (inline SVG, no
// script, nothing fetched) with its run-to-run spread shaded, each change
// marked and labelled and each point naming its run when hovered; a table
// of the changes and, per series, of its points.
void writeHistoryPage(std::ostream& out, const tagHistoryResult& history, const std::string& figureName);

} // namespace velkor
