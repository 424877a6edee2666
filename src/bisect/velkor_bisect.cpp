// velkor-bisect: the commit that changed what velkor measures, found by
// paired experiments along a range of commits, each built in a worktree of
// its own.
#include "bisect/Bisect.h"
#include "command/UnknownOption.h"
#include "command/OptionValues.h"
#include "command/OutputFiles.h"
#include "command/UsageError.h"
#include "experiment/RunnerProgram.h"
#include "format/Variables.h"
#include "report/results/SetResult.h"
#include "process/ChildProcess.h"
#include "report/statistics/OverRuns.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>

using namespace velkor;

namespace
{
// The option values as typed. Numbers stay text so that an empty string can mean the option was
// not given; optionsOf then parses them or leaves the default in tagBisectOptions.
struct tagCommandLine
{
    std::string strRepository, strGood, strBad, strBuild, strArm, strDirectory, strFrames, strSeconds,
        strThreshold, strMaxBlocks, strRuns = "runs", strSeed, strResume, strStore, strJson, strSvg, strMetric;
    std::vector<std::string> vLabels;
    bool bFirstParent = false, bDryRun = false, bRetryFailedBuilds = false;
};

// Every check of the command line, before anything is built or run.
tagBisectOptions optionsOf(const tagCommandLine& line, std::vector<tagCommit>& commits)
{
    // Pointers let the condition tell which field is empty: a dry run can do without --build and
    // --arm, but not the other three. The first entry names std::pair, which fixes the type of the
    // braced ones after it. The first option missing, in this order, is the one reported.
    for (const auto& [value, option] : {std::pair{&line.strRepository, "--repo"}, {&line.strGood, "--good"},
                                        {&line.strBad, "--bad"}, {&line.strBuild, "--build"}, {&line.strArm, "--arm"}})
        if (value->empty() && (!line.bDryRun || value == &line.strRepository || value == &line.strGood ||
                               value == &line.strBad))
            throw CUsageError(std::string(option) + " is needed (or --resume FOLDER)");
    tagBisectOptions options;
    std::error_code error;
    // Made absolute because the options are kept for --resume, which may be started from another
    // directory.
    options.strRepository = std::filesystem::absolute(line.strRepository, error).string();
    std::string why;
    const std::optional<std::string> good = resolveCommit(options.strRepository, line.strGood, why);
    if (!good)
        throw CUsageError("--good " + line.strGood + ": " + why);
    const std::optional<std::string> bad = resolveCommit(options.strRepository, line.strBad, why);
    if (!bad)
        throw CUsageError("--bad " + line.strBad + ": " + why);
    // The resolved commits are kept, not the names typed, since a branch may point elsewhere by
    // the time the search is resumed.
    options.strGood = *good;
    options.strBad = *bad;
    commits = commitRange(options.strRepository, *good, *bad, line.bFirstParent);
    // CSearch takes the first entry as good and the last as bad, so the range needs at least two
    // commits and must end at the one --bad resolved to.
    if (commits.size() < 2 || commits.back().strSha != *bad)
        throw CUsageError("--good " + line.strGood + " --bad " + line.strBad +
                          ": the good commit must come before the bad one in its history");
    options.strBuild = line.strBuild;
    options.strArm = line.strArm;
    options.strDirectory = line.strDirectory;
    if (!line.strFrames.empty() && !line.strSeconds.empty())
        throw CUsageError("--seconds and --frames: give one, a length or a count of frames");
    if (!line.strFrames.empty())
    {
        options.stLimits.nFrames = parseWholeNumber("--frames", line.strFrames, 2);
        // A tenth of the frames, at least one: 600 gives 60, and 5 gives 1 where the division
        // alone gives 0. The least of 2 frames keeps the warm-up shorter than the run. With
        // --seconds the warm-up count stays 0.
        options.nWarmUpFrames = std::max(options.stLimits.nFrames / 10, 1ull);
    }
    if (!line.strSeconds.empty())
        options.stLimits.fSeconds =
            parsePositive("--seconds", line.strSeconds, 86400, "give a number of seconds above 0, at most a day");
    // Typed as a percentage but kept as a fraction: 2 becomes 0.02, the form CSearch passes to
    // log1p.
    if (!line.strThreshold.empty())
        options.stRules.fThreshold =
            parsePositive("--threshold", line.strThreshold, 100, "give a percentage above 0 and at most 100") / 100;
    // A comparison with fewer than nLeastBlocks blocks is never decided, so a smaller maximum
    // could only end undecided.
    if (!line.strMaxBlocks.empty())
        options.stRules.nMostBlocks = unsigned(parseWholeNumber("--max-blocks", line.strMaxBlocks, options.stRules.nLeastBlocks));
    if (!line.strMetric.empty())
        options.strMetric = metricKey(metricOption(line.strMetric, experimentMetrics()));
    options.bFirstParent = line.bFirstParent;
    // A drawn seed goes into the options just like a given one, so a resumed search can go on with
    // the same value.
    options.nSeed = line.strSeed.empty() ? std::random_device()() : parseWholeNumber("--seed", line.strSeed, 0);
    // Under the runs folder and not in one search's own, so searches given the same --runs name
    // the same cache.
    options.strBuildCache = std::filesystem::absolute(line.strRuns + "/bisect-builds", error).string();
    for (const std::string& label : line.vLabels)
    {
        // An empty label has no = and fails the first test. A missing name (=x) is refused too,
        // while an empty value (NAME=) passes.
        if (label.find('=') == std::string::npos || label[0] == '=')
            throw CUsageError("--label " + label + ": give NAME=VALUE");
        if (label.rfind("commit=", 0) == 0)
            throw CUsageError("--label " + label + ": commit is the search's own label, given to each run");
    }
    options.vLabels = line.vLabels;
    return options;
}

// The store, as the scripts choose it: named, else VELKOR_STORE, else
// `otherwise` (empty: none); a file's path made absolute, since the runs
// are stored from elsewhere.
std::string storeOf(const tagCommandLine& line, const std::string& otherwise)
{
    const char* fromEnvironment = getenv(g_strStoreVariable);
    const std::string store = !line.strStore.empty()                ? line.strStore
                              : fromEnvironment && *fromEnvironment ? fromEnvironment
                                                                    : otherwise;
    std::error_code error;
    // A URL or a text of key=value pairs is not a path, and absolute would put the current
    // directory in front of it.
    if (store.empty() || store.find("://") != std::string::npos || store.find('=') != std::string::npos)
        return store;
    return std::filesystem::absolute(store, error).string();
}

void dryRun(const std::vector<tagCommit>& commits)
{
    // Takes off both ends. The subtraction is unsigned, so it relies on the two commits optionsOf
    // insists on.
    const size_t between = commits.size() - 2;
    std::cout << commits.size() - 1 << " commits after good " << commits.front().strSha.substr(0, 12) << ":\n";
    for (size_t i = 1; i < commits.size(); ++i)
        std::cout << "  " << commits[i].strSha.substr(0, 12) << " " << commits[i].strSubject << "\n";
    // One step for the bad end, then the halvings: 64 commits after good leave 63 between,
    // log2(64) is 6, so about 7 steps. Adding 1 keeps the logarithm defined when nothing lies
    // between: log2(1) is 0, which leaves one step.
    const size_t steps = 1 + size_t(std::ceil(std::log2(double(between + 1))));
    std::cout << "about " << steps << " steps (the ends, then halving " << between
              << " commits between), and one more to measure the commit found against its parent\n";
}
}

