// velkor-store: runs kept in a store, SQLite for one machine or PostgreSQL
// for a fleet; their history, with the changes in it and a gate for CI; and
// a comparison of the runs of two labels' values.
#include "command/UnknownOption.h"
#include "command/NearestWord.h"
#include "command/UsageError.h"
#include "report/output/Json.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"
#include "store/command/StoreCommand.h"
#include "store/database/Database.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <optional>

using namespace velkor;

namespace
{
// Shown by --help above the options. CLI11 wraps or prints it as one paragraph, so the adjacent
// literals need the space at the end of each piece to keep words apart.
const char* const kDescription =
    "velkor-store keeps velkor's runs in a store, each with its frames, labels and figures, and shows how a figure "
    "moved over them. A run is its log with its trace: added however often, it is kept once. The store is an SQLite "
    "file, made by the first add, or a PostgreSQL database named by a postgresql:// URL; --store or VELKOR_STORE "
    "names it.";

// Scripts and CI jobs rely on these numbers, so a changed status has to be changed here too. The
// catch clauses of main cover failures that are thrown; the statuses about too few runs or no
// match have no clause there and come back as return values of the run functions.
const char* const kFooter =
    "Exit status: 0; 1 when history's gate fails, or a run could not be read or stored; 2 for a usage error, or a "
    "file that is not a velkor store; 3 when the store or an output file cannot be read or written, or holds no run; 4 "
    "when a gate's series has too few runs to judge; 5 when no stored run matches --where (or a compared label's "
    "value), or no series' newest run is the one --require-newest names: a gate that can never fail.";

// Binds the two options every command shares to its own line structure. CLI11 keeps references and
// writes through them during the parse, so `options` must outlive it. Both strings stay untouched
// when not given, which is how storeLocation can turn to VELKOR_STORE. --wait stays text here;
// waitSeconds makes the number.
void storeOptions(CLI::App* command, tagStoreOptions& options)
{
    command
        ->add_option("--store", options.strStore,
                     "the store: an SQLite file or a postgresql:// URL; VELKOR_STORE when not given")
        ->option_text("FILE|URL");
    command->add_option("--wait", options.strWait, "how long to wait for another writer's lock (default 60)")
        ->option_text("S");
}

// NAME=VALUE options, one value each time they are given, so that a path
// after one is not taken for another.
void entryOption(CLI::App* command, const char* name, std::vector<std::string>& values, const char* help)
{
    // A vector option would by default go on taking words: in "add --label board=a run1.log" the
    // log would become a second label. One value a time leaves run1.log to PATH, and TakeAll
    // gathers repeats, so "--label board=a --label mode=low" gives two values where the default
    // policy would refuse the second.
    command->add_option(name, values, help)
        ->option_text("NAME=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The warm-up left out of each run, as velkor-report names it.
void warmUpOptions(CLI::App* command, std::string& skip, std::string& skipSeconds, const char* otherwise)
{
    // What happens without the option differs between add and compare, so the caller supplies the
    // end of the sentence. The value is kept as text, so "--skip 0" remains distinct from no
    // --skip at all.
    command->add_option("--skip", skip, std::string("leave out the first N frames of each run (warm-up); otherwise ") +
                                            otherwise)
        ->option_text("N");
    command->add_option("--skip-seconds", skipSeconds, "leave out the frames that start in each run's first S seconds")
        ->option_text("S");
}

// This and the functions after it only register a command and bind its options; nothing is run or
// opened. The returned pointer belongs to `app`, and main asks it after the parse whether the
// command was chosen. `line` is bound by reference and must live until then.
CLI::App* addCommand(CLI::App& app, tagAddLine& line)
{
    CLI::App* add = app.add_subcommand("add", "add logs (each with its *.trace.csv), run folders and experiment "
                                              "folders; a run already stored (the same bytes) is not added again");
    // A positional argument takes every word no option claims, so several paths can be given at
    // once. Being required, it fails the parse when there is none, and runAdd is never reached
    // with an empty list from the command line.
    add->add_option("PATH", line.vPaths, "a log, a frame trace, a folder of runs or an experiment's folder")
        ->required();
    storeOptions(add, line.stStore);
    entryOption(add, "--label", line.vLabels,
                "a label of the set-up for every run added (a board, a power mode): runs of other values are other "
                "series; repeatable");
    entryOption(add, "--under-test", line.vUnderTest,
                "a label of what is under test (a commit, a driver's version): its values follow one another "
                "along a series; repeatable");
    add->add_option("--executable", line.strExecutable, "the velkor that made the runs, kept by its SHA-256")
        ->option_text("FILE");
    add->add_flag("--interrupted", line.bInterrupted, "the runs were cut short: kept, and left out of history");
    warmUpOptions(add, line.strSkip, line.strSkipSeconds,
                  "an experiment's own, else the frames that start in a run's first 2 s");
    // The parser accepts any word here: baseline and candidate are named in the help alone, and
    // the text reaches runAdd as typed.
    add->add_option("--arm", line.strArm,
                    "of the experiments, only this arm's runs (baseline or candidate), stored as one setup: "
                    "without their command as a label")
        ->option_text("ARM");
    return add;
}

CLI::App* labelCommand(CLI::App& app, tagLabelLine& line)
{
    CLI::App* label = app.add_subcommand(
        "label", "give stored runs labels, or new values of labels they have (a commit found out later)");
    label->add_option("PATH", line.vPaths, "the stored runs' logs, run folders or experiment folders")->required();
    storeOptions(label, line.stStore);
    entryOption(label, "--label", line.vLabels, "a label of the set-up to give each run; repeatable");
    entryOption(label, "--under-test", line.vUnderTest, "a label of what is under test to give each run; repeatable");
    return label;
}

// Neither --before nor --where is marked as required, because one of them is enough. A line with
// neither therefore passes the parser too, and what becomes of it is decided in runRemove.
CLI::App* removeCommand(CLI::App& app, tagRemoveLine& line)
{
    CLI::App* remove = app.add_subcommand(
        "remove", "remove runs, every row of theirs with them, in one transaction: those started before a date, "
                  "those with a label's value, or both");
    storeOptions(remove, line.stStore);
    remove->add_option("--before", line.strBefore, "runs started before this date (UTC)")
        ->option_text("2026-12-16[T13:09:24Z]");
    entryOption(remove, "--where", line.vWhere, "runs whose label, or else system entry, has this value; repeatable");
    return remove;
}

// The defaults the help names (average_fps, 2 percent, 6 runs) are not set by these calls, and a
// string is written only when its option is given. Changing a default therefore means changing
// this text as well as the place that applies it.
CLI::App* historyCommand(CLI::App& app, tagHistoryLine& line)
{
    CLI::App* history = app.add_subcommand(
        "history", "the stored runs as series (one configuration and set of labels each), over time or a label, "
                   "with the changes found in each");
    storeOptions(history, line.stStore);
    history
        ->add_option("--metric", line.strMetric,
                     "the figure: average_fps (the default), median_ms, p90_ms, p99_ms, PHASE_median_ms, "
                     "gpu_median_ms, or any number of the run JSON by its path (phases.tot.mean)")
        ->option_text("KEY");
    entryOption(history, "--where", line.vWhere, "only runs whose label, or else system entry, has this value");
    history->add_option("--by", line.strBy, "order each series by this label (versions in their natural order), "
                                            "not by time")
        ->option_text("LABEL");
    history
        ->add_option("--order", line.strOrder,
                     "runs in the order they were stored (the default: a board whose clock was reset cannot move "
                     "them), or of their own start times")
        ->option_text("stored|started");
    // The comma splits one word into several names: "host.name,board" arrives as "host.name" and
    // "board". No limit of one value is needed as in entryOption, since history has no positional
    // arguments whose words this option could swallow.
    history
        ->add_option("--series-by", line.vSeriesBy,
                     "labels or system entries whose values alone make a series (host.name,board), instead of the "
                     "configuration and the set-up labels")
        ->option_text("NAME,...")
        ->delimiter(',');
    history->add_option("--min-change", line.strMinChange, "the least change of the median to report, in percent "
                                                           "(default 2)")
        ->option_text("PERCENT");
    history->add_option("--last", line.strLast,
                        "show each series' newest N runs (the changes and the gate still judge every run)")
        ->option_text("N");
    history->add_option("--min-points", line.strMinPoints, "the least runs on each side of a change (default 6)")
        ->option_text("N");
    history
        ->add_option("--fail-on", line.strFailOn,
                     "exit with status 1 when a series' newest runs are slower than its level (slower), or differ "
                     "from it either way (any)")
        ->option_text("slower|any");
    // That this option and --junit go with --fail-on is told in the help but not to CLI11, which
    // has no needs() rule here. Each can be parsed without it, and the combination is for
    // runHistory to judge.
    history
        ->add_option("--require-newest", line.strRequireNewest,
                     "with --fail-on, gate only the series whose newest run has this label (the commit just "
                     "measured); none: exit with status 5, as when nothing matches")
        ->option_text("NAME=VALUE");
    history->add_option("--json", line.strJson, "write the series and changes as JSON")->option_text("FILE");
    history->add_option("--junit", line.strJUnit,
                        "with --fail-on: write the gate's verdict as a JUnit report, a test case per series (failed, "
                        "skipped where not judged or not gated, passed)")
        ->option_text("FILE");
    history->add_option("--html", line.strHtml, "write one self-contained page: a chart per series with its "
                                                "changes, and tables")
        ->option_text("FILE");
    return history;
}

CLI::App* acceptCommand(CLI::App& app, tagAcceptLine& line)
{
    CLI::App* accept = app.add_subcommand(
        "accept", "accept the newest level of each series chosen (an intended change): the gate measures later runs "
                  "against it");
    storeOptions(accept, line.stStore);
    entryOption(accept, "--where", line.vWhere, "only series whose runs' label, or else system entry, has this value");
    accept->add_option("--note", line.strNote, "why, kept with the accept")->option_text("TEXT");
    return accept;
}

// The positional arguments are filled in the order they are added: "compare commit=abc123
// commit=def456" makes abc123 the baseline and def456 the candidate. Swapping the two add_option
// calls would swap the sides of every comparison without any error.
CLI::App* compareCommand(CLI::App& app, tagCompareLine& line)
{
    CLI::App* compare = app.add_subcommand(
        "compare", "compare the complete stored runs with one label's value against those with another "
                   "(commit=abc123 commit=def456), as velkor-report compares two folders of logs");
    compare->add_option("BASELINE", line.strBaseline, "the baseline's runs")->option_text("NAME=VALUE")->required();
    compare->add_option("CANDIDATE", line.strCandidate, "the candidate's runs")->option_text("NAME=VALUE")->required();
    storeOptions(compare, line.stStore);
    entryOption(compare, "--where", line.vWhere, "only runs whose label, or else system entry, has this value");
    compare->add_option("--metric", line.strMetric, "the primary figure (average_fps, the default, or median_ms)")
        ->option_text("KEY");
    compare->add_option("--json", line.strJson, "write the comparison as JSON")->option_text("FILE");
    compare->add_option("--svg", line.strSvg, "write a plot of each run's distribution")->option_text("FILE");
    compare->add_option("--markdown", line.strMarkdown,
                        "write the comparison for a review page: its verdict and figures as a table, the whole text "
                        "beside them")
        ->option_text("FILE");
    warmUpOptions(compare, line.strSkip, line.strSkipSeconds, "each run's own, as it was stored");
    compare->add_flag("--unpaired", line.bUnpaired,
                      "compare runs against runs even where an experiment or a search measured both in its blocks "
                      "(compared block by block otherwise)");
    return compare;
}

// A first word that names no command: with the command it most likely
// misspells, where one is near. CLI11 would take it for a stray argument
// and ask for a command.
std::optional<std::string> unknownSubcommand(const CLI::App& app, int argc, char** argv)
{
    // Only the first word is looked at. No word at all is left to CLI11, which asks for a command,
    // and one that starts with a dash, such as --help or --version, is an option for it to handle.
    if (argc < 2 || argv[1][0] == '-')
        return std::nullopt;
    std::vector<std::string> names;
    // The empty filter asks for every registered command. Without an argument the call would
    // return those already parsed, and as this runs before the parse that list would be empty.
    for (const CLI::App* command : app.get_subcommands({}))
        names.push_back(command->get_name());
    if (std::find(names.begin(), names.end(), argv[1]) != names.end())
        return std::nullopt;
    // If "histroy" is found near "history", the text ends in "did you mean history?"; with nothing
    // near, it lists the commands in the order they were registered.
    const std::optional<std::string> nearest = nearestWord(argv[1], names);
    return "no command " + displayText(argv[1]) +
           (nearest ? ": did you mean " + *nearest + "?" : ": the commands are " + joined(names));
}

// Writes to the error stream, so that standard output carries no message of a failure, and hands
// the status back for main to return. `what` is needed only during the call, so callers may pass
// the c_str() of a temporary string.
int fail(const char* what, int status, bool usage)
{
    std::cerr << "velkor-store: " << what << "\n";
    if (usage)
        std::cerr << "Run with --help for more information.\n";
    return status;
}
}

int main(int argc, char** argv)
{
    CLI::App app(kDescription, "velkor-store");
    app.set_version_flag("--version", std::string("velkor-store ") + g_strToolVersion);
    // Exactly one command has to be given. The chain of tests after the parse rests on this: once
    // the others are ruled out, compare is the one left.
    app.require_subcommand(1);
    app.footer(kFooter);
    // Each command has a structure of its own, and only the chosen one's is filled. They are
    // declared outside the try block and before the registration, because CLI11 holds references
    // into them until the parse is done.
    tagAddLine addLine;
    tagLabelLine labelLine;
    tagRemoveLine removeLine;
    tagHistoryLine historyLine;
    tagAcceptLine acceptLine;
    tagCompareLine compareLine;
    CLI::App* add = addCommand(app, addLine);
    CLI::App* label = labelCommand(app, labelLine);
    CLI::App* remove = removeCommand(app, removeLine);
    CLI::App* history = historyCommand(app, historyLine);
    CLI::App* accept = acceptCommand(app, acceptLine);
    compareCommand(app, compareLine);
    try
    {
        if (const std::optional<std::string> unknown = unknownSubcommand(app, argc, argv))
            return fail(unknown->c_str(), 2, true);
        app.parse(argc, argv);
        // An App converts to true when the parse met its command. A new command needs its test
        // among these, before the final return, or it would run as compare.
        if (*add)
            return runAdd(addLine);
        if (*label)
            return runLabel(labelLine);
        if (*remove)
            return runRemove(removeLine);
        if (*history)
            return runHistory(historyLine);
        if (*accept)
            return runAccept(acceptLine);
        return runCompare(compareLine);
    }
    catch (const CLI::CallForHelp& help)
    {
        // Requests for help and the version are thrown as well, and their types derive from
        // ParseError, so these clauses must stay before that one; otherwise --help would be
        // reported as a usage error. exit() prints the text asked for and returns 0.
        return app.exit(help);
    }
    catch (const CLI::CallForAllHelp& help)
    {
        return app.exit(help);
    }
    catch (const CLI::CallForVersion& version)
    {
        return app.exit(version);
    }
    catch (const CLI::ParseError& error)
    {
        return fail(parseErrorText(app, error, argc, argv).c_str(), kStatusUsage, true);
    }
    catch (const CNotAStoreError& error)
    {
        // The location given is the wrong one, hence the usage status: a log named by --store ends
        // here, since its first bytes are not SQLite's. The pointer to --help is left out, as the
        // options themselves were well formed.
        return fail(error.what(), kStatusUsage, false);
    }
    catch (const CStoreError& error)
    {
        // The store is the right kind but cannot be used now: a lock not released within the wait,
        // a server out of reach, a folder that does not exist.
        return fail(error.what(), kStatusUnusable, false);
    }
    catch (const CUsageError& error)
    {
        // Raised after a successful parse, for values CLI11 took as plain text, or when
        // storeLocation finds no store named. It ends like a parse error, with the same status and
        // hint.
        return fail(error.what(), kStatusUsage, true);
    }
    catch (const std::exception& error)
    {
        // Has to stay last, since CLI11's errors derive from std::exception too and would be
        // caught here first. The std::runtime_error contentHash throws for an unreadable file is
        // of this kind.
        return fail(error.what(), kStatusFailed, false);
    }
}
