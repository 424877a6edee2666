/*
 * Checks the command line, opens the outputs and then takes one of four paths: a single run, a set
 * of runs, a comparison of two sets, or an experiment read through its manifest. Each path fills a
 * CRunAnalysis per run, derives a result from it and hands the summary, the JSON and a plot
 * callback to writeOutputs. run() must come first, since it sets the warm-up, the primary figure,
 * the trace window and the output files that the paths share as members. Bad options throw
 * CUsageError; failed reading or writing, or a result without frames, gives status 1.
 */
#include "report/command/ReportCommand.h"

#include "command/UsageError.h"
#include "command/OptionValues.h"
#include "command/OutputFiles.h"
#include "command/ProgressLine.h"
#include "report/results/RunRead.h"
#include "format/TraceFormat.h"
#include "report/output/ExperimentJson.h"
#include "report/output/ExperimentPlot.h"
#include "report/output/ExperimentText.h"
#include "report/output/FrameWriters.h"
#include "report/output/Json.h"
#include "report/output/Markdown.h"
#include "report/output/RunJson.h"
#include "report/output/RunPlot.h"
#include "report/output/RunText.h"
#include "report/output/SetJson.h"
#include "report/output/SetPlot.h"
#include "report/output/SetText.h"
#include "report/output/SystemText.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"
#include "report/reading/ExperimentManifest.h"
#include "report/reading/RunFiles.h"
#include "report/results/ComparisonResult.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

