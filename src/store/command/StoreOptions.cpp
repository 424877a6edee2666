#include "store/command/StoreOptions.h"

#include "format/SystemBlock.h"
#include "format/Variables.h"
#include "command/UsageError.h"
#include "command/OptionValues.h"
#include "report/reading/DisplayText.h"

#include <cstdlib>
#include <ctime>
#include <set>

namespace velkor
{

namespace
{
// How long a writer waits for another's lock before it gives up.
const double kDefaultWaitSeconds = 60;
}

std::string storeLocation(const tagStoreOptions& options)
{
    if (!options.strStore.empty())
        return options.strStore;
    const char* fromEnvironment = getenv(g_strStoreVariable);
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    throw CUsageError("name the store with --store FILE (or a postgresql:// URL), or VELKOR_STORE");
}

double waitSeconds(const tagStoreOptions& options)
{
    return options.strWait.empty() ? kDefaultWaitSeconds : parseSeconds("--wait", options.strWait);
}

tagStoreEntry entryOf(const char* option, const std::string& text)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw CUsageError(std::string(option) + " " + displayText(text) + ": give NAME=VALUE");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

std::vector<tagStoreEntry> entriesOf(const char* option, const std::vector<std::string>& texts)
{
    std::vector<tagStoreEntry> entries;
    std::set<std::string> names;
    for (const std::string& text : texts)
    {
        entries.push_back(entryOf(option, text));
        if (!names.insert(entries.back().strName).second)
            throw CUsageError(std::string(option) + " " + displayText(entries.back().strName) +
                              " is given twice: give each name once");
    }
    return entries;
}

std::vector<tagStoreEntry> labelsOf(const std::vector<std::string>& setUp, const std::vector<std::string>& underTest,
                                    std::vector<std::string>& underTestNames)
{
    std::vector<tagStoreEntry> labels = entriesOf("--label", setUp);
    for (const tagStoreEntry& entry : entriesOf("--under-test", underTest))
    {
        for (const tagStoreEntry& label : labels)
            if (label.strName == entry.strName)
                throw CUsageError("--label and --under-test both name " + displayText(entry.strName) +
                                  ": a label is of the set-up or under test, not both");
        underTestNames.push_back(entry.strName);
        labels.push_back(entry);
    }
    return labels;
}

double momentOf(const char* option, const std::string& text)
{
    for (const char* format : {"%Y-%m-%d", g_strRunStartFormat})
    {
        tm utc = {};
        const char* end = strptime(text.c_str(), format, &utc);
        if (end && !*end)
            return double(timegm(&utc));
    }
    throw CUsageError(std::string(option) + " " + displayText(text) +
                      ": give a date, 2026-12-16, or a moment in UTC, 2026-12-16T13:09:24Z");
}

} // namespace velkor
