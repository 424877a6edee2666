// velkor-report: statistics, a per-frame CSV, a Chrome trace and plots from
// velkor's timing lines and frame traces, for one run, a set of runs, or a
// comparison of two sets.
#include "FrameReport.h"
#include "ReportText.h"
#include "ReportWriters.h"
#include "SetWriters.h"

#include <CLI/CLI.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

namespace
{
const char* const kDescription =
    "velkor-report reads velkor's output (a saved log, or standard input so that `velkor | velkor-report` works "
    "live) and its frame trace (VELKOR_TRACE), and prints frame-time statistics. Only lines of velkor's exact timing "
    "format are frames; the system block names what was measured, velkor's failure lines are shown, every other line "
    "is passed over. A line that starts like a timing line but is malformed, or whose phases do not add up to its "
    "total, is counted and reported with its line number, never used.\n\n"
    "One input is one run. Several inputs, or a folder (its *.log files, each with the *.trace.csv of the same name "
    "when there is one), are a set of runs: one row per run and figures over runs. --baseline and --candidate "
    "compare two sets.";

// Shown as the help text's footer. It restates facts set in code: the 2 seconds are
// kSetWarmUpSeconds and the exit statuses are those that run() and main return, so a change in
// either place needs the same change here.
const char* const kFigures =
    "Figures, over the frames counted, in milliseconds (whole ones from a log, to the microsecond from a trace):\n"
    "  min, mean, max  of each phase; std its standard deviation, cv std / mean\n"
    "  median/p90/p95/p99/p99.9  percentiles by nearest rank: the smallest value that at least 50, 90, 95, 99, 99.9 %\n"
    "                  of the frames do not exceed (p90 needs 10 frames, p95 20, p99 100, p99.9 1000)\n"
    "  share           the phase's part of the summed frame time\n"
    "  time            summed frame totals (tot); average: frames / time, in frames per second\n"
    "  1% low, mean of the slowest 1%   frames per second over the slowest 1% of frames: their number divided by\n"
    "                  their summed time (needs 100 frames); 0.1% the same over the slowest 0.1% (needs 1000)\n"
    "  1% low, p99 frame time   frames per second at the 99th percentile frame time; 0.1% at p99.9\n"
    "  stutter         frames longer than twice the median frame time\n"
    "Precision: values below 65536 (ms in a log, us in a trace) are counted exactly; larger ones within 0.1%, so\n"
    "memory stays bounded whatever the input. Lines over 4096 bytes are malformed.\n"
    "Sets and comparisons leave out each run's first 2 seconds unless --skip or --skip-seconds says otherwise.\n"
    "A comparison gives, for each figure, the candidate's mean over runs against the baseline's: their ratio with a\n"
    "95% bootstrap interval over runs, and a two-sided Mann-Whitney U test over runs (exact without ties up to 20\n"
    "runs a side); ~ means no significant difference (p >= 0.05) or too few runs to tell (4 a side at least).\n"
    "FILE may be - for standard output; the summary then goes to standard error.\n"
    "Exit status: 0, 1 when the input has no frame or reading or writing failed, 2 for a usage error.\n"
    "Ctrl-C while reading does not stop velkor-report: velkor stops, and the summary follows at the end of input.\n"
    "A second Ctrl-C ends velkor-report at once.";

// Applied by run() to sets and comparisons only when neither skip option was given; a single run
// counts from its first frame by default.
const double kSetWarmUpSeconds = 2.0;

// The options as typed. An empty string or list means the option was not given, which run() relies
// on to tell a default from an explicit zero.
struct tagCommandLine
{
    // Files, folders or "-". run() puts "-" here when nothing was given and no comparison was
    // asked for.
    std::vector<std::string> vInputs;
    std::string strTrace;
    // Kept as text so that "--skip 0" differs from no --skip: the former turns off the default
    // warm-up of a set, and parseSkip can name the bad text in its error.
    std::string strSkip;
    std::string strSkipSeconds;
    // Output paths; "-" sends that output to standard output and moves the summary to standard
    // error.
    std::string strCsv, strJson, strSvg, strTraceJson;
    // Either both are filled or neither; run() refuses one without the other.
    std::vector<std::string> vBaseline, vCandidate;
};

// One run's files; "-" is standard input.
struct tagRunInput
{
    // The label of the run in a set: the file name without its suffix for a folder's run,
    // otherwise the path as given.
    std::string strName;
    // Empty when a folder holds a trace without a log of the same name.
    std::string strLog;
    // Filled by folderRuns or, for a single run, from --trace; empty when there is no separate
    // trace.
    std::string strTrace;
};

// An output path together with the option that named it, so that checkOutputs can say which option
// is at fault.
struct tagOutput
{
    const char* strOption;
    std::string strPath;
};

// A mistake in the command line. main turns it into exit status 2 and a hint at --help, where
// other exceptions give 1.
class CUsageError : public std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The first interrupt belongs to velkor: the report waits for the end of its
// output and then summarises. The handler runs once and then the default
// action returns, so a second interrupt ends the report.
void ignoreFirstInterrupt()
{
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    // SA_RESTART lets a read of standard input that the signal interrupts carry on instead of
    // failing with EINTR, which would end the report early. SA_RESETHAND puts the default action
    // back once the handler is entered.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

// Accepts decimal digits only: signs, spaces, an empty text and values above 64 bits all raise a
// usage error.
U64 parseSkip(const std::string& text)
{
    U64 value = 0;
    bool valid = !text.empty();
    for (char c : text)
    {
        const U64 digit = U64(c - '0');
        // The digit tests come before the range test, so a wrapped digit from another character is
        // not used. The range test asks whether value * 10 + digit still fits: with value
        // 1844674407370955161, digit 5 passes and gives the largest U64, while digit 6 lowers the
        // limit to 1844674407370955160 and is refused. Once false, valid stays false.
        valid = valid && c >= '0' && c <= '9' && value <= (~U64(0) - digit) / 10;
        if (valid)
            value = value * 10 + digit;
    }
    if (!valid)
        throw CUsageError("--skip " + displayText(text) + ": N must be a whole number from 0 to 18446744073709551615");
    return value;
}

// Stricter than strtod alone, which would also take leading spaces, "inf" and "nan", or stop
// quietly at trailing text.
double parseSeconds(const std::string& text)
{
    char* end = nullptr;
    // strtod reports an out-of-range value through errno but does not clear it on success, so an
    // older error would otherwise look like a bad number.
    errno = 0;
    const double value = text.empty() ? -1 : strtod(text.c_str(), &end);
    // The empty test must stay first, because end is still null for an empty text. A nonzero *end
    // catches leftovers such as the "s" in "2s". The test for '-' is needed besides value < 0
    // because "-0" compares equal to zero.
    if (text.empty() || *end || errno || !std::isfinite(value) || value < 0 || text[0] == '-' || isspace(text[0]))
        throw CUsageError("--skip-seconds " + displayText(text) + ": S must be a number of seconds, 0 or more");
    return value;
}

bool isDirectory(const std::string& path)
{
    struct stat status;
    // "-" is excluded first since it stands for standard input, even if a folder of that name
    // exists. A path that cannot be examined counts as no folder, so opening it later reports the
    // reason.
    return path != "-" && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test guards the subtraction, which would wrap for a text shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A folder's runs: every *.log, with the *.trace.csv of the same name, and
// every trace without a log; in name order.
std::vector<tagRunInput> folderRuns(const std::string& folder)
{
    // Keyed by file name without suffix, which pairs a log with its trace whichever readdir
    // returns first: "a.log" and "a.trace.csv" both fill runs["a"]. The map also gives an order
    // independent of the directory's, by bytes, so "run10" comes before "run2".
    std::map<std::string, tagRunInput> runs;
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        throw std::runtime_error("cannot open " + displayText(folder) + ": " + strerror(errno));
    while (const dirent* entry = readdir(directory))
    {
        const std::string name = entry->d_name;
        const std::string path = folder + "/" + name;
        struct stat status;
        // Subfolders are not descended into, and pipes or devices are passed over; a link to a
        // regular file counts, as stat follows it.
        if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // The lengths cut off below are those of the suffixes: 10 for ".trace.csv" and 4 for
        // ".log". Files with other endings make no run.
        if (endsWith(name, ".trace.csv"))
            runs[name.substr(0, name.size() - 10)].strTrace = path;
        else if (endsWith(name, ".log"))
            runs[name.substr(0, name.size() - 4)].strLog = path;
    }
    closedir(directory);
    std::vector<tagRunInput> list;
    for (auto& [stem, run] : runs)
    {
        run.strName = stem;
        list.push_back(run);
    }
    return list;
}

// Expands the inputs in the order given, replacing a folder by its runs. A folder without logs or
// traces adds nothing, so the result can be empty.
std::vector<tagRunInput> runsOf(const std::vector<std::string>& inputs)
{
    std::vector<tagRunInput> runs;
    for (const std::string& input : inputs)
    {
        if (isDirectory(input))
        {
            const std::vector<tagRunInput> folder = folderRuns(input);
            runs.insert(runs.end(), folder.begin(), folder.end());
        }
        else
            runs.push_back({input == "-" ? "standard input" : input, input, ""});
    }
    return runs;
}

// The set's title in the summaries: its inputs as typed, joined by spaces.
std::string setName(const std::vector<std::string>& inputs)
{
    std::string name;
    for (size_t i = 0; i < inputs.size(); ++i)
        name += (i ? " " : "") + inputs[i];
    return name;
}

// The identity of a file: the same file under two names is still one file.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string& path)
{
    struct stat status;
    // For "-" the open descriptor is examined, so a file redirected into standard input is
    // recognised under its real identity: "--csv run.log < run.log" is refused.
    const int result = path == "-" ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status);
    // No identity for a path that does not exist, which is the usual state of an output before its
    // first writing; callers must treat that as "no match".
    if (result != 0)
        return std::nullopt;
    return std::pair(status.st_dev, status.st_ino);
}

// Before anything is opened for writing: no output may be an input (it would
// be truncated before it is read) or another output.
void checkOutputs(const std::vector<tagOutput>& outputs, const std::vector<tagRunInput>& runs)
{
    std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>> inputs;
    // An input that cannot be examined is left out here; readInto reports it when it tries to open
    // it.
    for (const tagRunInput& run : runs)
        for (const std::string& path : {run.strLog, run.strTrace})
            if (!path.empty())
                if (const auto id = identity(path))
                    inputs.push_back({path == "-" ? "standard input" : path, *id});
    int toStandardOutput = 0;
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const tagOutput& output = outputs[i];
        if (output.strPath.empty())
            continue;
        // Handled before identity() is asked, because there "-" means standard input. Two outputs
        // on standard output would be mixed together, so only one is allowed.
        if (output.strPath == "-")
        {
            if (++toStandardOutput > 1)
                throw CUsageError("only one output can go to standard output");
            continue;
        }
        const auto id = identity(output.strPath);
        for (const auto& [name, input] : inputs)
            if (id && *id == input)
                throw CUsageError(std::string(output.strOption) + " " + displayText(output.strPath) + " is the input " +
                                  displayText(name) + "; refusing to overwrite it");
        // Comparing with the earlier outputs alone covers each pair once.
        for (size_t j = 0; j < i; ++j)
        {
            const auto other = identity(outputs[j].strPath);
            // Equal paths are compared as text too, because two outputs that do not exist yet have
            // no identity to compare.
            if (outputs[j].strPath == output.strPath || (id && other && *id == *other))
                throw CUsageError(std::string(output.strOption) + " and " + outputs[j].strOption + " name the same file " +
                                  displayText(output.strPath));
        }
    }
}

// A file written in full or reported: the first failure's reason is kept.
class COutputFile
{
public:
    // An empty path means the output was not asked for: file() is then null, write() does nothing
    // and close() succeeds, so callers need no separate case.
    COutputFile(const std::string& path) : m_strPath(path)
    {
        if (path.empty())
            return;
        // Opening truncates an existing file, which is why checkOutputs must have run before. The
        // "e" keeps the descriptor from being inherited by a program started with exec.
        m_pFile = path == "-" ? stdout : fopen(path.c_str(), "we");
        // Kept rather than thrown; the message is printed by close(), and failed() lets a caller
        // stop before doing any work.
        if (!m_pFile)
            m_strError = strerror(errno);
    }
    // Covers early returns and exceptions. After an explicit close() it finds no file and an error
    // already reported, so nothing is done or printed twice.
    ~COutputFile() { close(); }
    FILE* file() const { return m_pFile; }
    bool failed() const { return !m_strError.empty(); }
    void write(const std::string& text)
    {
        if (m_pFile && fwrite(text.data(), 1, text.size(), m_pFile) != text.size() && m_strError.empty())
            m_strError = strerror(errno);
    }
    // True when every byte reached the file.
    bool close()
    {
        if (m_pFile)
        {
            // Buffered bytes may fail only at the flush, such as on a full disk. ferror also
            // catches failures of code that wrote through file() directly and did not go through
            // write().
            const bool failed = ferror(m_pFile) || fflush(m_pFile) != 0;
            // errno may be zero by the time an earlier failure is noticed here; EIO then stands
            // in, so that the message still gives a reason.
            if (failed && m_strError.empty())
                m_strError = strerror(errno ? errno : EIO);
            // Standard output is flushed but left open, since it belongs to the process and not to
            // this object.
            if (m_pFile != stdout && fclose(m_pFile) != 0 && m_strError.empty())
                m_strError = strerror(errno);
            m_pFile = nullptr;
        }
        if (!m_strError.empty() && !m_bReported)
        {
            std::cerr << "velkor-report: cannot write " << (m_strPath == "-" ? "standard output" : displayText(m_strPath))
                      << ": " << m_strError << "\n";
            m_bReported = true;
        }
        return m_strError.empty();
    }

private:
    std::string m_strPath;
    FILE* m_pFile = nullptr;
    std::string m_strError;
    bool m_bReported = false;
};

bool readInto(CFrameReport& report, const std::string& path)
{
    FILE* file = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (!file)
    {
        std::cerr << "velkor-report: cannot open " << displayText(path) << ": " << strerror(errno) << "\n";
        return false;
    }
    const bool read = report.read(file);
    // Saved before fclose, which may change errno and so hide the reason for the failed read.
    const int error = errno;
    if (file != stdin)
        fclose(file);
    if (!read)
        std::cerr << "velkor-report: cannot read " << displayText(path) << ": " << strerror(error) << "\n";
    return read;
}

// A run's trace goes first: its frames are the ones counted.
bool readRun(CFrameReport& report, const tagRunInput& run)
{
    // A trace that fails to read stops the run there and its log is not read. A missing part
    // counts as read.
    return (run.strTrace.empty() || readInto(report, run.strTrace)) && (run.strLog.empty() || readInto(report, run.strLog));
}

// The run's name in messages and reports, for example "a.log with trace a.trace.csv", or just the
// one that is present.
std::string sourceName(const tagRunInput& run)
{
    const std::string log = run.strLog.empty() ? "" : (run.strLog == "-" ? "standard input" : run.strLog);
    if (run.strTrace.empty())
        return log;
    return log.empty() ? run.strTrace : log + " with trace " + run.strTrace;
}

std::string warmUpText(const tagReportOptions& options)
{
    std::string text;
    if (options.nSkipFrames)
        text = "the first " + std::to_string(options.nSkipFrames) + " frames";
    if (options.fSkipSeconds > 0)
    {
        // A stream prints 2 as "2" and 0.5 as "0.5", where std::to_string would give "2.000000".
        // With 100 frames and 2 seconds the text becomes "the first 100 frames and the frames that
        // start in the first 2 s of each run left out".
        std::ostringstream seconds;
        seconds << options.fSkipSeconds;
        text += (text.empty() ? "" : " and ") + std::string("the frames that start in the first ") + seconds.str() + " s";
    }
    return text.empty() ? "nothing left out" : text + " of each run left out";
}

// Carries out one command line. run() settles the options and checks them, then hands over to
// single(), sets() or compare(), all of which return the exit status and write their results
// through writeOutputs().
class CReportCommand
{
public:
    explicit CReportCommand(const tagCommandLine& line) : m_stLine(line) {}
    int run();

private:
    int single(const tagRunInput& input);
    tagRunSet readSet(const std::string& name, const std::vector<tagRunInput>& runs, bool& ok);
    int sets(const std::vector<tagRunInput>& runs);
    int compare(const std::vector<tagRunInput>& baseline, const std::vector<tagRunInput>& candidate);
    bool writeOutputs(const std::string& summary, const std::string& json,
                      const std::function<void(std::ostream&)>& svg);

