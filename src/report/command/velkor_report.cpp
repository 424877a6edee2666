// velkor-report: statistics, a per-frame CSV, a Chrome trace and plots from
// velkor's timing lines and frame traces, for one run, a set of runs, or a
// comparison of two sets.
#include "command/UnknownOption.h"
#include "command/UsageError.h"
#include "report/command/ReportCommand.h"
#include "report/output/Json.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <string>

using namespace velkor;

namespace
{
// Opens the --help text. What it says of folders, sets and comparisons describes the choices made
// in CReportCommand::run, so a change there belongs here too.
const char* const kDescription =
    "velkor-report reads velkor's output (a saved log, or standard input so that `velkor | velkor-report` works "
    "live) and its frame trace (VELKOR_TRACE), and prints frame-time statistics; given an experiment's folder "
    "(velkor-experiment), its paired analysis. Only lines of velkor's exact timing "
    "format are frames; the system block names what was measured, velkor's failure lines are shown, every other line "
    "is passed over. A line that starts like a timing line but is malformed, or whose phases do not add up to its "
    "total, is counted and reported with its line number, never used.\n\n"
    "One input is one run. Several inputs, or a folder (its *.log files, each with the *.trace.csv of the same name "
    "when there is one), are a set of runs: one row per run and figures over runs. --baseline and --candidate "
    "compare two sets.";

// Closes the --help text and repeats numbers that are set in code: 65536 is
// CValueHistogram::kExactLimit, and 0.1% follows from its buckets of 1/1024. The minimum frame
// counts are those at which a tail holds one frame: 1% of 100 is 1, and 1% of 250 rounded down is
// 2. The sizes for the exact test follow from its smallest two-sided p: 3 against 3 has 20
// arrangements, so 2/20 = 0.1, while 4 against 4 has 70, so 2/70 = 0.029.
const char* const kFigures =
    "Figures, over the frames counted, in milliseconds (whole ones from a log, to the microsecond from a trace):\n"
    "  min, mean, max  of each phase; std its standard deviation over the frames counted (population), cv std / mean\n"
    "  median/p90/p95/p99/p99.9  percentiles by nearest rank: the smallest value that at least 50, 90, 95, 99, 99.9 %\n"
    "                  of the frames do not exceed (median needs 1 frame, p90 10, p95 20, p99 100, p99.9 1000)\n"
    "  share           the phase's part of the summed frame time\n"
    "  time            summed frame totals (tot); average: frames / time, in frames per second\n"
    "  1% low, mean of the slowest 1%   frames per second over the slowest 1% of frames, their count rounded down:\n"
    "                  their number divided by their summed time (needs 100 frames); 0.1% the same over the slowest\n"
    "                  0.1% (needs 1000)\n"
    "  1% low, p99 frame time   frames per second at the 99th percentile frame time; 0.1% at p99.9\n"
    "  stutter         frames longer than twice the median frame time\n"
    "Precision: figures are exact to the unit (ms in a log, us in a trace) while a column holds at most a million\n"
    "distinct values; beyond that, values of 65536 units or more are counted in buckets, within 0.1%, and the\n"
    "summary and the JSON say so. Lines over 4096 bytes are malformed.\n"
    "Warm-up: each run's first 2 seconds are left out unless --skip or --skip-seconds says otherwise.\n"
    "A log read with its trace must be of the same run: each frame's phases must agree within a millisecond.\n"
    "A comparison gives, for each figure, the candidate's mean over runs against the baseline's: their ratio with a\n"
    "95% bootstrap interval over runs, and a two-sided Mann-Whitney U test over runs (exact without ties up to 20\n"
    "runs a side); ~ means no significant difference (p >= 0.05, or an interval that holds 1) or too few runs to\n"
    "tell (below the sizes at which the exact test can reach p < 0.05: 3 against 3 cannot, 4 against 4 can).\n"
    "One primary figure (--metric, the average rate by default) is the headline; the other figures' p-values are\n"
    "adjusted for being tested together (Holm).\n"
    "Over runs, cv is the sample standard deviation over the mean.\n"
    "FILE may be - for standard output; the summary then goes to standard error.\n"
    "Exit status: 0, 1 when the input has no frame or reading or writing failed, 2 for a usage error.\n"
    "Ctrl-C while reading does not stop velkor-report: velkor stops, and the summary follows at the end of input.\n"
    "A second Ctrl-C ends velkor-report at once.";


// A word of the commands that left for velkor-store, where no input of that
// name exists to be read instead.
bool movedToStore(const std::string& word)
{
    std::error_code error;
    // A file or folder called "store" in the current directory is still read as an input. The
    // overload with an error code does not throw; if the lookup fails it returns false, and the
    // word counts as the old command.
    return (word == "store" || word == "history") && !std::filesystem::exists(word, error);
}
}

