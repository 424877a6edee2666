#pragma once

#include "report/reading/RunReader.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velkor
{

// The version of velkor-report and of the JSON it writes.
extern const char* const g_strToolVersion;
extern const int g_nSchemaVersion;

// A JSON text whatever bytes `value` holds.
std::string dumpJson(const nlohmann::ordered_json& value, int indent);
// The fields that open every JSON document of velkor-report.
// The fields every JSON document starts with: its schema, the tool that wrote it.
nlohmann::ordered_json jsonHeader(const char* tool = "velkor-report", int schemaVersion = g_nSchemaVersion);
nlohmann::ordered_json systemJson(const std::vector<tagSystemValue>& system);
nlohmann::ordered_json problemsJson(const std::vector<tagProblem>& problems);
// A rate, null when there is none or when it is unbounded.
nlohmann::ordered_json rateJson(const std::optional<double>& value);

} // namespace velkor