    // A copy, because run() fills in the default input.
    tagCommandLine m_stLine;
    tagReportOptions m_stOptions;
    // Set by run() before any output is written, and read by writeOutputs().
    bool m_bSummaryToError = false;
};

// All usage errors are raised before a file is opened for writing or the interrupt handler is set,
// so a mistyped command changes nothing on disk.
int CReportCommand::run()
{
    m_stOptions.nSkipFrames = m_stLine.strSkip.empty() ? 0 : parseSkip(m_stLine.strSkip);
    m_stOptions.fSkipSeconds = m_stLine.strSkipSeconds.empty() ? 0 : parseSeconds(m_stLine.strSkipSeconds);
    const bool comparing = !m_stLine.vBaseline.empty() || !m_stLine.vCandidate.empty();
    if (comparing && (m_stLine.vBaseline.empty() || m_stLine.vCandidate.empty()))
        throw CUsageError("a comparison needs both --baseline and --candidate");
    if (comparing && !m_stLine.vInputs.empty())
        throw CUsageError("give the runs of a comparison with --baseline and --candidate only");
    // Must come before oneRun is worked out, which counts the inputs and looks at the first.
    if (m_stLine.vInputs.empty() && !comparing)
        m_stLine.vInputs = {"-"};
    const std::vector<tagRunInput> runs = comparing ? std::vector<tagRunInput>() : runsOf(m_stLine.vInputs);
    // A folder is a set even when it holds a single run, so it gets the set's summary and default
    // warm-up.
    const bool oneRun = !comparing && m_stLine.vInputs.size() == 1 && !isDirectory(m_stLine.vInputs[0]);
    if (!oneRun && !m_stLine.strTrace.empty())
        throw CUsageError("--trace belongs to a single run's log; a folder pairs each log with its *.trace.csv");
    if (!oneRun && (!m_stLine.strCsv.empty() || !m_stLine.strTraceJson.empty()))
        throw CUsageError("--csv and --trace-json write one run's frames; give a single run");
    // Tests the texts and not the parsed values, so an explicit "--skip 0" or "--skip-seconds 0"
    // keeps the start of the runs in.
    if (!oneRun && m_stLine.strSkip.empty() && m_stLine.strSkipSeconds.empty())
        m_stOptions.fSkipSeconds = kSetWarmUpSeconds;
    for (const std::string& input : m_stLine.vInputs)
        if (input == "-" && !oneRun)
            throw CUsageError("standard input can only be a single run");

    const std::vector<tagRunInput> baseline = comparing ? runsOf(m_stLine.vBaseline) : std::vector<tagRunInput>();
    const std::vector<tagRunInput> candidate = comparing ? runsOf(m_stLine.vCandidate) : std::vector<tagRunInput>();
    // The inputs of whichever mode applies, gathered for checkOutputs; for a single run it also
    // holds the entry that receives --trace.
    std::vector<tagRunInput> all = runs;
    all.insert(all.end(), baseline.begin(), baseline.end());
    all.insert(all.end(), candidate.begin(), candidate.end());
    if (oneRun)
    {
        all[0].strTrace = m_stLine.strTrace;
        // An empty trace path has no identity, so without --trace there is nothing to match.
        const auto log = identity(all[0].strLog), trace = identity(all[0].strTrace);
        if (!all[0].strTrace.empty() && log && trace && *log == *trace)
            throw CUsageError("--trace " + displayText(all[0].strTrace) + " is the log itself");
    }
    checkOutputs({{"--csv", m_stLine.strCsv}, {"--json", m_stLine.strJson}, {"--svg", m_stLine.strSvg},
                  {"--trace-json", m_stLine.strTraceJson}},
                 all);
    m_bSummaryToError = m_stLine.strCsv == "-" || m_stLine.strJson == "-" || m_stLine.strSvg == "-" ||
                        m_stLine.strTraceJson == "-";
    // Set only now, just before reading starts: until here a first Ctrl-C ends the program as
    // usual.
    ignoreFirstInterrupt();
    if (comparing)
        return compare(baseline, candidate);
    if (oneRun)
        return single(all[0]);
    return sets(runs);
}

int CReportCommand::single(const tagRunInput& input)
{
    // Opened before reading, so that a path that cannot be written is reported at once and not at
    // the end of a long live run.
    COutputFile csvFile(m_stLine.strCsv), chromeFile(m_stLine.strTraceJson);
    if (csvFile.failed() || chromeFile.failed())
    {
        // Closing prints the reason for whichever failed; both are closed so that two failures
        // give two messages.
        csvFile.close();
        chromeFile.close();
        return 1;
    }
    // Gets a null file for an output that was not asked for. It uses files owned by csvFile and
    // chromeFile, so finish() has to come before they are closed.
    CFrameWriters writers(csvFile.file(), chromeFile.file());
    CFrameReport report(m_stOptions, &writers);
    if (!readRun(report, input))
        return 1;
    report.startWriters();
    const std::string source = sourceName(input);
    const nlohmann::ordered_json summary = summaryJson(report, source);
    writers.finish(dumpJson(nlohmann::ordered_json("velkor: " + displayText(source)), -1),
                   dumpJson({{"source", summary["source"]},
                             {"tool_version", g_strToolVersion},
                             {"system", summary["system"]}},
                            -1));
    // The single & evaluates both sides; && would leave the second file unclosed at this point
    // when the first fails, and its failure out of the result.
    bool written = csvFile.close() & chromeFile.close();

    std::ostringstream text;
    writeSummary(text, report, source);
    written &= writeOutputs(text.str(), dumpJson(summary, 2) + "\n",
                            [&](std::ostream& out) { writeSvg(out, report, source); });
    // Tested after the outputs are written: a run without frames still gets its summary and files,
    // but the exit status is 1.
    if (!report.m_stStatistics.frames())
    {
        std::cerr << "velkor-report: no frames in " << displayText(source) << "\n";
        return 1;
    }
    return written ? 0 : 1;
}

// Reads the runs one after another and keeps only their figures; the report itself is gone before
// the next run starts. ok is only ever lowered, so compare() can pass the same flag for both sets.
tagRunSet CReportCommand::readSet(const std::string& name, const std::vector<tagRunInput>& runs, bool& ok)
{
    tagRunSet set;
    set.strName = name;
    set.strWarmUp = warmUpText(m_stOptions);
    for (const tagRunInput& input : runs)
    {
        CFrameReport report(m_stOptions);
        // readRun stands first so that an earlier failure does not skip the remaining runs. A run
        // that failed is still listed, with the figures its report holds.
        ok = readRun(report, input) && ok;
        set.vRuns.push_back(figuresOf(report, input.strName));
    }
    return set;
}

// False for a set with no runs, so an empty folder ends with the same message as runs without
// frames.
bool hasFrames(const tagRunSet& set)
{
    return std::any_of(set.vRuns.begin(), set.vRuns.end(), [](const tagRunFigures& run) { return run.nFrames > 0; });
}

int CReportCommand::sets(const std::vector<tagRunInput>& runs)
{
    bool ok = true;
    const tagRunSet set = readSet(setName(m_stLine.vInputs), runs, ok);
    std::ostringstream text;
    writeSetSummary(text, set);
    const bool written = writeOutputs(text.str(), dumpJson(setJson(set), 2) + "\n", [&](std::ostream& out) {
        writeDistributionsSvg(out, {&set}, "velkor frame times, run by run: " + set.strName);
    });
    if (!hasFrames(set))
    {
        std::cerr << "velkor-report: no frames in any run of " << displayText(set.strName) << "\n";
        return 1;
    }
    // A run that could not be read makes the status 1 even though the other runs were summarised.
    return ok && written ? 0 : 1;
}

int CReportCommand::compare(const std::vector<tagRunInput>& baselineRuns, const std::vector<tagRunInput>& candidateRuns)
{
    bool ok = true;
    const tagRunSet baseline = readSet(setName(m_stLine.vBaseline), baselineRuns, ok);
    const tagRunSet candidate = readSet(setName(m_stLine.vCandidate), candidateRuns, ok);
    std::ostringstream text;
    // Computed once and given to both the text and the JSON, so the two agree.
    const std::vector<tagComparedMetric> rows = compareSets(baseline, candidate);
    writeComparison(text, baseline, candidate, rows);
    const bool written =
        writeOutputs(text.str(), dumpJson(comparisonJson(baseline, candidate, rows), 2) + "\n", [&](std::ostream& out) {
            writeDistributionsSvg(out, {&baseline, &candidate}, "velkor frame times: baseline against candidate");
        });
    // Both sets need frames; one run with frames is enough for its set.
    if (!hasFrames(baseline) || !hasFrames(candidate))
    {
        std::cerr << "velkor-report: a set without frames cannot be compared\n";
        return 1;
    }
    return ok && written ? 0 : 1;
}

// Writes the summary, then the JSON, then the plot. A failure is remembered in the result but does
// not keep the later outputs from being written.
bool CReportCommand::writeOutputs(const std::string& summary, const std::string& json,
                                  const std::function<void(std::ostream&)>& svg)
{
    // The empty path makes this object do nothing when the summary goes to standard error, which
    // leaves standard output to the one output that asked for it.
    COutputFile summaryFile(m_bSummaryToError ? "" : "-");
    if (m_bSummaryToError)
        std::cerr << summary;
    else
        summaryFile.write(summary);
    bool written = summaryFile.close();
    if (!m_stLine.strJson.empty())
    {
        COutputFile file(m_stLine.strJson);
        file.write(json);
        written &= file.close();
    }
    if (!m_stLine.strSvg.empty())
    {
        // Drawn in memory before the file is opened, so an exception while drawing leaves an
        // existing plot untouched. Without --svg the function is not called at all.
        std::ostringstream plot;
        svg(plot);
        COutputFile file(m_stLine.strSvg);
        file.write(plot.str());
        written &= file.close();
    }
    return written;
}
}