// Binds the options to a tagCommandLine, parses and runs the command, and turns every outcome into
// the exit status that the help text promises: 2 for a command line that cannot be used, 1 for
// other failures.
int main(int argc, char** argv)
{
    CLI::App app(kDescription, "velkor-report");
    // The options hold references to these fields and parse() writes through them, so `line` must
    // stay in place until parsing is over.
    tagCommandLine line;
    // A positional argument bound to a vector: every word that belongs to no option is collected
    // here, and none at all is allowed, since run() then decides about standard input.
    app.add_option("INPUT", line.vInputs,
                   "a log, a frame trace, a folder of runs, or an experiment's folder (its analysis); - or nothing reads "
                   "standard input")
        ->option_text("PATH ...");
    app.add_option("--trace", line.strTrace, "the frame trace (VELKOR_TRACE) of the same run as the log")
        ->option_text("FILE");
    // Bound as text, like the other numbers, so that run() can tell an option left out (empty)
    // from a 0 and word the refusal itself.
    app.add_option("--skip", line.strSkip, "leave out the first N frames of each run (warm-up)")->option_text("N");
    app.add_option("--skip-seconds", line.strSkipSeconds,
                   "leave out the frames that start in each run's first S seconds")
        ->option_text("S");
    app.add_option("--csv", line.strCsv,
                   "write one row per frame: frame number, ms from the run's first frame to the frame's end "
                   "(unchanged by skipping), clr, bind, cpu, render, swap, tot (and gpu from a trace), in ms")
        ->option_text("FILE");
    app.add_option("--json", line.strJson, "write the figures as JSON; figures that need more frames are null")
        ->option_text("FILE");
    app.add_option("--svg", line.strSvg,
                   "write a plot: frame time over the run with the phases stacked and the distribution; for sets, "
                   "each run's distribution")
        ->option_text("FILE");
    app.add_option("--markdown", line.strMarkdown,
                   "write the summary for a review page (a merge request): a comparison's or an experiment's "
                   "figures as a table under its verdict, the whole text beside them")
        ->option_text("FILE");
    app.add_option("--trace-json", line.strTraceJson,
                   "write the frames as a Chrome trace-event file (Perfetto, chrome://tracing)")
        ->option_text("FILE");
    app.add_option("--from", line.strFrom, "--trace-json: only the frames that start S seconds or more into the run")
        ->option_text("S");
    app.add_option("--to", line.strTo, "--trace-json: only the frames that start before S seconds into the run")
        ->option_text("S");
    // Bound to a vector, so it takes all the words up to the next option: in "--baseline a b
    // --candidate c", both a and b are baseline runs. An INPUT written after them would be taken
    // as one more.
    app.add_option("--baseline", line.vBaseline, "compare: the baseline's runs (folders or logs)")
        ->option_text("INPUT...");
    app.add_option("--candidate", line.vCandidate, "compare: the candidate's runs (folders or logs)")
        ->option_text("INPUT...");
    app.add_option("--metric", line.strMetric,
                   "compare: the primary figure, whose verdict is the headline (a JSON key such as average_fps, "
                   "the default, or median_ms)")
        ->option_text("KEY");
    app.add_flag("--verbose", line.bVerbose,
                 "a run's summary with every line: each low on its own, the legends, the lines passed over");
    // Makes parse() throw CallForVersion, which is answered below.
    app.set_version_flag("--version", std::string("velkor-report ") + g_strToolVersion);

    app.footer(kFigures);
    try
    {
        // Tested before parsing, which would accept "store" as an INPUT and end in a message about
        // a missing file. Only the first word is looked at.
        if (argc > 1 && movedToStore(argv[1]))
        {
            std::cerr << "velkor-report: store and history are velkor-store's now: velkor-store add ..., "
                         "velkor-store history ...\n";
            return 2;
        }
        app.parse(argc, argv);
        // Called inside the try block because the command reports unusable options and inputs by
        // throwing.
        return runReportCommand(line);
    }
    catch (const CLI::CallForHelp& help)
    {
        // Help and version requests reach us as exceptions derived from ParseError, so their
        // handlers must stand before that one, or asking for help would end as a usage error.
        // exit() prints the text and returns 0.
        return app.exit(help);
    }
    catch (const CLI::CallForVersion& version)
    {
        return app.exit(version);
    }
    catch (const CLI::ParseError& error)
    {
        // CLI11 would return its own codes for the different parse errors; returning 2 here keeps
        // one status for every usage error.
        std::cerr << "velkor-report: " << parseErrorText(app, error, argc, argv) << "\nRun with --help for more information.\n";
        return 2;
    }
    catch (const CUsageError& error)
    {
        // Combinations and values that parsed but make no sense together end here, with the same
        // status and hint as a parse error.
        std::cerr << "velkor-report: " << error.what() << "\nRun with --help for more information.\n";
        return 2;
    }
    catch (const std::exception& error)
    {
        // What remains is trouble with the input or the system, not with the way the command was
        // typed, so there is no pointer to --help and the status is 1.
        std::cerr << "velkor-report: " << error.what() << "\n";
        return 1;
    }
}
