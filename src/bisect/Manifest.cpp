/*
 * Turns a search into its JSON manifest and back. Writing copies out the options, commits,
 * comparisons and culprit. Reading checks the type and range of the fields it uses, works out the
 * intervals again from the log ratios, and replays the comparisons through a fresh CSearch, which
 * must ask for them in the same order. The verdict comes from that replay and a named culprit must
 * agree with it, so a resumed search starts from a state that its own rules reach. A failed check
 * throws CNotASearch.
 */
#include "bisect/Manifest.h"

#include "report/statistics/PairedTest.h"

#include <cmath>
#include <fstream>
#include <set>

namespace velkor
{

namespace
{
using json = nlohmann::ordered_json;

// The reader accepts this version and lower ones and refuses higher ones, so a change that older
// readers would misread needs a higher number.
const int kManifestVersion = 2;
// A ratio of two frame rates lies within a billion either way: no GPU draws
// a frame in less than a microsecond, none takes a quarter of an hour.
const double kLargestLogRatio = std::log(1e9);
const unsigned kMostBlocksEver = 10000;

// Commits are written by SHA rather than by index, and a missing end of the interval becomes null
// so that its key is still there. On reading, comparisonOf takes the log ratios and computes the
// ratio and interval afresh; the values written here serve other readers of the file.
json comparisonJson(const tagComparison& comparison, const std::vector<tagCommit>& commits, size_t baseline)
{
    json one = {{"commit", commits[comparison.nCommit].strSha},
                {"against", commits[baseline].strSha},
                {"failed", comparison.bFailed},
                {"blocks", comparison.vLogRatios.size()},
                {"log_ratios", comparison.vLogRatios},
                {"ratio", comparison.fRatio}};
    one["low"] = comparison.fLow ? json(*comparison.fLow) : json(nullptr);
    one["high"] = comparison.fHigh ? json(*comparison.fHigh) : json(nullptr);
    return one;
}

// Being [[noreturn]], it lets a check stand as a plain if without a return of its own, and lets
// indexOf end on it.
[[noreturn]] void refuse(const std::string& reason)
{
    throw CNotASearch("not a velkor search: " + reason);
}

// The field `key` of `object`, of the type asked for.
const json& field(const json& object, const char* key)
{
    // The reference handed back points into `object`, which must outlive it.
    const auto found = object.find(key);
    if (found == object.end())
        refuse("it has no \"" + std::string(key) + "\"");
    return *found;
}

std::string text(const json& object, const char* key)
{
    const json& value = field(object, key);
    if (!value.is_string())
        refuse("its \"" + std::string(key) + "\" is not a text");
    return value.get<std::string>();
}

bool flag(const json& object, const char* key)
{
    const json& value = field(object, key);
    if (!value.is_boolean())
        refuse("its \"" + std::string(key) + "\" is not true or false");
    return value.get<bool>();
}

// Both bounds are allowed values. NaN would pass the two range comparisons, since each is false
// for it, so isfinite has to be asked as well.
double number(const json& object, const char* key, double least, double most)
{
    const json& value = field(object, key);
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < least ||
        value.get<double>() > most)
        refuse("its \"" + std::string(key) + "\" is not a number from " + std::to_string(least) + " to " +
               std::to_string(most));
    return value.get<double>();
}

// The parser stores a non-negative integer as unsigned, so this refuses -1 and also 5.0, which
// parses as floating point.
unsigned long long whole(const json& object, const char* key, unsigned long long most)
{
    const json& value = field(object, key);
    if (!value.is_number_unsigned() || value.get<unsigned long long>() > most)
        refuse("its \"" + std::string(key) + "\" is not a whole number up to " + std::to_string(most));
    return value.get<unsigned long long>();
}

// Only lowercase hex digits pass. buildCommit appends the SHA to the cache's path, so a slash or a
// dot in it would lead to another directory.
bool isSha(const std::string& sha)
{
    return sha.size() >= 4 && sha.size() <= 64 && sha.find_first_not_of("0123456789abcdef") == std::string::npos;
}

tagBisectOptions optionsOf(const json& document)
{
    tagBisectOptions options;
    options.strRepository = text(document, "repository");
    options.strGood = text(document, "good");
    options.strBad = text(document, "bad");
    options.strBuild = text(document, "build");
    options.strArm = text(document, "arm");
    options.strDirectory = text(document, "cwd");
    options.stLimits.fSeconds = number(document, "seconds", 0, 86400);
    options.stLimits.nFrames = whole(document, "frames", ~0ull);
    // The warm-up may not exceed the frames read just before, so the order of these two lines
    // matters; the same holds for the most and least blocks below.
    options.nWarmUpFrames = whole(document, "warmup_frames", options.stLimits.nFrames);
    options.stRules.fThreshold = number(document, "threshold", 1e-6, 1);
    options.stRules.nMostBlocks = unsigned(whole(document, "most_blocks", kMostBlocksEver));
    options.stRules.nLeastBlocks = unsigned(whole(document, "least_blocks", options.stRules.nMostBlocks));
    // With "most_blocks" at 10, the least may be 2 to 10. With it at 1, no value can be both at
    // most 1 and at least 2, so such a manifest is refused here.
    if (options.stRules.nLeastBlocks < 2)
        refuse("its \"least_blocks\" is under 2");
    options.stRules.fConfidence = number(document, "confidence", 0.5, 0.9999);
    options.bFirstParent = flag(document, "first_parent");
    options.nSeed = whole(document, "seed", ~0ull);
    options.strBuildCache = text(document, "build_cache");
    // Searches begun before --metric compared the rate.
    options.strMetric = document.contains("metric") ? text(document, "metric") : "";
    const json& labels = field(document, "labels");
    if (!labels.is_array())
        refuse("its \"labels\" is not a list");
    for (const json& label : labels)
    {
        if (!label.is_string() || label.get<std::string>().find('=') == std::string::npos)
            refuse("a label of it is not NAME=VALUE");
        options.vLabels.push_back(label.get<std::string>());
    }
    return options;
}

// The list's order is kept, because the search and its comparisons refer to commits by index, with
// good at 0. A list of one commit is refused, as it leaves nothing to compare with good.
std::vector<tagCommit> commitsOf(const json& document)
{
    const json& list = field(document, "commits");
    if (!list.is_array() || list.size() < 2)
        refuse("its \"commits\" is not a list of the good commit and at least one after it");
    std::vector<tagCommit> commits;
    std::set<std::string> seen;
    for (const json& commit : list)
    {
        if (!commit.is_object())
            refuse("a commit of it is not an object");
        const std::string sha = text(commit, "sha");
        // The set's insert reports false for a name already seen. Names must be unique or indexOf
        // would silently pick the first of two. The message cuts the name to 64 characters, since
        // the file may hold a text of any length.
        if (!isSha(sha) || !seen.insert(sha).second)
            refuse("its commit \"" + sha.substr(0, 64) + "\" is no commit's name, or is named twice");
        commits.push_back({sha, text(commit, "subject")});
    }
    return commits;
}

// An unknown name throws instead of giving a marker value, so callers can use the index without a
// check.
size_t indexOf(const std::vector<tagCommit>& commits, const std::string& sha)
{
    for (size_t i = 0; i < commits.size(); ++i)
        if (commits[i].strSha == sha)
            return i;
    refuse("it names commit \"" + sha.substr(0, 64) + "\", which is not in its list");
}

// One comparison as measured, of `commit` against `baseline`.
tagComparison comparisonOf(const json& one, const std::vector<tagCommit>& commits, size_t baseline,
                           const tagSearchRules& rules)
{
    if (!one.is_object())
        refuse("a comparison of it is not an object");
    tagComparison comparison;
    comparison.nCommit = indexOf(commits, text(one, "commit"));
    // Log ratios mean something only relative to their baseline, so an entry against another
    // commit is refused. The baseline is index 0 for the search's own comparisons and the commit
    // before the culprit for the check against its parent.
    if (indexOf(commits, text(one, "against")) != baseline)
        refuse("a comparison of it is against " + text(one, "against").substr(0, 64) + ", not " +
               commits[baseline].strSha);
    comparison.bFailed = flag(one, "failed");
    const json& ratios = field(one, "log_ratios");
    if (!ratios.is_array() || ratios.size() > rules.nMostBlocks)
        refuse("the blocks of a comparison of it are not a list of at most its most blocks");
    for (const json& ratio : ratios)
    {
        // The negated <= would refuse NaN too, where a plain > would let it through. The limit
        // ln(1e9) is about 20.7; the message shows 20, as the cast cuts off the fraction.
        if (!ratio.is_number() || !(std::fabs(ratio.get<double>()) <= kLargestLogRatio))
            refuse("a block of it has a log ratio that no measurement gives (not a finite number within +-" +
                   std::to_string(int(kLargestLogRatio)) + ")");
        comparison.vLogRatios.push_back(ratio.get<double>());
    }
    // The interval is computed with the manifest's own confidence, so changing "ratio", "low" or
    // "high" in the file has no effect on a resumed search.
    const tagPairedRatio ratio = pairedRatio(comparison.vLogRatios, rules.fConfidence);
    comparison.fRatio = ratio.fRatio;
    comparison.fLow = ratio.fLow;
    comparison.fHigh = ratio.fHigh;
    return comparison;
}
}

