// velkor-experiment: an A/B experiment of two velkor commands in randomized,
// interleaved blocks, the machine's state sampled beside every run, then
// velkor-report's paired analysis of the folder it leaves.
#include "experiment/Experiment.h"
#include "experiment/KnownVariables.h"
#include "experiment/Preflight.h"
#include "command/UnknownOption.h"
#include "command/OptionValues.h"
#include "command/UsageError.h"
#include "experiment/ProcessArmRunner.h"
#include "experiment/RunnerProgram.h"
#include "process/ChildProcess.h"
#include "report/results/ComparedRow.h"
#include "report/results/SetResult.h"

#include <CLI/CLI.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace velkor;

namespace
{
// The most blocks an experiment runs.
const unsigned long long kMostBlocks = 100000;

double seconds(const char* option, const std::string& text)
{
    return parsePositive(option, text, 7 * 86400.0, "give a number of seconds above 0 and at most a week (604800)");
}

// A count of blocks, up to the most an experiment's manifest holds.
unsigned blocks(const char* option, const std::string& text)
{
    const unsigned long long value = parseWholeNumber(option, text, 1);
    if (value > kMostBlocks)
        throw CUsageError(std::string(option) + " " + text + ": give a whole number from 1 to " +
                          std::to_string(kMostBlocks));
    // The value is at most kMostBlocks (100000) here, so the narrowing loses nothing.
    return unsigned(value);
}

// Runs velkor-report on the folder as a child sharing this program's output, waits for it and
// passes on its exit status. A report that was ended by a signal, or that could not be started,
// counts as 1.
int analyse(const std::string& folder, const std::string& metric)
{
    // The report writes to the same descriptor directly, so text still held in this process's
    // buffer would come out after the report's.
    fflush(stdout);
    tagSpawnOptions options;
    options.vArgv = {besideSelf("velkor-report"), folder};
    if (!metric.empty())
        options.vArgv.insert(options.vArgv.end(), {"--metric", metric});
    options.nOutput = STDOUT_FILENO;
    options.nError = STDERR_FILENO;
    options.strLauncher = launcher();
    try
    {
        CChildProcess report(options);
        const int status = *report.wait(-1);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    catch (const CSpawnError& error)
    {
        fprintf(stderr, "velkor-experiment: the analysis could not start: %s\n", error.what());
        return 1;
    }
}

// The options as typed. Numbers stay text so that optionsOf can parse them and name the option in
// its error; an empty string means the option was not given, and the defaults written here go
// through the same checks as typed values.
struct tagCommandLine
{
    std::string strBlocks = "8", strSeconds, strFrames, strWarmUpFrames, strLimit, strGrace, strSeed, strPrecision,
                strMaxBlocks = "40", strRuns = "runs", strMetric, strBaseline, strCandidate;
    bool bTrace = false, bKeepGoing = false, bForce = false;
};

// Whether the blocks can never give a verdict: no more will be added.
bool tooFewForAVerdict(const tagExperimentOptions& options)
{
    // With n pairs the smallest two-sided p the signed-rank test can give is 2/2^n: 0.0625 for 5
    // blocks, 0.03125 for 6. With --precision more blocks may follow, so a small first count is no
    // obstacle.
    return !options.fPrecision && leastSignedRankPValue(options.nBlocks) >= kSignificanceLevel;
}

// Blocks too few for any verdict: said before the first run, not after the
// last.
std::string tooFewBlocks(unsigned blocks)
{
    char text[200];
    snprintf(text, sizeof text,
             "--blocks %u: with 5 blocks or fewer the signed-rank test can never reach p < %g: the analysis will say "
             "~ whatever the difference",
             blocks, kSignificanceLevel);
    return text;
}

// What in an arm's command looks like a mistake rather than a choice: a
// misspelt variable runs the arm unchanged.
void checkArm(const char* arm, const tagArmCommand& command)
{
    // Looks only at the names of the variables, not at their values, and throws at the first that
    // resembles a known one. optionsOf skips the whole check under --force.
    for (const auto& [name, value] : command.vEnvironment)
        if (const std::optional<std::string> meant = misspeltVariable(name))
            throw CUsageError(std::string("--") + arm + " '" + command.strText + "': " + name +
                              " is no variable velkor, Mesa, EGL or GL reads; did you mean " + *meant +
                              "? (--force runs it as written)");
}

// Every check of the command line, before anything is run or made.
tagExperimentOptions optionsOf(const tagCommandLine& line)
{
    // Turns the typed text into options, throwing CUsageError at the first thing wrong. The order
    // matters in places: the frame count must be known before the warm-up and the limit are
    // judged, and the precision before the block count is.
    tagExperimentOptions options;
    options.nBlocks = blocks("--blocks", line.strBlocks);
    // The ceiling never lies below the planned count: --blocks 50 with the default ceiling of 40
    // gives 50.
    options.nMaxBlocks = std::max(blocks("--max-blocks", line.strMaxBlocks), options.nBlocks);
    tagRunLimits& limits = options.stLimits;
    // With neither option the limits keep the defaults of tagRunLimits.
    if (!line.strSeconds.empty() && !line.strFrames.empty())
        throw CUsageError("--seconds and --frames: give one, a length or a count of frames");
    if (!line.strSeconds.empty())
    {
        limits.fSeconds = seconds("--seconds", line.strSeconds);
        const double warmUp = defaultWarmUp().fSeconds;
        // A run exactly as long as the warm-up is refused too, since nothing would be left to
        // analyse.
        if (limits.fSeconds <= warmUp)
        {
            char text[160];
            snprintf(text, sizeof text,
                     ": the first %g s of each run are its warm-up, which the analysis leaves out; give more than %g "
                     "s, or --frames",
                     warmUp, warmUp);
            throw CUsageError("--seconds " + line.strSeconds + text);
        }
    }
    if (!line.strFrames.empty())
        limits.nFrames = parseWholeNumber("--frames", line.strFrames, 1);
    // A given --frames is at least 1, so a count of zero here means that the runs are not bounded
    // by frames.
    if (!line.strWarmUpFrames.empty() && !limits.nFrames)
        throw CUsageError("--warmup-frames leaves out frames of runs of --frames; give --frames too");
    if (!line.strLimit.empty() && !limits.nFrames)
        throw CUsageError("--limit bounds runs of --frames, which end by themselves; a run of --seconds ends at its time");
    if (limits.nFrames)
    {
        // The default is a tenth of the frames, at least 1, but always short of the whole run:
        // 1000 frames give 100, 5 give 1, and a single frame gives 0.
        options.nWarmUpFrames = line.strWarmUpFrames.empty() ? std::min(std::max(limits.nFrames / 10, 1ull), limits.nFrames - 1)
                                                             : parseWholeNumber("--warmup-frames", line.strWarmUpFrames, 0);
        // Only a typed value can fail this, because the default stops at one frame less than the
        // run. A warm-up equal to the run's frames is refused as well.
        if (options.nWarmUpFrames >= limits.nFrames)
            throw CUsageError("--warmup-frames " + line.strWarmUpFrames + ": leaves none of the " +
                         std::to_string(limits.nFrames) + " frames");
        if (!line.strLimit.empty())
            limits.fLimitSeconds = seconds("--limit", line.strLimit);
    }
    if (!line.strGrace.empty())
        limits.fGraceSeconds = seconds("--grace", line.strGrace);
    if (!line.strPrecision.empty())
    {
        options.fPrecision =
            parsePositive("--precision", line.strPrecision, 100, "give a percentage above 0 and at most 100");
    }
    // Called for its check alone, so that an unknown metric is refused before the runs and not
    // after them; main hands the text itself to the report.
    if (!line.strMetric.empty())
        metricOption(line.strMetric, experimentMetrics());
    // Without --seed a seed is drawn here and kept in the options like a typed one.
    options.nSeed = line.strSeed.empty() ? std::random_device()() : parseWholeNumber("--seed", line.strSeed, 0);
    options.bTrace = line.bTrace;
    options.bKeepGoing = line.bKeepGoing;
    const std::string velkor = besideSelf("velkor");
    // In the order of EArm, because the same index picks the text, the arm's name in messages and
    // its place in stArms.
    const std::string* texts[kArmCount] = {&line.strBaseline, &line.strCandidate};
    for (int arm = 0; arm < kArmCount; ++arm)
    {
        std::string error;
        std::optional<tagArmCommand> command = parseArmCommand(*texts[arm], velkor, error);
        if (!command)
            throw CUsageError(std::string("--") + g_strArmNames[arm] + " '" + *texts[arm] + "': " + error);
        if (!line.bForce)
            checkArm(g_strArmNames[arm], *command);
        options.stArms[size_t(arm)] = *command;
    }
    // Comes after the block count and the precision are set, since tooFewForAVerdict reads both.
    if (!line.bForce && tooFewForAVerdict(options))
        throw CUsageError(tooFewBlocks(options.nBlocks) + "; give --blocks 6 or more, or --precision (--force runs them)");
    return options;
}
}

// Checks the command line, makes the folder, runs the experiment and then the analysis. A refused
// command line exits with 2; otherwise the experiment's status is returned, or the report's when
// the experiment's is 0.
int main(int argc, char** argv)
{
    // The runner and analyse start their processes through this same program, which then arrives
    // here in its guarding role. This must come before the parser, which has no such option and
    // would refuse it.
    if (argc > 1 && strcmp(argv[1], "--launch") == 0)
        return guardDyingWithParent(argc, argv);

    CLI::App app{"An A/B experiment of two velkor commands in randomized, interleaved blocks."};
    tagCommandLine line;
    app.add_option("--blocks", line.strBlocks,
                   "blocks of one run of each arm (default 8: with 5 blocks or fewer the signed-rank test can never "
                   "reach p < 0.05)")->option_text("N");
    app.add_option("--seconds", line.strSeconds, "each run's length (default 20)")->option_text("S");
    app.add_option("--frames", line.strFrames, "each run's frames, instead of a length")->option_text("N");
    app.add_option("--warmup-frames", line.strWarmUpFrames,
                   "with --frames: the first frames of each run that the analysis leaves out (default a tenth, at "
                   "least 1)")->option_text("N");
    app.add_option("--limit", line.strLimit,
                   "with --frames: the longest a run may take, in seconds, before it is stopped (default 600)")->option_text("S");
    app.add_option("--grace", line.strGrace,
                   "how long a run may take to end once stopped before it and all it started are killed (default "
                   "30 s)")->option_text("S");
    app.add_flag("--trace", line.bTrace, "keep each run's frame trace beside its log");
    app.add_option("--seed", line.strSeed, "the seed of the blocks' orders (default: drawn, and recorded)")->option_text("K");
    app.add_option("--precision", line.strPrecision,
                   "after the blocks, add blocks until the rate's interval is within this many percent")->option_text("PERCENT");
    app.add_option("--max-blocks", line.strMaxBlocks, "the most blocks --precision adds up to (default 40)")->option_text("N");
    app.add_flag("--keep-going", line.bKeepGoing, "go on after a run that failed");
    app.add_flag("--force", line.bForce,
                 "run even where the blocks are too few for any verdict or an arm's variable looks misspelt");
    // A repeated --runs takes the last one given, where the parser would otherwise refuse the
    // repeat.
    app.add_option("--runs", line.strRuns, "where the experiment's folder goes (default runs)")->take_last()->option_text("DIR");
    app.add_option("--metric", line.strMetric, "the primary figure of the analysis (default: the average rate)")->option_text("KEY");
    app.add_option("--baseline", line.strBaseline, "the baseline's command: [VAR=VALUE ...] [PROGRAM [ARG ...]]")
        ->option_text("COMMAND")->required();
    app.add_option("--candidate", line.strCandidate, "the candidate's command, as the baseline's")->option_text("COMMAND")->required();
    tagExperimentOptions options;
    try
    {
        app.parse(argc, argv);
        options = optionsOf(line);
        // Made only once every check has passed, so a refused command line leaves no folder
        // behind.
        options.strFolder =
            newRunFolder(line.strRuns, {"experiment", "an experiment", "experiments", g_strManifestFile});
    }
    catch (const CLI::CallForHelp& help)
    {
        // CallForHelp derives from ParseError, so it has to be caught first; in the other order a
        // request for help would be reported as an error.
        return app.exit(help);
    }
    catch (const CLI::ParseError& error)
    {
        fprintf(stderr, "velkor-experiment: %s\n", parseErrorText(app, error, argc, argv).c_str());
        return 2;
    }
    catch (const CUsageError& error)
    {
        fprintf(stderr, "velkor-experiment: %s\n", error.what());
        return 2;
    }
    // True only under --force, as optionsOf has refused the same case without it. Here it is a
    // warning and the runs go ahead.
    if (tooFewForAVerdict(options))
        fprintf(stderr, "velkor-experiment: %s\n", tooFewBlocks(options.nBlocks).c_str());
    // Installed before the preflight and the runs. Until this point a signal has its usual effect,
    // which ends the program at once.
    catchStops();
    options.stPreflight = preflight();
    for (const nlohmann::json& warning : options.stPreflight[manifest::kWarnings])
        printf("preflight: %s\n", warning.get<std::string>().c_str());
    CProcessArmRunner runner(launcher());
    const int status = CExperiment(options, runner).run();
    // The analysis follows whatever the status of the experiment, so blocks finished before a
    // failure or a stop are still reported.
    const int analysed = analyse(options.strFolder, line.strMetric);
    // A failed experiment is not hidden by a report that succeeded: status 1 with a report of 0
    // returns 1, and status 0 with a report of 2 returns 2.
    return status ? status : analysed;
}