namespace velkor
{

namespace
{
// A Chrome trace beyond this is more than browser trace viewers load well.
const long long kLargeChromeTrace = 256ll << 20;

// Reading velkor's output live, the first interrupt belongs to velkor: the
// report waits for the end of its output and then summarises. The handler runs once and then the default
// action returns, so a second interrupt ends the report.
void ignoreFirstInterrupt()
{
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    // An empty handler is used rather than SIG_IGN because SA_RESETHAND takes effect only when a
    // handler runs. SA_RESTART lets a read that the signal interrupts carry on instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

// Reads a run into `analysis`; false, with the reason on standard error, when
// it could not be read.
bool readRun(CRunAnalysis& analysis, const tagRunFiles& run)
{
    std::optional<std::string> failure;
    {
        // The progress object lives only in this block, so it is destroyed before the reason is
        // printed to the same terminal.
        const auto progress = readProgress("velkor-report: reading " + displayText(sourceName(run)),
                                           {run.strLog, run.strTrace});
        failure = readFailure(analysis, run);
    }
    if (failure)
        std::cerr << "velkor-report: " << *failure << "\n";
    return !failure;
}

// Why a run's every frame lies in its warm-up: the span its frames cover, or
// frames that whole milliseconds cannot place in time at all.
std::string spanText(const tagRunResult& run)
{
    // nDuration counts units of nUnitUs microseconds: 1500 units of 1000 us and 1500000 units of 1
    // us both make 1500 ms.
    const double spanMs = double(run.nDuration) * double(run.nUnitUs) / 1000.0;
    // Fewer milliseconds than frames means that the frames average under one millisecond. With
    // 5000 frames that add up to 1200 ms, a warm-up in seconds says little, so the advice is a
    // trace or a frame count instead of --skip-seconds 0.
    if (run.nUnitUs >= 1000 && spanMs < double(run.nSkipped))
        return "its " + plural(run.nSkipped, "frame") + " add up to " + fixed(spanMs, 0) +
               " ms in whole milliseconds, each shorter than one, which the log cannot place in time; " +
               g_strTraceAdvice + ", or --skip N leaves out a number of frames";
    return "its " + plural(run.nSkipped, "frame") + " span " + fixed(spanMs / 1000.0, 3) +
           " s; --skip-seconds 0 keeps every frame";
}

// Joins the inputs as given with single blanks: "a" and "b" make "a b".
std::string setName(const std::vector<std::string>& inputs)
{
    std::string name;
    for (size_t i = 0; i < inputs.size(); ++i)
        name += (i ? " " : "") + inputs[i];
    return name;
}

// Carries out one command line. An object serves a single run() call, which also changes its copy
// of the line when no input is named.
class CReportCommand
{
public:
    explicit CReportCommand(const tagCommandLine& line) : m_stLine(line) {}
    int run();

private:
    int single(const tagRunFiles& input);
    // Fills `set` even if some runs fail to read; the result is then false, and the caller still
    // reports on the set but exits with 1.
    bool readSet(const std::string& name, const std::vector<tagRunFiles>& runs, tagSetResult& set);
    int sets(const std::vector<tagRunFiles>& runs);
    int compare(const std::vector<tagRunFiles>& baseline, const std::vector<tagRunFiles>& candidate);
    int analyseExperiment(const std::string& folder);
    // The summary, the JSON, the plot and the Markdown (of `rows` compared,
    // under the primary figure's verdict, where there are any).
    bool writeOutputs(const std::string& summary, const std::string& json,
                      const std::function<void(std::ostream&)>& svg, const std::vector<tagComparedRow>& rows = {});
    void closeOutputs();

    tagCommandLine m_stLine;
    tagWarmUp m_stWarmUp;
    // True when some output goes to standard output, which must then hold nothing but that output.
    bool m_bSummaryToError = false;
    tagMetricId m_stPrimary = {EMetric::AverageRate};
    double m_fFromMs = 0;
    // -1 stands for no upper limit; a given --to is above 0 by the time it is stored.
    double m_fToMs = -1;
    // Null until run() opens them. closeOutputs and writeOutputs use them without a test, so
    // neither may be called earlier.
    std::unique_ptr<COutputFile> m_pJson, m_pSvg, m_pMarkdown;
};

int CReportCommand::run()
{
    // Without --skip or --skip-seconds the default warm-up holds; an experiment's manifest may
    // still replace it in analyseExperiment.
    m_stWarmUp = warmUpOption(m_stLine.strSkip, m_stLine.strSkipSeconds).value_or(defaultWarmUp());
    // Either option is enough to make this a comparison, so that giving one side alone is refused
    // below and not taken for a set.
    const bool comparing = !m_stLine.vBaseline.empty() || !m_stLine.vCandidate.empty();
    if (comparing && (m_stLine.vBaseline.empty() || m_stLine.vCandidate.empty()))
        throw CUsageError("a comparison needs both --baseline and --candidate");
    if (comparing && !m_stLine.vInputs.empty())
        throw CUsageError("give the runs of a comparison with --baseline and --candidate only");
    // Nothing named, on a terminal: a person waiting for an answer, not a
    // pipe from velkor. "-" still reads what is typed.
    if (m_stLine.vInputs.empty() && !comparing && isatty(STDIN_FILENO))
        throw CUsageError("no input: name a log, a trace or a folder of runs, or pipe velkor into it (velkor | "
                          "velkor-report)");
    // Must come before oneRun is worked out: piped input then counts as one named input and may
    // have --trace, --csv and --trace-json.
    if (m_stLine.vInputs.empty() && !comparing)
        m_stLine.vInputs = {"-"};
    // Asks about the input, not the number of logs: a folder that holds one log is still a set.
    const bool oneRun = !comparing && m_stLine.vInputs.size() == 1 && !isDirectory(m_stLine.vInputs[0]);
    if (!oneRun && !m_stLine.strTrace.empty())
        throw CUsageError("--trace belongs to a single run's log; a folder pairs each log with its *.trace.csv");
    if (!oneRun && (!m_stLine.strCsv.empty() || !m_stLine.strTraceJson.empty()))
        throw CUsageError("--csv and --trace-json write one run's frames; give a single run");
    if ((!m_stLine.strFrom.empty() || !m_stLine.strTo.empty()) && m_stLine.strTraceJson.empty())
        throw CUsageError("--from and --to choose the frames of --trace-json; give --trace-json too");
    for (const std::string& input : m_stLine.vInputs)
        if (input == "-" && !oneRun)
            throw CUsageError("standard input can only be a single run");
    // An experiment's folder counts as one only when it is the sole input; beside others it is
    // treated as a plain folder of runs.
    const bool experiment = !comparing && m_stLine.vInputs.size() == 1 && isDirectory(m_stLine.vInputs[0]) &&
                            isExperimentFolder(m_stLine.vInputs[0]);
    if (!m_stLine.strMetric.empty() && !comparing && !experiment)
        throw CUsageError("--metric chooses the headline of a comparison; give --baseline and --candidate, or an "
                          "experiment's folder");
    // The choice of keys depends on the analysis to come, which is why `experiment` has to be
    // known by now.
    m_stPrimary = m_stLine.strMetric.empty() ? tagMetricId{EMetric::AverageRate}
                                              : metricOption(m_stLine.strMetric,
                                                              experiment ? experimentMetrics() : setMetrics());
    const double from = m_stLine.strFrom.empty() ? 0 : parseSeconds("--from", m_stLine.strFrom);
    // parseSeconds refuses negative numbers, so -1 cannot be typed and can mark a missing --to.
    const double to = m_stLine.strTo.empty() ? -1 : parseSeconds("--to", m_stLine.strTo);
    // Equal ends are refused too: --from 2 --to 2 would choose no frame, and so would --to 0.
    if (to >= 0 && to <= from)
        throw CUsageError("--to must come after --from");

    const std::vector<tagRunFiles> runs = comparing ? std::vector<tagRunFiles>() : runsOf(m_stLine.vInputs);
    const std::vector<tagRunFiles> baseline = comparing ? runsOf(m_stLine.vBaseline) : std::vector<tagRunFiles>();
    const std::vector<tagRunFiles> candidate = comparing ? runsOf(m_stLine.vCandidate) : std::vector<tagRunFiles>();
    // Every run of the command, from whichever options, so that checkOutputs can hold the output
    // paths against all the inputs.
    std::vector<tagRunFiles> all = runs;
    all.insert(all.end(), baseline.begin(), baseline.end());
    all.insert(all.end(), candidate.begin(), candidate.end());
    if (oneRun)
    {
        // The trace is set in `all` and not in `runs`, so single() must be given all[0]. It is set
        // before checkOutputs, which thereby sees the trace as an input as well.
        all[0].strTrace = m_stLine.strTrace;
        if (!all[0].strTrace.empty() && sameFile(all[0].strLog, all[0].strTrace))
            throw CUsageError("--trace " + displayText(all[0].strTrace) + " is the log itself");
    }
    checkOutputs({{"--csv", m_stLine.strCsv},
                  {"--json", m_stLine.strJson},
                  {"--svg", m_stLine.strSvg},
                  {"--markdown", m_stLine.strMarkdown},
                  {"--trace-json", m_stLine.strTraceJson}},
                 all);
    m_bSummaryToError = m_stLine.strCsv == "-" || m_stLine.strJson == "-" || m_stLine.strSvg == "-" ||
                        m_stLine.strMarkdown == "-" || m_stLine.strTraceJson == "-";
    // Outputs are opened before any input is read: a path that cannot be
    // written is said at once, not after the work.
    m_pJson = std::make_unique<COutputFile>(m_stLine.strJson);
    m_pSvg = std::make_unique<COutputFile>(m_stLine.strSvg);
    m_pMarkdown = std::make_unique<COutputFile>(m_stLine.strMarkdown);
    if (m_pJson->failed() || m_pSvg->failed() || m_pMarkdown->failed())
    {
        // One path failed, but the others may have opened; all three are closed before giving up.
        closeOutputs();
        return 1;
    }
    // Only velkor's own interrupt is waited out, where its output is read
    // live: a report of files ends at the first.
    if (std::any_of(all.begin(), all.end(), [](const tagRunFiles& run) { return run.strLog == "-"; }))
        ignoreFirstInterrupt();
    // The options are in seconds and the window in milliseconds: --from 1.5 becomes 1500. The -1
    // is kept as it is and not scaled.
    m_fFromMs = from * 1000;
    m_fToMs = to < 0 ? -1 : to * 1000;
    // A comparison leaves `runs` empty, so it has to be taken out before the other paths are
    // considered. An experiment comes before sets() because its folder would pass as a set too.
    if (comparing)
        return compare(baseline, candidate);
    if (experiment)
        return analyseExperiment(m_stLine.vInputs[0]);
    if (oneRun)
        return single(all[0]);
    return sets(runs);
}

// Streams frames to the CSV and the Chrome trace while the analysis reads them, then writes the
// summary outputs. Only this path has per-frame files, so it opens them itself, still before any
// input is read.
int CReportCommand::single(const tagRunFiles& input)
{
    COutputFile csvFile(m_stLine.strCsv), chromeFile(m_stLine.strTraceJson);
    if (csvFile.failed() || chromeFile.failed())
    {
        csvFile.close();
        chromeFile.close();
        return 1;
    }
    CFrameWriters writers(csvFile.file(), chromeFile.file());
    writers.setChromeWindow(m_fFromMs, m_fToMs);
    // The writers need the unit and whether there is a trace, which are known only once reading
    // has begun, so start() waits for the first frame.
    bool started = false;
    // The visitor must exist before the analysis that is constructed with it, yet asks that
    // analysis for its contents. This pointer closes the circle and has to be set before readRun,
    // since the first frame follows it.
    const CRunAnalysis* reading = nullptr;
    CRunReader::FrameVisitor toWriters;
    // Without per-frame outputs, frames go nowhere: nothing to call per frame.
    if (csvFile.file() || chromeFile.file())
        toWriters = [&](const tagFrame& frame) {
            if (!started)
                writers.start(reading->contents().unitUs(), reading->contents().bTrace);
            started = true;
            writers.frame(frame);
        };
    CRunAnalysis analysis(m_stWarmUp, toWriters);
    reading = &analysis;
    // The outcome is kept until the writers are finished and the files closed, so a read that
    // fails midway still ends both outputs properly before returning 1.
    const bool read = readRun(analysis, input);
    // A run without frames still gets the outputs' headers.
    if (!started)
        writers.start(analysis.contents().unitUs(), analysis.contents().bTrace);
    const tagRunResult run = analysis.result(sourceName(input));
    const nlohmann::ordered_json summary = runJson(run);
    // The names go in as JSON text made by dumpJson, so quotes and other special characters in a
    // path arrive escaped.
    writers.finish(dumpJson(nlohmann::ordered_json("velkor: " + displayText(run.strSource)), -1),
                   dumpJson({{"source", summary["source"]},
                             {"tool_version", g_strToolVersion},
                             {"system", summary["system"]}},
                            -1));
    // A plain & and not &&: both files must be closed even if the first one fails.
    bool written = csvFile.close() & chromeFile.close();
    if (chromeFile.size() > kLargeChromeTrace)
        std::cerr << "velkor-report: the Chrome trace " << displayText(m_stLine.strTraceJson) << " holds "
                  << writers.chromeFrames() << " frames in " << chromeFile.size() / (1 << 20)
                  << " MB, more than browser trace viewers load well; --from S and --to S write the frames of a "
                     "part of the run\n";
    if (!read)
        return 1;
    // Another file given by mistake (a README, a binary) is said to be one,
    // not summarised as a run without frames.
    if (const tagRunContents& contents = analysis.contents(); !contents.recognised() && contents.nIgnored + contents.cut())
    {
        // Input without any passed-over or cut lines does not come here; if it has no frames, it
        // gets the "no frames" message further down.
        std::cerr << "velkor-report: no velkor timing line or system block in " << displayText(run.strSource)
                  << ": it is not a velkor log (" << plural(contents.nIgnored + contents.cut(), "other line") << ")\n";
        csvFile.close();
        chromeFile.close();
        return 1;
    }

    std::ostringstream text;
    writeRunSummary(text, run, m_stLine.bVerbose);
    // Written before the frame count is looked at, so a run without frames still leaves its
    // summary and JSON and then exits with 1. The plot callback may capture locals by reference
    // because writeOutputs calls it, if at all, before returning.
    written &= writeOutputs(text.str(), dumpJson(summary, 2) + "\n",
                            [&](std::ostream& out) { writeRunSvg(out, run, analysis.statistics(), analysis.timeline()); });
    if (!run.nFrames)
    {
        std::cerr << "velkor-report: no frames in " << displayText(run.strSource);
        // nSkipped tells a run that lies wholly in its warm-up, where another --skip would help,
        // from one that had no frames at all.
        if (run.nSkipped)
            std::cerr << " after the warm-up (" << warmUpText(m_stWarmUp, false) << "): " << spanText(run);
        std::cerr << "\n";
        return 1;
    }
    return written ? 0 : 1;
}

bool CReportCommand::readSet(const std::string& name, const std::vector<tagRunFiles>& runs, tagSetResult& set)
{
    bool ok = true;
    std::vector<tagRunFigures> figures;
    for (const tagRunFiles& input : runs)
    {
        // One analysis per turn of the loop: only the figures taken from it outlive the run, not
        // the analysis itself.
        CRunAnalysis analysis(m_stWarmUp);
        // readRun stands before `ok` so that one failure does not keep the later runs from being
        // read and their failures from being reported.
        ok = readRun(analysis, input) && ok;
        // A run that failed to read is added as well, so the set has one entry per input run, in
        // input order.
        figures.push_back(figuresOf(analysis, input.strName, !m_stLine.strSvg.empty()));
    }
    set = setResultOf(name, m_stWarmUp, std::move(figures));
    return ok;
}

int CReportCommand::sets(const std::vector<tagRunFiles>& runs)
{
    tagSetResult set;
    const bool ok = readSet(setName(m_stLine.vInputs), runs, set);
    std::ostringstream text;
    writeSetSummary(text, set);
    const bool written = writeOutputs(text.str(), dumpJson(setJson(set), 2) + "\n", [&](std::ostream& out) {
        writeDistributionsSvg(out, {&set}, "velkor frame times, run by run: " + set.strName);
    });
    // Checked after the outputs are written, which therefore exist for a set without frames too.
    if (!set.hasFrames())
    {
        std::cerr << "velkor-report: no frames in any run of " << displayText(set.strName) << "\n";
        return 1;
    }
    return ok && written ? 0 : 1;
}

int CReportCommand::compare(const std::vector<tagRunFiles>& baselineRuns, const std::vector<tagRunFiles>& candidateRuns)
{
    tagSetResult baseline, candidate;
    bool ok = readSet(setName(m_stLine.vBaseline), baselineRuns, baseline);
    // The candidate is read even after a failure in the baseline, so one call reports the
    // unreadable runs of both sides.
    ok = readSet(setName(m_stLine.vCandidate), candidateRuns, candidate) && ok;
    // A set without frames has nothing to compare: say so, and nothing else.
    for (const auto& [label, set] : {std::pair{"baseline", &baseline}, std::pair{"candidate", &candidate}})
        if (!set->hasFrames())
        {
            std::cerr << "velkor-report: a set without frames cannot be compared: the " << label << " "
                      << displayText(set->strName) << " has no frames in any of its "
                      << plural(set->vRuns.size(), "run") << "\n";
            closeOutputs();
            return 1;
        }
    // Both sets are moved from here; later code must take them from `comparison`.
    const tagComparisonResult comparison = comparisonOf(std::move(baseline), std::move(candidate), m_stPrimary);
    std::ostringstream text;
    writeComparison(text, comparison);
    const bool written =
        writeOutputs(text.str(), dumpJson(comparisonJson(comparison), 2) + "\n",
                     [&](std::ostream& out) { writeComparisonSvg(out, comparison); }, comparison.vRows);
    return ok && written ? 0 : 1;
}

int CReportCommand::analyseExperiment(const std::string& folder)
{
    std::string error;
    std::optional<tagExperimentManifest> manifest = readManifest(folder, error);
    if (!manifest)
    {
        std::cerr << "velkor-report: " << displayText(error) << "\n";
        closeOutputs();
        return 1;
    }
    // The manifest's warm-up is a number of frames, hence 0 for the seconds. Either skip option on
    // the command line overrides it.
    if (manifest->nWarmUpFrames && m_stLine.strSkip.empty() && m_stLine.strSkipSeconds.empty())
        m_stWarmUp = {*manifest->nWarmUpFrames, 0};
    bool ok = true;
    std::vector<tagExperimentRun> runs;
    for (const tagManifestRun& run : manifest->vRuns)
    {
        const tagRunFiles files = runFilesOf(run);
        CRunAnalysis analysis(m_stWarmUp);
        // A run cut short or failed may have left an empty or missing file.
        if (!run.bInterrupted && !run.bFailed)
            ok = readRun(analysis, files) && ok;
        // Runs that were not read are added too, with the figures of an empty analysis, so the
        // result has an entry for each run of the manifest.
        runs.push_back({run, figuresOf(analysis, files.strName, false)});
    }
    // The manifest is moved away here, so this must follow the loop over its runs.
    const tagExperimentResult result = experimentResultOf(std::move(*manifest), m_stWarmUp, std::move(runs), m_stPrimary);
    std::ostringstream text;
    writeExperiment(text, result);
    const bool written = writeOutputs(text.str(), dumpJson(experimentJson(result), 2) + "\n",
                                      [&](std::ostream& out) { writeExperimentSvg(out, result); }, result.vRows);
    // A failed run can leave its block incomplete; with no complete block there is nothing to
    // conclude, so the status is 1 although the outputs have been written.
    if (!result.nCompleteBlocks)
    {
        std::cerr << "velkor-report: no complete block in " << displayText(folder) << "\n";
        return 1;
    }
    return ok && written ? 0 : 1;
}

// For the paths that give up before writeOutputs, which otherwise closes the three files. The
// results of closing are ignored because the status is already 1.
void CReportCommand::closeOutputs()
{
    m_pJson->close();
    m_pSvg->close();
    m_pMarkdown->close();
}

// Writes each output in turn and gathers the outcomes with &=, so a failure in one does not keep
// the others from being written and closed.
bool CReportCommand::writeOutputs(const std::string& summary, const std::string& json,
                                  const std::function<void(std::ostream&)>& svg, const std::vector<tagComparedRow>& rows)
{
    // The empty name stands for no file, as it does for an output option that was not given.
    COutputFile summaryFile(m_bSummaryToError ? "" : "-");
    if (m_bSummaryToError)
        std::cerr << summary;
    else
        summaryFile.write(summary);
    bool written = summaryFile.close();
    m_pJson->write(json);
    written &= m_pJson->close();
    // The plot is drawn only when --svg was given, which spares the work otherwise. It is built
    // whole in memory and written in one go.
    if (m_pSvg->file())
    {
        std::ostringstream plot;
        svg(plot);
        m_pSvg->write(plot.str());
    }
    written &= m_pSvg->close();
    if (m_pMarkdown->file())
    {
        std::ostringstream markdown;
        // The Markdown takes the same summary text that was printed; `rows` is empty for a single
        // run and a set, which compare nothing.
        writeMarkdown(markdown, summary, rows);
        m_pMarkdown->write(markdown.str());
    }
    written &= m_pMarkdown->close();
    return written;
}
}

int runReportCommand(const tagCommandLine& line)
{
    return CReportCommand(line).run();
}

} // namespace velkor
