/*
 * Turns the options shared by the store's commands into values: which store, how long to wait for
 * it, NAME=VALUE entries, and moments in time. Most of it needs only the command line and throws a
 * usage error for text it cannot read. Two helpers need an open store: wholeCommits completes
 * abbreviated commits and so has to run before the entries select runs, and unmatchedText explains
 * afterwards why a selection found nothing.
 */
#include "store/command/StoreOptions.h"

#include "format/SystemBlock.h"
#include "format/Variables.h"
#include "command/UsageError.h"
#include "command/OptionValues.h"
#include "command/NearestWord.h"
#include "report/reading/DisplayText.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>

namespace velkor
{

namespace
{
// How long a writer waits for another's lock before it gives up.
const double kDefaultWaitSeconds = 60;
}

namespace
{
// Where scripts/run and scripts/compare keep their runs' store when
// VELKOR_STORE names none: runs/results.sqlite beside the build this program
// is part of (or in VELKOR_RUNS_DIR), where one was made.
std::optional<std::string> scriptsStore()
{
    // One error code serves both file system calls, so that neither throws: a store that cannot be
    // found here is no error, just no answer.
    std::error_code error;
    const char* runs = getenv(g_strRunsFolderVariable);
    // Two steps up from the program: /src/build/velkor-store gives /src/runs. The link in /proc
    // exists on Linux; where it cannot be read, the error is set.
    const std::filesystem::path folder =
        runs && *runs ? std::filesystem::path(runs)
                      : std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "runs";
    const std::filesystem::path store = folder / "results.sqlite";
    // The error of reading the link has to be tested first, because is_regular_file sets the same
    // variable anew.
    if (error || !std::filesystem::is_regular_file(store, error))
        return std::nullopt;
    return store.lexically_normal().string();
}
}

// The first that names a store wins: the option, the environment variable if not empty, then the
// scripts' store if its file exists.
std::string storeLocation(const tagStoreOptions& options)
{
    if (!options.strStore.empty())
        return options.strStore;
    const char* fromEnvironment = getenv(g_strStoreVariable);
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    if (const std::optional<std::string> scripts = scriptsStore())
    {
        // The user named no store in this case, so the choice is announced, on standard error to
        // keep standard output for results.
        std::cerr << "velkor-store: the store is the scripts' " << displayText(*scripts)
                  << " (--store or VELKOR_STORE names another)\n";
        return *scripts;
    }
    throw CUsageError("name the store with --store FILE (or a postgresql:// URL), or VELKOR_STORE");
}

double waitSeconds(const tagStoreOptions& options)
{
    return options.strWait.empty() ? kDefaultWaitSeconds : parseSeconds("--wait", options.strWait);
}

// The first equals sign divides, so a value may hold more of them or be empty: "note=a=b" is
// "note" and "a=b".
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
        // insert tells whether the name was new. Two values for one name are refused even if they
        // are equal.
        if (!names.insert(entries.back().strName).second)
            throw CUsageError(std::string(option) + " " + displayText(entries.back().strName) +
                              " is given twice: give each name once");
    }
    return entries;
}

// Returns both kinds of label in one list, the set-up's first, and appends the names under test to
// underTestNames, which is not cleared.
std::vector<tagStoreEntry> labelsOf(const std::vector<std::string>& setUp, const std::vector<std::string>& underTest,
                                    std::vector<std::string>& underTestNames)
{
    std::vector<tagStoreEntry> labels = entriesOf("--label", setUp);
    for (const tagStoreEntry& entry : entriesOf("--under-test", underTest))
    {
        // Repeats within one option are already refused by entriesOf, so a match here means the
        // name was given to both options.
        for (const tagStoreEntry& label : labels)
            if (label.strName == entry.strName)
                throw CUsageError("--label and --under-test both name " + displayText(entry.strName) +
                                  ": a label is of the set-up or under test, not both");
        underTestNames.push_back(entry.strName);
        labels.push_back(entry);
    }
    return labels;
}