// Ends with 2 for a command line that cannot be used and 1 for other exceptions; a search that
// runs gives the status run returns, and a dry run or the help gives 0.
int main(int argc, char** argv)
{
    // Comes before the parser, which has no --launch option declared. Only the first argument is
    // looked at, and argv is handed on unparsed.
    if (argc > 1 && strcmp(argv[1], "--launch") == 0)
        return guardDyingWithParent(argc, argv);

    CLI::App app{"The commit that changed what velkor measures: paired experiments along a range of commits."};
    tagCommandLine line;
    app.add_option("--repo", line.strRepository, "the git repository whose commits are searched")->option_text("PATH");
    app.add_option("--good", line.strGood, "a commit before the change")->option_text("REV");
    app.add_option("--bad", line.strBad, "a commit after it")->option_text("REV");
    app.add_option("--build", line.strBuild, "how a commit is built, run in its worktree")->option_text("COMMAND");
    app.add_option("--arm", line.strArm,
                   "how a build is measured: [VAR=VALUE ...] PROGRAM [ARG ...], {build} its worktree")
        ->option_text("COMMAND");
    app.add_option("--cwd", line.strDirectory, "where each run starts ({build} its worktree; default: the program's "
                                               "assets folder)")
        ->option_text("DIR");
    app.add_option("--frames", line.strFrames, "each run's frames")->option_text("N");
    app.add_option("--seconds", line.strSeconds, "each run's length (default 20)")->option_text("S");
    app.add_option("--metric", line.strMetric, "the figure compared (default: the average rate; median_ms, p99_ms, ...)")
        ->option_text("KEY");
    app.add_option("--threshold", line.strThreshold, "a change smaller than this is nothing to find (default 2)")
        ->option_text("PERCENT");
    app.add_option("--max-blocks", line.strMaxBlocks, "the most blocks of one comparison (default 30)")
        ->option_text("N");
    app.add_option("--runs", line.strRuns, "where the search's folder and the build cache go (default runs)")
        ->option_text("DIR");
    app.add_option("--store", line.strStore,
                   "where every run goes, labelled commit=SHA (default VELKOR_STORE, else RUNS/results.sqlite)")
        ->option_text("FILE|URL");
    // A vector option in CLI11 may take several values after one name; here each --label takes
    // exactly one, and TakeAll gathers the repeats.
    app.add_option("--label", line.vLabels, "a label of the series for every run stored; repeatable")
        ->option_text("NAME=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--seed", line.strSeed, "the seed of the blocks' orders (default: drawn, and recorded)")->option_text("K");
    app.add_option("--json", line.strJson, "write the search, step by step, as JSON")->option_text("FILE");
    app.add_option("--svg", line.strSvg, "write a plot of the commits measured along the range")->option_text("FILE");
    app.add_flag("--first-parent", line.bFirstParent, "follow first parents only (merge-heavy histories)");
    app.add_flag("--retry-failed-builds", line.bRetryFailedBuilds,
                 "build again the commits whose builds failed before (a build is remembered by its commit and its "
                 "--build command)");
    app.add_flag("--dry-run", line.bDryRun, "list the commits and the expected steps; measure nothing");
    app.add_option("--resume", line.strResume, "go on with the search in this folder")->option_text("FOLDER");
    try
    {
        app.parse(argc, argv);
        catchStops();
        // What to search comes from the folder, so optionsOf is not called, and only --store,
        // --json, --svg and --retry-failed-builds are read beside --resume.
        if (!line.strResume.empty())
        {
            checkOutputs({{"--json", line.strJson}, {"--svg", line.strSvg}}, {});
            // The fallback is empty here, so without --store or VELKOR_STORE no store is named; a
            // new search falls back to a file under --runs instead.
            CBisect search = CBisect::resumed(line.strResume, storeOf(line, ""));
            search.setOutputs(line.strJson, line.strSvg);
            if (line.bRetryFailedBuilds)
                search.retryFailedBuilds();
            return search.run();
        }
        std::vector<tagCommit> commits;
        const tagBisectOptions options = optionsOf(line, commits);
        // After optionsOf, so the range is checked as for a real search, and before newRunFolder,
        // so no search folder is made.
        if (line.bDryRun)
        {
            dryRun(commits);
            return 0;
        }
        checkOutputs({{"--json", line.strJson}, {"--svg", line.strSvg}}, {});
        CBisect search(options, commits, newRunFolder(line.strRuns, {"bisect", "a search", "searches", g_strBisectManifest}),
                       storeOf(line, line.strRuns + "/results.sqlite"));
        search.setOutputs(line.strJson, line.strSvg);
        if (line.bRetryFailedBuilds)
            search.retryFailedBuilds();
        std::cout << "search in " << search.folder() << "\n";
        return search.run();
    }
    catch (const CLI::CallForHelp& help)
    {
        // CallForHelp is itself a ParseError, so its handler must come first, or --help would end
        // with status 2.
        return app.exit(help);
    }
    catch (const CLI::ParseError& error)
    {
        std::cerr << "velkor-bisect: " << parseErrorText(app, error, argc, argv) << "\n";
        return 2;
    }
    catch (const CUsageError& error)
    {
        std::cerr << "velkor-bisect: " << error.what() << "\n";
        return 2;
    }
    catch (const std::exception& error)
    {
        std::cerr << "velkor-bisect: " << error.what() << "\n";
        return 1;
    }
}