// These names are written to the manifest, so renaming one changes the file's format. With no
// default in the switch, a compiler that warns about unhandled enumerators can point out a new
// one, which would otherwise come out as "unbuildable".
const char* verdictName(EVerdict verdict)
{
    switch (verdict)
    {
    case EVerdict::Measuring: return "measuring";
    case EVerdict::NothingToFind: return "nothing_to_find";
    case EVerdict::Found: return "found";
    case EVerdict::Undecided: return "undecided";
    case EVerdict::Unbuildable: break;
    }
    return "unbuildable";
}

// The keys must match those that optionsOf, commitsOf and readBisectManifest ask for. A new key
// that the reader requires would make it refuse manifests already on disk; "metric" shows the way
// round, with a default when it is absent. The ordered JSON type keeps the keys in the order given
// here.
json manifestJson(const tagBisectManifest& manifest)
{
    const tagBisectOptions& options = manifest.stOptions;
    json document = {{"tool", "velkor-bisect"},
                     {"schema_version", kManifestVersion},
                     {"repository", options.strRepository},
                     {"good", options.strGood},
                     {"bad", options.strBad},
                     {"build", options.strBuild},
                     {"arm", options.strArm},
                     {"cwd", options.strDirectory},
                     {"seconds", options.stLimits.fSeconds},
                     {"frames", options.stLimits.nFrames},
                     {"warmup_frames", options.nWarmUpFrames},
                     {"threshold", options.stRules.fThreshold},
                     {"least_blocks", options.stRules.nLeastBlocks},
                     {"most_blocks", options.stRules.nMostBlocks},
                     {"confidence", options.stRules.fConfidence},
                     {"first_parent", options.bFirstParent},
                     {"seed", options.nSeed},
                     {"build_cache", options.strBuildCache},
                     {"metric", options.strMetric},
                     {"labels", options.vLabels}};
    json commits = json::array();
    for (const tagCommit& commit : manifest.vCommits)
        commits.push_back({{"sha", commit.strSha}, {"subject", commit.strSubject}});
    document["commits"] = commits;
    json comparisons = json::array();
    // Index 0 is good, the baseline of each comparison the search makes.
    for (const tagComparison& comparison : manifest.vComparisons)
        comparisons.push_back(comparisonJson(comparison, manifest.vCommits, 0));
    document["comparisons"] = comparisons;
    document["verdict"] = manifest.strVerdict;
    json culprit = nullptr;
    if (const std::optional<tagCulprit>& found = manifest.stCulprit)
    {
        culprit = {{"commit", manifest.vCommits[found->nCommit].strSha},
                   {"subject", manifest.vCommits[found->nCommit].strSubject}};
        json skipped = json::array();
        for (const size_t i : found->vSkippedBeside)
            skipped.push_back(manifest.vCommits[i].strSha);
        culprit["or_skipped"] = skipped;
        // The baseline here is the culprit's predecessor in the list, so the culprit's index must
        // be at least 1. The value stays null when that comparison was not made.
        culprit["against_parent"] = found->stAgainstParent ? comparisonJson(*found->stAgainstParent, manifest.vCommits,
                                                                            found->nCommit - 1)
                                                           : json(nullptr);
    }
    document["culprit"] = culprit;
    return document;
}