// Replaces an abbreviated commit by the one stored commit that starts with it. Order and number of
// entries stay the same, which callers that take the first element rely on.
std::vector<tagStoreEntry> wholeCommits(CStore& store, const char* option, std::vector<tagStoreEntry> entries)
{
    for (tagStoreEntry& entry : entries)
    {
        // A reference into the entry, so it changes with the assignment at the end of the loop and
        // must not be used after it.
        const std::string& prefix = entry.strValue;
        // Only 4 to 39 lowercase hexadecimal digits count as an abbreviation; a full hash of 40,
        // or any other text, is left for an exact match.
        if (entry.strName != "commit" || prefix.size() < 4 || prefix.size() >= 40 ||
            prefix.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        std::vector<std::string> commits;
        for (const std::string& commit : store.entryValues("commit"))
            if (commit.rfind(prefix, 0) == 0)
                commits.push_back(commit);
        if (commits.size() > 1)
            throw CUsageError(std::string(option) + " commit=" + displayText(prefix) + " names " +
                              std::to_string(commits.size()) + " stored commits: " +
                              displayText(commits[0]) + ", " + displayText(commits[1]) +
                              (commits.size() > 2 ? ", ..." : "") + "; give more of it");
        // Without a match the entry stays as given, and the selection that follows finds nothing
        // for it.
        if (commits.size() == 1)
            entry.strValue = commits[0];
    }
    return entries;
}

// Looks for the first entry that cannot match by itself: its name is unknown, or no stored run has
// that value. Either way a similar stored word is suggested if there is one.
std::string unmatchedText(CStore& store, const char* option, const std::vector<tagStoreEntry>& entries)
{
    const auto listed = [](const std::vector<std::string>& values) {
        std::string text;
        // Shows eight values at most: of 12, the first eight are followed by "... (12 in all)".
        for (size_t i = 0; i < values.size() && i < 8; ++i)
            text += (i ? ", " : "") + displayText(values[i]);
        return values.size() > 8 ? text + ", ... (" + std::to_string(values.size()) + " in all)" : text;
    };
    for (const tagStoreEntry& entry : entries)
    {
        const std::string given = std::string(option) + " " + displayText(entry.strName) + "=" + displayText(entry.strValue);
        const std::vector<std::string> values = store.entryValues(entry.strName);
        if (values.empty())
        {
            const std::optional<std::string> meant = nearestWord(entry.strName, store.entryNames());
            return given + ": no stored run has a label or system entry named " + displayText(entry.strName) +
                   (meant ? "; did you mean " + displayText(*meant) + "?" : "");
        }
        if (std::find(values.begin(), values.end(), entry.strValue) == values.end())
        {
            const std::optional<std::string> meant = nearestWord(entry.strValue, values);
            return given + ": the stored runs' " + displayText(entry.strName) + " is " + listed(values) +
                   (meant ? "; did you mean " + displayText(*meant) + "?" : "");
        }
    }
    // Reached when each value occurs in some stored run, so only their combination is missing.
    return "no stored run has all of " + std::string(option) + "'s values at once";
}

double momentOf(const char* option, const std::string& text)
{
    for (const char* format : {"%Y-%m-%d", g_strRunStartFormat})
    {
        // Cleared for each format, so fields filled by a failed attempt do not carry over and a
        // bare date means midnight.
        tm utc = {};
        const char* end = strptime(text.c_str(), format, &utc);
        // The whole text must be used up. A full moment leaves "T13:09:24Z" after the date format
        // and so goes on to the next one. timegm reads the fields as UTC whatever the local zone:
        // 2026-12-16 gives 1797379200.
        if (end && !*end)
            return double(timegm(&utc));
    }
    throw CUsageError(std::string(option) + " " + displayText(text) +
                      ": give a date, 2026-12-16, or a moment in UTC, 2026-12-16T13:09:24Z");
}

} // namespace velkor
