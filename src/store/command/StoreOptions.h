#pragma once

#include "store/database/Store.h"

#include <string>
#include <vector>

namespace velkor
{

// What every velkor-store command is told of its store.
struct tagStoreOptions
{
    std::string strStore; // empty: VELKOR_STORE
    std::string strWait;  // empty: the default
};

// The store named, or VELKOR_STORE; a usage error when neither names one.
std::string storeLocation(const tagStoreOptions& options);
// How long a command waits for another writer's lock.
double waitSeconds(const tagStoreOptions& options);
// "NAME=VALUE" as given for `option`; a usage error when it is not one.
tagStoreEntry entryOf(const char* option, const std::string& text);
// Each of them, no name twice: a run cannot have two values of one label.
std::vector<tagStoreEntry> entriesOf(const char* option, const std::vector<std::string>& texts);
// The labels of --label (the set-up) and --under-test, no name twice in
// either or both; the names under test added to `underTestNames`.
std::vector<tagStoreEntry> labelsOf(const std::vector<std::string>& setUp, const std::vector<std::string>& underTest,
                                    std::vector<std::string>& underTestNames);
// The entries with each commit given as git shortens it (a prefix of 4 or
// more hexadecimal digits, as velkor-bisect prints 12) made whole, where
// one stored commit has it; a usage error naming the commits, where several.
std::vector<tagStoreEntry> wholeCommits(CStore& store, const char* option, std::vector<tagStoreEntry> entries);
// Why no stored run matches the entries: the first name no run has, or the
// first value no run has for its name, with what the runs do have.
std::string unmatchedText(CStore& store, const char* option, const std::vector<tagStoreEntry>& entries);

// A moment as --before takes it: "2026-12-16" (its midnight, UTC) or
// "2026-12-16T13:09:24Z", in seconds since 1970.
double momentOf(const char* option, const std::string& text);

} // namespace velkor
