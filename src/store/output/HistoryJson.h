#pragma once

#include "store/results/HistoryResult.h"

#include <ostream>

namespace velkor
{

// Version 4: written by velkor-store; points, changes and segments counted
// from 1, as the text counts them; each point's versions, each series'
// system and the gate's verdict on it.
extern const int g_nHistorySchemaVersion;

// The history as JSON, indented by two, written a point at a time: a store
// of many runs is never held as one document.
void writeHistoryJson(std::ostream& out, const tagHistoryResult& history);

} // namespace velkor
