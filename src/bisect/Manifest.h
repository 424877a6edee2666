#pragma once

#include "bisect/Commits.h"
#include "bisect/Search.h"
#include "experiment/ArmRunner.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkor
{

// A search's manifest, bisect.json in its folder: what it was told, the
// commits, every comparison made and how it ended. Written whole after every
// step and read back by --resume; one pair of functions writes and reads it.

// What a search is told, kept in its manifest so that --resume goes on with
// the same. The store is not among them: where the runs go is named again
// by whoever resumes (a URL's password is never written to a file).
struct tagBisectOptions
{
    std::string strRepository;
    std::string strGood, strBad; // as resolved
    std::string strBuild;        // run in each commit's worktree
    std::string strArm;          // with {build}
    std::string strDirectory;    // with {build}; empty: the arm's own assets folder
    tagRunLimits stLimits;
    unsigned long long nWarmUpFrames = 0;
    tagSearchRules stRules;
    bool bFirstParent = false;
    unsigned long long nSeed = 0;
    std::string strBuildCache;
    std::string strMetric;            // the figure compared (an experiment metric's key); empty: the rate
    std::vector<std::string> vLabels; // the series' own, NAME=VALUE
};

// The answer beside the search's verdict: the culprit against its parent.
struct tagCulprit
{
    size_t nCommit = 0;
    std::optional<tagComparison> stAgainstParent; // measured, unless its parent is good
    std::vector<size_t> vSkippedBeside;          // skipped commits that may be it instead
};

struct tagBisectManifest
{
    tagBisectOptions stOptions;
    std::vector<tagCommit> vCommits;
    std::vector<tagComparison> vComparisons; // against good, in the order measured
    std::optional<tagCulprit> stCulprit;
    std::string strVerdict; // as the search last stood: "measuring", "found", ..., "interrupted"
    // The store a manifest of schema 1 named (it kept it); empty in newer ones.
    std::string strStoreOfOldSchema;
};

// A folder, or a file in it, that holds no search it can be read as.
class CNotASearch : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char g_strBisectManifest[] = "bisect.json";

// The verdict as the manifest names it: "measuring", "nothing_to_find", ...
const char* verdictName(EVerdict verdict);

nlohmann::ordered_json manifestJson(const tagBisectManifest& manifest);
// The manifest of the search in `folder`, checked whole before any of it is
// used: every field of its type and within its range, every comparison of a
// commit of its list and the one the search would have measured then, every
// ratio a finite number a measurement can give, the culprit the one the
// comparisons name. Throws CNotASearch ("not a velkor search: REASON").
tagBisectManifest readBisectManifest(const std::string& folder);

} // namespace velkor