int main(int argc, char** argv)
{
    CLI::App app(kDescription, "velkor-report");
    tagCommandLine line;
    app.add_option("INPUT", line.vInputs,
                   "a log, a frame trace, or a folder of runs; - or nothing reads standard input");
    app.add_option("--trace", line.strTrace, "the frame trace (VELKOR_TRACE) of the same run as the log")
        ->option_text("FILE");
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
    app.add_option("--trace-json", line.strTraceJson,
                   "write the frames as a Chrome trace-event file (Perfetto, chrome://tracing)")
        ->option_text("FILE");
    app.add_option("--baseline", line.vBaseline, "compare: the baseline's runs (folders or logs)")
        ->option_text("INPUT...");
    app.add_option("--candidate", line.vCandidate, "compare: the candidate's runs (folders or logs)")
        ->option_text("INPUT...");
    app.set_version_flag("--version", std::string("velkor-report ") + g_strToolVersion);
    app.footer(kFigures);
    try
    {
        app.parse(argc, argv);
        return CReportCommand(line).run();
    }
    catch (const CLI::CallForHelp& help)
    {
        return app.exit(help);
    }
    catch (const CLI::CallForVersion& version)
    {
        return app.exit(version);
    }
    catch (const CLI::ParseError& error)
    {
        std::cerr << "velkor-report: " << error.what() << "\nRun with --help for more information.\n";
        return 2;
    }
    catch (const CUsageError& error)
    {
        std::cerr << "velkor-report: " << error.what() << "\nRun with --help for more information.\n";
        return 2;
    }
    catch (const std::exception& error)
    {
        std::cerr << "velkor-report: " << error.what() << "\n";
        return 1;
    }
}
