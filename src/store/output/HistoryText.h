#pragma once

#include "store/results/HistoryResult.h"

#include <optional>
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
std::string figureTitle(const std::string& figureName, EBetter better);
// What makes a change: "at least 6 runs on each side, ...".
std::string changeRulesText(const tagChangeRules& rules);
// "0.0123", or "< 0.0001".
std::string pValueText(double p);
// Which way a ratio (after / before) moved the figure: "slower", "faster",
// or for a figure neither way better, "higher", "lower"; or "unchanged".
const char* movedClass(double ratio, EBetter better);
// "slower (-4.9%)", "faster (+3.0%)", "higher (+2.0%)".
std::string movedText(double ratio, EBetter better);
std::string changeText(const tagChangePoint& change, EBetter better);
// Where a point stands: its time, or its --by label's value.
std::string pointPlace(const tagRunPoint& point, const tagHistoryQuery& query);
// The lines that say which runs were left out and why.
std::vector<std::string> leftOutLines(const tagHistoryResult& history);
// The gate's rule: "the newest 3 to 9 runs, each count, against ...".
std::string gateRulesText(const tagHistoryQuery& query);
// What the gate says of a series.
std::string seriesGateText(const tagHistorySeries& series, const tagHistoryResult& history);
// Where the gate passes a series in which history sees a change the gate
// fails on (slower, or either way): why it does not fail it; empty otherwise.
std::string unfailedChangeText(const tagHistorySeries& series, const tagHistoryResult& history);
// For a series the gate failed whose runs carry commit labels: the
// velkor-bisect command line that searches from the level's last commit to
// the newest, with the series' labels (the repository, build and arm left
// for the user).
std::optional<std::string> searchCommand(const tagHistorySeries& series);
// What the gate says: empty without one.
std::string gateText(const tagHistoryResult& history);

void writeHistory(std::ostream& out, const tagHistoryResult& history, const std::string& figureName);

} // namespace velkor
