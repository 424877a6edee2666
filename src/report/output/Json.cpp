/*
 * Holds the pieces the JSON outputs share: the header fields, the system block, the problem list,
 * rates and the final conversion to text.
 */
#include "report/output/Json.h"

#include <cmath>

namespace velkor
{

const char* const g_strToolVersion = VELKOR_VERSION;
const int g_nSchemaVersion = 3;

using json = nlohmann::ordered_json;

std::string dumpJson(const json& value, int indent)
{
    // Bytes that are not valid UTF-8 become replacement characters; the library's default would
    // throw.
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

json jsonHeader(const char* tool, int schemaVersion)
{
    return {{"schema_version", schemaVersion}, {"tool", tool}, {"tool_version", g_strToolVersion}};
}

json systemJson(const std::vector<tagSystemValue>& system)
{
    json object = json::object();
    for (const tagSystemValue& entry : system)
        object[entry.strName] = entry.strValue;
    return object;
}

json problemsJson(const std::vector<tagProblem>& problems)
{
    json list = json::array();
    for (const tagProblem& problem : problems)
        list.push_back({{"kind", problemName(problem.eKind)}, {"line", problem.strLine}});
    return list;
}

json rateJson(const std::optional<double>& value)
{
    // JSON has no infinity, so an unbounded rate is null, like an absent one.
    if (!value || std::isinf(*value))
        return nullptr;
    return *value;
}

} // namespace velkor
