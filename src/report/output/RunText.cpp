/*
 * Writes one run as a text report, from a headline through warnings and the phase table down to
 * the lines that could not be used. writeRunSummary makes a CRunText and calls write(), which
 * fixes the order of the parts; they read the finished result and compute little beyond
 * percentages and units. A figure that is missing is an empty optional, shown as "-" or left out,
 * and notes tell whether the frames were too few or the clock's unit too coarse. Whether the run
 * came from a trace or a log decides the decimals and the warnings about whole milliseconds.
 * Several parts read the average rate untested, so write() calls them just for runs with frames.
 */
#include "report/output/RunText.h"

#include "format/ConsoleLines.h"
#include "format/TraceFormat.h"
#include "report/output/SetText.h"
#include "report/output/SystemText.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"

#include <algorithm>
#include <cmath>

namespace velkor
{

namespace
{
// An infinite rate comes from frames whose times add up to 0, and is put in words instead of
// printed as a number.
std::string fps(double value)
{
    return std::isinf(value) ? std::string("unbounded (frames of no measurable time)") : fixed(value, 1) + " frames/s";
}

std::string lineList(const tagBadLines& lines)
{
    std::string text = lines.vFirst.size() == 1 ? "line " : "lines ";
    for (size_t i = 0; i < lines.vFirst.size(); ++i)
        text += (i ? ", " : "") + std::to_string(lines.vFirst[i]);
    if (lines.nCount > lines.vFirst.size())
        text += ", ...";
    return text;
}

// The bad lines of a run's inputs: "line 7" from one input, "trace line 5;
// log line 7" from a log and its trace.
std::string badLines(const tagRunContents& contents, const tagBadLines (&lines)[2])
{
    const tagBadLines& log = lines[int(EInput::Log)];
    const tagBadLines& trace = lines[int(EInput::Trace)];
    // With a single input there is nothing to tell apart, so its name is left out.
    if (!(contents.bTrace && contents.bLog))
        return lineList(contents.bTrace ? trace : log);
    std::string text;
    if (trace.nCount)
        text = "trace " + lineList(trace);
    // The separator depends on whether the trace wrote anything, as either input may be without
    // bad lines.
    if (log.nCount)
        text += (text.empty() ? "" : "; ") + std::string("log ") + lineList(log);
    return text;
}

// Holds references to the stream and the run, so both must outlive it. Nothing in it changes while
// the report is written.
class CRunText
{
public:
    CRunText(std::ostream& out, const tagRunResult& run, bool verbose)
        : m_out(out), m_run(run), m_bTrace(run.stContents.bTrace), m_bVerbose(verbose)
    {
    }
    void write();

private:
    // Milliseconds as the source has them: whole from a log, to the microsecond from a trace.
    std::string ms(double value) const { return fixed(value, m_bTrace ? 3 : 0); }
    void problems();
    void startup();
    void phaseTable();
    void presentation();
    static std::string stampedBy(const tagShownCounts& counts);
    std::vector<std::string> column(const char* name, const tagColumnFigures& f, bool share = true) const;
    void unresolvedNote(const std::vector<std::pair<std::string, const tagColumnFigures*>>& rows);
    void headline();
    void time();
    void lows();
    void lowsInOneLine();

