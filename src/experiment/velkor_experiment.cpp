// velkor-experiment: an A/B experiment of two velkor commands in randomized,
// interleaved blocks, the machine's state sampled beside every run, then
// velkor-report's paired analysis of the folder it leaves.
#include "experiment/Experiment.h"

#include <CLI/CLI.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <random>

namespace
{
void stop(int)
{
    g_bExperimentStop = 1;
}

// Ctrl-C ends the current run and starts no other; the blocks that finished
// are analysed.
void catchInterrupt()
{
    struct sigaction action = {};
    action.sa_handler = stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string besideSelf(const std::string& name)
{
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

std::string newFolder(const std::string& runs)
{
    char stamp[32];
    const time_t now = time(nullptr);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&now));
    std::string folder = runs + "/experiment-" + stamp;
    for (int i = 2; std::filesystem::exists(folder); ++i)
        folder = runs + "/experiment-" + stamp + "-" + std::to_string(i);
    std::filesystem::create_directories(folder);
    return std::filesystem::canonical(folder).string();
}

int analyse(const std::string& folder, const std::string& metric)
{
    const std::string report = besideSelf("velkor-report");
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
    {
        if (metric.empty())
            execl(report.c_str(), report.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        else
            execl(report.c_str(), report.c_str(), folder.c_str(), "--metric", metric.c_str(),
                  static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        ;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
}

int main(int argc, char** argv)
{
    CLI::App app{"An A/B experiment of two velkor commands in randomized, interleaved blocks."};
    tagExperimentOptions options;
    std::string baseline, candidate, runs = "runs", metric;
    std::optional<unsigned long long> seed;
    app.add_option("--blocks", options.nBlocks,
                   "blocks of one run of each arm (default 8: with 5 blocks or fewer the signed-rank test "
                   "can never reach p < 0.05)")
        ->check(CLI::Range(1u, 1000u));
    auto* seconds = app.add_option("--seconds", options.fSeconds, "each run's length (default 20)")
                        ->check(CLI::PositiveNumber);
    auto* frames = app.add_option("--frames", options.nFrames, "each run's frames, instead of a length")
                       ->check(CLI::Range(1ull, ~0ull))
                       ->excludes(seconds);
    std::optional<unsigned long long> warmUpFrames;
    app.add_option("--warmup-frames", warmUpFrames,
                   "with --frames: the first frames of each run that the analysis leaves out (default a tenth, "
                   "at least 1)")
        ->needs(frames);
    app.add_flag("--trace", options.bTrace, "keep each run's frame trace beside its log");
    app.add_option("--seed", seed, "the seed of the blocks' orders (default: drawn, and recorded)");
    app.add_option("--precision", options.fPrecision,
                   "after the blocks, add blocks until the rate's interval is within this many percent")
        ->check(CLI::PositiveNumber);
    app.add_option("--max-blocks", options.nMaxBlocks, "the most blocks --precision adds up to (default 40)");
    app.add_flag("--keep-going", options.bKeepGoing, "go on after a run that failed");
    app.add_option("--runs", runs, "where the experiment's folder goes (default runs)");
    app.add_option("--metric", metric, "the primary figure of the analysis (default: the average rate)");
    app.add_option("--baseline", baseline, "the baseline's command: [VAR=VALUE ...] [PROGRAM [ARG ...]]")->required();
    app.add_option("--candidate", candidate, "the candidate's command, as the baseline's")->required();
    CLI11_PARSE(app, argc, argv);
    if (options.nFrames)
    {
        options.nWarmUpFrames = warmUpFrames ? *warmUpFrames : std::min(std::max(options.nFrames / 10, 1ull), options.nFrames - 1);
        if (options.nWarmUpFrames >= options.nFrames)
        {
            fprintf(stderr, "velkor-experiment: --warmup-frames %llu: leaves none of the %llu frames\n",
                    options.nWarmUpFrames, options.nFrames);
            return 2;
        }
    }

    const std::string velkor = besideSelf("velkor");
    const std::string* texts[kArmCount] = {&baseline, &candidate};
    for (int arm = 0; arm < kArmCount; ++arm)
    {
        std::string error;
        std::optional<tagArmCommand> command = parseArmCommand(*texts[arm], velkor, error);
        if (!command)
        {
            fprintf(stderr, "velkor-experiment: --%s '%s': %s\n", g_strArmNames[arm], texts[arm]->c_str(),
                    error.c_str());
            return 2;
        }
        options.stArms[size_t(arm)] = *command;
    }
    options.nSeed = seed ? *seed : std::random_device()();
    options.nMaxBlocks = std::max(options.nMaxBlocks, options.nBlocks);
    options.strFolder = newFolder(runs);
    catchInterrupt();
    const int status = CExperiment(options).run();
    const int analysed = analyse(options.strFolder, metric);
    return status ? status : analysed;
}
