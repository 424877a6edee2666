#pragma once

#include "report/results/HistoryResult.h"

#include <ostream>
#include <string>

// A run's time for a person and for JSON: "2026-12-16T13:09:24Z".
std::string isoTime(double seconds);
// A series for a person: its machine, renderer, surface and labels.
std::string seriesName(const tagHistorySeries& series);
// "slower (-4.9%)", "faster (+3.0%)", by the figure's sense.
std::string changeText(const tagChangePoint& change, bool higherIsBetter);
// Where a point stands: its time, or its --by label's value.
std::string pointPlace(const tagHistoryPoint& point);

void writeHistory(std::ostream& out, const tagHistoryResult& history, const std::string& figureName);
