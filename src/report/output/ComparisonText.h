#pragma once

#include "report/results/ComparedRow.h"

#include <ostream>
#include <string>
#include <vector>

namespace velkor
{

// A significant change in words: "slower (+12.5%)"; the word alone without
// a percentage.
std::string changeText(const tagComparedRow& row);
// A row's verdict in words: "~", with why no verdict is possible where none
// is, or its change.
std::string verdictText(const tagComparedRow& row);
// The rows as a table: the figure (the primary one starred), the sides'
// levels, the ratio and its interval, the p-value the verdict is taken at
// and the verdict; its header and a row's cells, for any table's writer.
void writeComparedRows(std::ostream& out, const std::vector<tagComparedRow>& rows);
std::vector<std::string> comparedRowsHeader();
std::vector<std::string> comparedRowCells(const tagComparedRow& row);
// What the columns of rows compared block by block mean.
std::string pairedLegend();

} // namespace velkor
