#pragma once

#include "store/results/HistoryResult.h"

#include <ostream>
#include <string>
#include <vector>

namespace velkor
{

// A run's time for a person and for JSON, as run.start writes it: "2026-12-16T13:09:24Z".
std::string isoTime(double seconds);
// A series for a person: its machine, renderer, surface and labels.
std::string seriesName(const tagHistorySeries& series);
// A label for a person: "name=value".
std::string labelText(const tagStoreEntry& label);
// "average rate (frames/s) (higher is better)".
std::string figureTitle(const std::string& figureName, const std::string& figure);
// What makes a change: "at least 6 runs on each side, ...".
std::string changeRulesText(const tagChangeRules& rules);
// "0.0123", or "< 0.0001".
std::string pValueText(double p);
// "slower (-4.9%)", "faster (+3.0%)", by the figure's sense.
std::string changeText(const tagChangePoint& change, bool higherIsBetter);
// Where a point stands: its time, or its --by label's value.
std::string pointPlace(const tagRunPoint& point, const tagHistoryQuery& query);
// The lines that say which runs were left out and why.
std::vector<std::string> leftOutLines(const tagHistoryResult& history);
// What the gate says: empty without one.
std::string gateText(const tagHistoryResult& history);

void writeHistory(std::ostream& out, const tagHistoryResult& history, const std::string& figureName);

} // namespace velkor