tagBisectManifest readBisectManifest(const std::string& folder)
{
    const std::string path = folder + "/" + g_strBisectManifest;
    std::ifstream in(path);
    if (!in)
        throw CNotASearch(folder + ": no " + std::string(g_strBisectManifest) + ": not a search's folder");
    // The last argument turns exceptions off: a syntax error gives a discarded value, which the
    // next check turns into the same kind of refusal as the rest.
    const json document = json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        refuse(path + " is not JSON");
    // The document is const, so its operator[] needs a key that exists; contains has to come
    // first.
    if (!document.contains("tool") || document["tool"] != "velkor-bisect")
        refuse(path + " is no velkor-bisect manifest");
    // The widest limit is passed to whole so that a very high version still gets this message and
    // not the one about its range.
    if (whole(document, "schema_version", ~0ull) > kManifestVersion)
        refuse(path + " is of a newer schema than this velkor-bisect reads; use a newer velkor-bisect");
    tagBisectManifest manifest;
    manifest.stOptions = optionsOf(document);
    manifest.vCommits = commitsOf(document);
    if (document.contains("store") && document["store"].is_string())
        manifest.strStoreOfOldSchema = document["store"].get<std::string>();
    // The comparisons as the search made them: each the one it would have
    // measured next, so that the search they give again is the search made.
    CSearch search(manifest.vCommits.size(), manifest.stOptions.stRules);
    const json& comparisons = field(document, "comparisons");
    if (!comparisons.is_array())
        refuse("its \"comparisons\" is not a list");
    for (const json& one : comparisons)
    {
        const tagComparison comparison = comparisonOf(one, manifest.vCommits, 0, manifest.stOptions.stRules);
        // What the search asks for next depends on what it has recorded, so each entry is checked
        // before it is recorded. Swapping two entries, or dropping one in the middle, is refused
        // unless the rules would have led to the same order.
        if (search.next() != comparison.nCommit)
            refuse("it compares " + manifest.vCommits[comparison.nCommit].strSha.substr(0, 12) +
                   ", which the search would not have measured then");
        search.record(comparison);
        manifest.vComparisons.push_back(search.comparisons().back());
    }
    const json& culprit = field(document, "culprit");
    // A null culprit is accepted whatever the verdict, even when the replay ends as found; a named
    // one needs that verdict and the same first bad commit.
    if (!culprit.is_null())
    {
        if (!culprit.is_object() || search.verdict() != EVerdict::Found)
            refuse("it names a culprit that its comparisons do not find");
        tagCulprit found;
        found.nCommit = indexOf(manifest.vCommits, text(culprit, "commit"));
        if (found.nCommit != search.firstBad())
            refuse("it names a culprit that its comparisons do not find");
        // The skipped commits are derived from the replay and not read from "or_skipped": with the
        // last good at 3 and the first bad at 6, they are 4 and 5.
        for (size_t i = search.lastGood() + 1; i < found.nCommit; ++i)
            found.vSkippedBeside.push_back(i);
        const json& parent = field(culprit, "against_parent");
        if (!parent.is_null())
        {
            // comparisonOf checks the baseline but not which commit was measured, so that is
            // checked afterwards.
            found.stAgainstParent = comparisonOf(parent, manifest.vCommits, found.nCommit - 1, manifest.stOptions.stRules);
            if (found.stAgainstParent->nCommit != found.nCommit)
                refuse("its culprit is measured against its parent as another commit");
        }
        manifest.stCulprit = found;
    }
    // The file's own "verdict" is not consulted.
    manifest.strVerdict = verdictName(search.verdict());
    return manifest;
}

} // namespace velkor
