#pragma once

#include "store/results/HistoryResult.h"

#include <nlohmann/json.hpp>

namespace velkor
{

// Version 3: written by velkor-store; points, changes and segments counted
// from 1, as the text counts them; each point's versions, each series' system.
extern const int g_nHistorySchemaVersion;

nlohmann::ordered_json historyJson(const tagHistoryResult& history);

} // namespace velkor
