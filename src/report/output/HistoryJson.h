/*
 * Declares the conversion of a history result into a JSON document.
 */
#pragma once

#include "report/results/HistoryResult.h"

#include <nlohmann/json.hpp>

nlohmann::ordered_json historyJson(const tagHistoryResult& history);