    std::ostream& m_out;
    const tagRunResult& m_run;
    bool m_bTrace;
    bool m_bVerbose;
};

// Lists the problems kept, then how many more were counted, then what two kinds of problem mean
// for the figures. With 25 counted and 20 kept, the list ends in "... and 5 more".
void CRunText::problems()
{
    const tagRunContents& contents = m_run.stContents;
    if (!contents.nProblems)
        return;
    m_out << "velkor reported problems:\n";
    for (const tagProblem& problem : contents.vProblems)
        m_out << "  " << problemName(problem.eKind) << ": " << problem.strLine << "\n";
    if (contents.nProblems > contents.vProblems.size())
        m_out << "  ... and " << contents.nProblems - contents.vProblems.size() << " more\n";
    if (contents.hasProblem(EProblem::Texture))
        m_out << "warning: the texture did not load; the frames drew a texture without image\n";
    if (contents.hasProblem(EProblem::Shaders))
        m_out << "warning: the shaders did not build; the frames drew with a broken program\n";
}

// Puts the stages on one line, with the underscores of their names as spaces. The test is for a
// value being there, not for its size: a stage of 0 us prints "0.0 ms", and one without a time
// prints "-".
void CRunText::startup()
{
    const std::vector<tagStartupStage>& stages = m_run.stContents.vStartup;
    if (stages.empty())
        return;
    m_out << "start-up:";
    for (size_t i = 0; i < stages.size(); ++i)
    {
        std::string name = stages[i].strName;
        for (char& c : name)
            c = c == '_' ? ' ' : c;
        const std::optional<U64>& value = stages[i].nMicroseconds;
        m_out << (i ? ", " : " ") << name << " " << (value ? fixed(double(*value) / 1000.0, 1) + " ms" : "-");
    }
    m_out << "\n";
}

// Builds one row in the order of figureTable's header, so the two must change together, and
// `share` must be the same for both. The least and greatest are whole clock units and are
// converted as such. The mean gets two decimals even from a log, since an average of whole
// milliseconds need not be whole.
std::vector<std::string> CRunText::column(const char* name, const tagColumnFigures& f, bool share) const
{
    const int decimals = m_bTrace ? 3 : 2;
    std::vector<std::string> cells = {name,
                                      exactMilliseconds(f.nMinUnits, m_run.nUnitUs, m_bTrace ? 3 : 0),
                                      fixed(f.fMean, decimals),
                                      f.fStddev ? fixed(*f.fStddev, decimals) : "-",
                                      f.fCv ? fixed(100.0 * *f.fCv, 0) + "%" : "-",
                                      f.fMedian ? ms(*f.fMedian) : "-"};
    // The cells follow the order of vQuantiles and the header that of g_stQuantiles; the table is
    // right as long as those orders agree.
    for (const std::optional<double>& q : f.vQuantiles)
        cells.push_back(q ? ms(*q) : "-");
    cells.push_back(exactMilliseconds(f.nMaxUnits, m_run.nUnitUs, m_bTrace ? 3 : 0));
    if (share)
        cells.push_back(fixed(100.0 * f.fShare, 1) + "%");
    return cells;
}

// The figures of a column the unit cannot carry: "median, spread, p90 or
// p95"; "median, percentiles or spread" where it carries none; empty where
// it carries all.
std::string leftOutFigures(const tagColumnFigures& f)
{
    std::vector<std::string> names;
    // Names just the quantiles the unit cannot carry; those missing for want of frames are
    // explained by phaseTable in a line of its own.
    for (const tagQuantile& quantile : g_stQuantiles)
        if (f.vQuantileBelowResolution[quantile.eId])
            names.push_back(quantile.strName);
    // True when no quantile has a value, for whichever reason, so that the short wording covers
    // the whole row of dashes.
    const bool allQuantiles = std::none_of(f.vQuantiles.begin(), f.vQuantiles.end(),
                                           [](const std::optional<double>& q) { return q.has_value(); });
    if (f.bBelowResolution && allQuantiles)
        return "median, percentiles or spread";
    // One flag stands for both median and spread, and they go in front to follow the order of the
    // table's columns.
    if (f.bBelowResolution)
        names.insert(names.begin(), {"median", "spread"});
    std::string text;
    // The last name is joined by "or", the others by commas: three names become "median, spread or
    // p90", and a single one stands alone.
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// Which figures of a table's rows the unit cannot carry, rows with the same
// figures left out named together, and why.
void CRunText::unresolvedNote(const std::vector<std::pair<std::string, const tagColumnFigures*>>& rows)
{
    // A vector and not a map, so that the groups keep the order in which the table shows their
    // rows.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [name, figures] : rows)
    {
        // The text itself is the key of the group: rows with the same wording share one mention. A
        // row that lacks nothing yields an empty text and is passed over.
        const std::string left = leftOutFigures(*figures);
        if (left.empty())
            continue;
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == left; });
        if (group == groups.end())
            groups.push_back({left, {name}});
        else
            group->second.push_back(name);
    }
    if (groups.empty())
        return;
    m_out << "-: ";
    for (size_t i = 0; i < groups.size(); ++i)
        m_out << (i ? "; " : "") << "no " << groups[i].first << " of " << joined(groups[i].second);
    m_out << ": " << belowResolutionText(m_run.nUnitUs) << "\n";
}

// A table of column figures under a header that names its rows `first`;
// `share`: with each row's share of the frames' time.
CTextTable figureTable(const char* first, int firstWidth, bool share)
{
    // Widths and header grow in step, one entry of each for every column. The table is returned
    // with its header already in it, ready for the rows from column().
    std::vector<int> widths = {firstWidth, 9, 10, 10, 6, 9};
    std::vector<std::string> header = {first, "min", "mean", "std", "cv", "median"};
    for (const tagQuantile& quantile : g_stQuantiles)
    {
        widths.push_back(9);
        header.push_back(quantile.strName);
    }
    widths.push_back(9);
    header.push_back("max");
    if (share)
    {
        widths.push_back(8);
        header.push_back("share");
    }
    CTextTable table(widths);
    table.row(header);
    return table;
}

// Writes the table first and gathers on the way what the notes below it need, so that the reasons
// for dashes and approximate figures follow the rows they concern.
void CRunText::phaseTable()
{
    CTextTable table = figureTable("phase", 7, true);
    std::vector<std::string> approximate;
    std::vector<std::pair<std::string, const tagColumnFigures*>> rows;
    // Keeps a pointer to the figures, not a copy; they belong to the run, which outlives this
    // call.
    auto add = [&](const char* name, const tagColumnFigures& figures) {
        table.row(column(name, figures));
        if (!figures.bExact)
            approximate.push_back(name);
        rows.push_back({name, &figures});
    };
    for (int phase = 0; phase < kPhaseCount; ++phase)
        add(g_strPhaseNames[phase], m_run.vPhases[size_t(phase)]);
    if (m_run.stGpu)
        add("gpu", *m_run.stGpu);
    table.write(m_out);
    std::string missing;
    // The first of two reasons for a dash: the run is shorter than the quantile asks for. This
    // depends on the number of frames alone and so holds for the whole table, while unresolvedNote
    // looks at each row.
    for (const tagQuantile& quantile : g_stQuantiles)
        if (m_run.nFrames < quantile.nFramesNeeded)
            missing += std::string(missing.empty() ? "" : ", ") + quantile.strName + " needs " +
                       std::to_string(quantile.nFramesNeeded);
    if (!missing.empty())
        m_out << "-: too few frames (" << missing << ")\n";
    unresolvedNote(rows);
    // A timer that answered 0 throughout is reported as such and not as a very fast GPU. Otherwise
    // a note explains GPU times longer than their frame, which are possible because the GPU works
    // on while the next frame begins; a share above 1, such as 1.2 for 120%, is the same effect
    // over the whole run.
    if (m_run.nSilentGpuFrames)
        m_out << "gpu: - (the driver's timer answered 0 for every one of " << plural(m_run.nSilentGpuFrames, "frame")
              << ": it measures nothing)\n";
    else if (m_run.stGpu && m_run.nGpuPastItsFrame)
        m_out << "gpu: longer than its frame (from its start to the next frame's) in " << m_run.nGpuPastItsFrame
              << " of " << plural(m_run.stGpu->nCount, "frame")
              << ": the GPU finished their work after the next frame began"
              << (m_run.stGpu->fShare > 1 ? ", and its time passes the frames' (" +
                                                fixed(100.0 * m_run.stGpu->fShare, 1) + "%): the GPU ran longer than they"
                                          : std::string())
              << "\n";
    if (!approximate.empty())
        m_out << "approximate: " << joined(approximate)
              << " hold more than a million distinct values; their figures come from buckets, within 0.1%\n";
}

// Whose clock the presentation times are: the display's, where it flagged
// them (a vertical blank, its clock, its completion), or the compositor's
// own, as a headless compositor makes them up. Nothing where the trace has
// no flags.
std::string CRunText::stampedBy(const tagShownCounts& counts)
{
    if (!counts.nWithFlags)
        return "";
    // Measured against the frames that carry flags, not against all that were presented: 40
    // stamped of 100 with flags gives "40 of 100", however many more had none.
    if (!counts.nStampedByDisplay)
        return ", stamped by the compositor, not by the display (no vsync or hardware flag)";
    if (counts.nStampedByDisplay == counts.nWithFlags)
        return ", stamped by the display";
    return ", " + std::to_string(counts.nStampedByDisplay) + " of " + std::to_string(counts.nWithFlags) +
           " stamped by the display, the rest by the compositor";
}

// What the compositor said of the frames: how many it showed, and when.
void CRunText::presentation()
{
    const std::optional<tagPresentationFigures>& shown = m_run.stPresentation;
    if (!shown)
        return;
    const tagShownCounts& counts = shown->stCounts;
    m_out << "presented: " << plural(counts.nPresented, "frame") << ", " << counts.nDiscarded << " discarded";
    // The share is of the frames with a known fate, so unreported ones stay out of it: 95
    // presented and 5 discarded give 5.0%. With neither there is nothing to divide by, and the
    // share is left out.
    if (const U64 counted = counts.nPresented + counts.nDiscarded)
        m_out << " (" << fixed(100.0 * double(counts.nDiscarded) / double(counted), 1) << "%)";
    m_out << ", " << counts.nUnreported << " not reported; the compositor's clock " << displayText(shown->strClock)
          << stampedBy(counts) << "\n";
    // Without either row the table would be a bare header.
    if (!shown->stInterval && !shown->stSwapToPresent)
        return;
    CTextTable table = figureTable("shown", 15, false);
    std::vector<std::pair<std::string, const tagColumnFigures*>> rows;
    // Skips a row without figures, and passes `false` to match the table above, which has no share
    // column.
    auto add = [&](const char* name, const std::optional<tagColumnFigures>& figures) {
        if (!figures)
            return;
        table.row(column(name, *figures, false));
        rows.push_back({name, &*figures});
    };
    add("interval", shown->stInterval);
    add("swap to shown", shown->stSwapToPresent);
    table.write(m_out);
    if (m_bVerbose)
        m_out << "interval: from one presented frame to the next; swap to shown: from the end of a frame's swap call "
                 "to its presentation\n";
    unresolvedNote(rows);
}

// The answer first, in one line: the rate, how much the frames vary around
// it, how many frames it rests on, the median and p99 frame times, and a
// warning in the same line where the frames are too few for a p99.
void CRunText::headline()
{
    const tagColumnFigures& total = m_run.vPhases[kPhaseTotal];
    // Holds for a log whose frames average under a millisecond, for example 10000 frames in 8000
    // ms. time() applies the same test, so headline and details must be changed together.
    const bool unbounded = total.bBelowResolution && !m_bTrace && m_run.fTotalMs < double(m_run.nFrames);
    m_out << fps(*m_run.fAverageFps) << (unbounded ? " at most" : "");
    // The coefficient is a fraction: 0.12 prints as 12%. A figure that is missing is left out of
    // this line without a word, as the notes under the table give the reason.
    if (total.fCv)
        m_out << " +/- " << fixed(100.0 * *total.fCv, 0) << "% frame to frame";
    m_out << ", " << plural(m_run.nFrames, "frame");
    std::vector<std::string> times;
    if (total.fMedian)
        times.push_back("median " + ms(*total.fMedian) + " ms");
    const tagQuantile& p99 = quantileOf(kQuantileP99);
    if (const std::optional<double>& value = total.vQuantiles[p99.eId])
        times.push_back(std::string(p99.strName) + " " + ms(*value) + " ms");
    if (!times.empty())
        m_out << "; frame time " << joined(times);
    // Looks at the number of frames and not at whether the p99 is there: one lost to a coarse unit
    // gets no warning here, since the advice to measure longer answers a lack of frames.
    if (m_run.nFrames < p99.nFramesNeeded)
        m_out << "; warning: too few frames for a " << p99.strName << " (it needs " << p99.nFramesNeeded
              << "): measure longer";
    m_out << "\n";
}

// Frames too short for whole milliseconds still add up: the total counts the
// clock's ticks inside them, with its error said. Under a millisecond a
// frame, the time between frames, which a log does not hold, can pass that
// error (a tenth of the run at 70 000 frames/s): the log's time is then a
// least, its rate a most, and no bound is claimed.
void CRunText::time()
{
    // There are three cases: exact enough to need no remark, bounded by a known error, and a log
    // with no bound to give.
    const bool bounded = m_run.vPhases[kPhaseTotal].bBelowResolution && !m_bTrace;
    const bool unbounded = bounded && m_run.fTotalMs < double(m_run.nFrames);
    m_out << "time: " << fixed(m_run.fTotalMs / 1000.0, 3) << " s";
    // The unbounded case is also a bounded one by its definition, so it has to be tested first.
    if (unbounded)
        m_out << ", counted in whole milliseconds: at least that, as the log holds no time between frames";
    else if (bounded)
        m_out << ", counted in whole milliseconds (within " << fixed(m_run.fTotalErrorMs / 1000.0, 3) << " s)";
    m_out << "\naverage: " << fps(*m_run.fAverageFps);
    // For a bounded run, the error of the rate is taken against the shortest time the run may have
    // had: 100 ms of error in 10000 ms gives 100 / 9900, or 1.0%. The total must exceed its error,
    // or that divisor would be zero or negative.
    if (unbounded)
        m_out << " at most (under a millisecond a frame, the time between frames, which the log does not hold, "
                 "can pass a tenth of the run; "
              << g_strTraceAdvice << ")";
    else if (bounded && m_run.fTotalMs > m_run.fTotalErrorMs)
        m_out << " (within " << fixed(100.0 * m_run.fTotalErrorMs / (m_run.fTotalMs - m_run.fTotalErrorMs), 1) << "%)";
    m_out << "\n";
    // Milliseconds over the run become microseconds a frame: 50 ms over 10000 frames is 5.00 us,
    // and 0.2% of a run of 25000 ms. The tests keep both divisors above zero.
    if (m_run.fUntimedMs && m_run.nFrames && m_run.fTotalMs > 0)
        m_out << "between frames: " << fixed(1000.0 * *m_run.fUntimedMs / double(m_run.nFrames), 2) << " us a frame, "
              << fixed(100.0 * *m_run.fUntimedMs / m_run.fTotalMs, 1)
              << "% of the time: velkor's own, between one frame's end and the next one's start, which no phase "
                 "holds\n";
}

// Each low where its frames are enough and the unit carries them: a low
// stands on the slowest frames, which a fast GPU's unit may carry where it
// carries no median.
void CRunText::lows()
{
    const std::string unresolved = "- (" + belowResolutionText(m_run.nUnitUs) + ")";
    // True when no low has a rate although the frames suffice for all of them. The clock's unit is
    // then the one reason left, and it is said once instead of for each low.
    const bool none = std::all_of(m_run.vLows.begin(), m_run.vLows.end(), [&](const tagLowFigures& low) {
        return !low.fMeanFps && !low.fQuantileFps && low.nSlowestFrames &&
               m_run.nFrames >= quantileOf(low.pLow->eQuantile).nFramesNeeded;
    });
    if (none)
    {
        m_out << "lows: " << unresolved << "\n";
        return;
    }
    if (!m_bVerbose)
    {
        lowsInOneLine();
        return;
    }
    // Two lines for each low, as its two rates can fail separately.
    for (const tagLowFigures& low : m_run.vLows)
    {
        m_out << low.pLow->strName << " low, mean of the slowest " << low.pLow->strName << ": ";
        // Three outcomes: a rate; slowest frames that were there but too short for the unit; or a
        // run too short to have any, where the number of frames needed is given.
        if (low.fMeanFps)
            m_out << fps(*low.fMeanFps) << " (slowest " << plural(low.nSlowestFrames, "frame") << ")\n";
        else if (low.nSlowestFrames)
            m_out << unresolved << "\n";
        else
            m_out << "needs at least " << CFrameStatistics::framesForSlowest(low.pLow->nPermille) << " frames\n";
        const tagQuantile& q = quantileOf(low.pLow->eQuantile);
        m_out << low.pLow->strName << " low, " << q.strName << " frame time: ";
        // The same three outcomes for the quantile, but here the frames needed come from the
        // quantile itself and may differ from those needed for the mean.
        if (low.fQuantileFps)
            m_out << fps(*low.fQuantileFps) << "\n";
        else if (m_run.nFrames >= q.nFramesNeeded)
            m_out << unresolved << "\n";
        else
            m_out << "needs at least " << q.nFramesNeeded << " frames\n";
    }
}

// Each low as its two rates, or why it has none, on one line.
void CRunText::lowsInOneLine()
{
    std::vector<std::string> parts;
    for (const tagLowFigures& low : m_run.vLows)
    {
        const tagQuantile& q = quantileOf(low.pLow->eQuantile);
        std::string part = std::string(low.pLow->strName) + " ";
        // The number of frames needed is named where both rates are missing and the run is too
        // short for the quantile. In any other case the line keeps its form, with "-" for a rate
        // that is missing.
        if (!low.fMeanFps && !low.fQuantileFps && m_run.nFrames < q.nFramesNeeded)
            part += "needs at least " + std::to_string(q.nFramesNeeded) + " frames";
        else
            part += (low.fMeanFps ? fps(*low.fMeanFps) : std::string("-")) + " (mean of the slowest), " +
                    (low.fQuantileFps ? fps(*low.fQuantileFps) : std::string("-")) + " (" + q.strName +
                    " frame time)";
        parts.push_back(part);
    }
    m_out << "lows: ";
    for (size_t i = 0; i < parts.size(); ++i)
        m_out << (i ? "; " : "") << parts[i];
    m_out << "\n";
}

// Fixes the order of the report. Warnings about the input come before the figures they cast doubt
// on, and the counts of rejected lines come last.
void CRunText::write()
{
    const tagRunContents& contents = m_run.stContents;
    m_out << "velkor-report: " << displayText(m_run.strSource) << "\n";
    // headline() reads the average rate without testing for it, hence this guard; the larger block
    // below has the same one for time().
    if (m_run.nFrames)
        headline();
    const std::vector<std::string> system = systemLines(contents.vSystem);
    // Asks for frames read, not frames used, so that an input without any frame is not also blamed
    // for lacking the system's name.
    if (system.empty() && m_run.nFramesRead)
        m_out << "system: not named in the input (velkor prints it at start-up)\n";
    for (const std::string& line : system)
        m_out << line << "\n";
    m_out << "warm-up: " << warmUpText(m_run.stWarmUp, false) << "\n";
    problems();
    startup();
    m_out << "frames: " << m_run.nFrames;
    if (m_run.nSkipped)
        m_out << " (first " << m_run.nSkipped << " skipped)";
    if (m_bTrace)
        m_out << ", from the trace's microseconds";
    m_out << "\n";
    // With both inputs at hand, their frame counts check each other. The trace's side is the
    // number of frames read, not the number printed above, which may leave out the first ones.
    if (m_bTrace && contents.bLog && contents.nLogFrames != m_run.nFramesRead)
        m_out << "warning: the log has " << plural(contents.nLogFrames, "timing line") << ", the trace "
              << plural(m_run.nFramesRead, "frame") << "\n";
    if (contents.bTraceWithoutFrames)
        m_out << "warning: the trace holds no frame (a run stopped in its first moments leaves it so): the figures "
                 "are the log's whole milliseconds\n";
    if (contents.logCutShort())
        m_out << "warning: the log ends without velkor's closing lines (" << g_strCleaningLine << " " << g_strDoneLine
              << "): the run was cut short, and its last frame may be missing\n";
    if (!contents.vSignalsWhileCleaning.empty())
        m_out << "note: stop signal " << joined(contents.vSignalsWhileCleaning)
              << " came after cleaning..., while velkor released the GPU and the window: the frames had ended and "
                 "are whole\n";
    if (contents.traceCutShort())
        m_out << "warning: the trace ends without its end line: velkor did not finish it, and its last second "
                 "of frames may be missing\n";
    if (m_run.nFrames)
    {
        time();
        phaseTable();
        presentation();
        lows();
        // The threshold is printed with the count because it comes from this run's own median: at
        // a median of 8 ms, frames longer than 16 ms count. The other branch gives the coarse unit
        // as the reason for having no count.
        if (const std::optional<tagStutter>& stutter = m_run.stStutter)
            m_out << "stutter: " << plural(stutter->nFrames, "frame") << " (" << fixed(100.0 * stutter->fShare, 1)
                  << "%) longer than twice the median (" << ms(stutter->fThresholdMs) << " ms)\n";
        else
            m_out << "stutter: - (" << belowResolutionText(m_run.nUnitUs) << ")\n";
    }
    else
        m_out << "no frames to summarise\n";
    // These three counts stand outside the test for frames, so that a run left with none still
    // shows which lines were rejected and why.
    if (contents.malformed())
        m_out << "malformed lines, not used: " << contents.malformed() << " ("
              << badLines(contents, contents.stMalformed) << ")\n";
    if (contents.notAdding())
        m_out << "frames whose phases do not add up to tot, not used: " << contents.notAdding() << " ("
              << badLines(contents, contents.stNotAdding) << ")\n";
    if (contents.cut())
        m_out << "last lines without their newline (the file was cut short), not used: " << contents.cut() << " ("
              << badLines(contents, contents.stCut) << ")\n";
    if (m_bVerbose)
        m_out << "other lines passed over: " << contents.nIgnored << "\n";
}
}

// The report object lives for this one call, so its references to the stream and the run cannot
// outlast them.
void writeRunSummary(std::ostream& out, const tagRunResult& run, bool verbose)
{
    CRunText(out, run, verbose).write();
}

} // namespace velkor
