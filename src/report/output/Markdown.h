#pragma once

#include "report/results/ComparedRow.h"

#include <ostream>
#include <string>
#include <vector>

namespace velkor
{

// A report as a review page (a merge request, an issue) renders it: its
// first line a heading, the verdict in bold, the compared figures as a
// table, and the whole text summary in a block of its own (folded away
// under the table where there is one), so that nothing is said twice
// differently.
//
// `summary`: the text summary; `rows`: the compared figures, the primary
// one's verdict the headline (none for a run or a set).
void writeMarkdown(std::ostream& out, const std::string& summary, const std::vector<tagComparedRow>& rows);

} // namespace velkor
