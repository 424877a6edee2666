// velkor-store compare: the stored runs of one label's value against another's,
// compared as velkor-report compares two folders of logs.
#include "store/command/StoreCommand.h"

#include "command/UsageError.h"
#include "command/OptionValues.h"
#include "command/OutputFiles.h"
#include "command/ProgressLine.h"
#include "report/output/Json.h"
#include "report/output/Markdown.h"
#include "report/output/SetJson.h"
#include "report/output/SetPlot.h"
#include "report/output/SetText.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"
#include "report/results/RunResult.h"
#include "report/results/ComparisonResult.h"
#include "store/database/FramePacking.h"
#include "store/records/RunRecord.h"

#include <iostream>
#include <map>
#include <sstream>

namespace velkor
{

namespace
{
// Stored frames of this many and more are worth a progress line: seconds
// of reading.
const U64 kManyStoredFrames = 1000000;

// The stored frames read so far, with their progress line where they are many.
struct tagFramesRead
{
    // Runs over both sides, since one object is passed to both storedSet calls, so the progress
    // total must cover both sides too.
    U64 nFrames = 0;
    std::unique_ptr<CProgressLine> pLine;
    bool bWarmUpsDiffer = false;
};

// Adds up the frames the stored runs claim before any is read, so the progress line knows its
// total from the start. A sum of exactly 1000000 gets a line and 999999 gets none, in which case
// pLine stays null. A count of 2500000 is shown as "2.5 M frames".
tagFramesRead framesToRead(const std::vector<tagStoreRun>& baseline, const std::vector<tagStoreRun>& candidate)
{
    U64 frames = 0;
    // Pointers in the list keep the two vectors from being copied.
    for (const std::vector<tagStoreRun>* runs : {&baseline, &candidate})
        for (const tagStoreRun& run : *runs)
            frames += run.nFrames;
    tagFramesRead read;
    if (frames >= kManyStoredFrames)
        read.pLine = std::make_unique<CProgressLine>("velkor-store: reading stored frames", double(frames),
                                                     [](double count) { return fixed(count / 1e6, 1) + " M frames"; });
    return read;
}

// The set of the runs selected: each run's figures again from its stored
// frames, without the warm-up it was measured with (or the one asked for);
// their distributions kept for a plot.
tagSetResult storedSet(CStore& store, const std::string& name, const std::vector<tagStoreRun>& runs, bool plotted,
                       const std::optional<tagWarmUp>& asked, tagFramesRead& read)
{
    std::vector<tagRunFigures> figures;
    // The warm-up that stands for the whole set: the one asked for, else that of the first run.
    // With one asked for, every run is read with it, so the flag for differing warm-ups is not
    // raised.
    std::optional<tagWarmUp> shown = asked;
    for (const tagStoreRun& run : runs)
    {
        const tagWarmUp warmUp = asked ? *asked : storedWarmUp(store, run.nId);
        if (!shown)
            shown = warmUp;
        else if (!(*shown == warmUp))
            read.bWarmUpsDiffer = true;
        CRunAnalysis analysis(warmUp);
        // Positions handed to the analysis count from 1, as the increment comes before the use,
        // and start again for each run.
        U64 position = 0;
        for (const tagFrame& frame : unpackFrames(store.frames(run.nId)))
            analysis.replay(frame, ++position, run.nUnitUs);
        // Figures keep the order of the runs, which pairs depend on: the run at an index of one
        // side belongs to the run at the same index of the other.
        figures.push_back(figuresOf(analysis, run.strSource, plotted));
        figures.back().vSystem = store.system(run.nId);
        read.nFrames += run.nFrames;
        if (read.pLine)
            read.pLine->update(double(read.nFrames));
    }
    // A set without runs has no warm-up of its own, so the default fills in. The caller still gets
    // a result, which it then refuses for having no frames.
    return setResultOf(name, shown.value_or(defaultWarmUp()), std::move(figures));
}

// The runs of both sides that one experiment measured in one block, in
// matching order: compared as the experiment (or the search) compared them.
struct tagPairedRuns
{
    std::vector<tagStoreRun> vBaseline, vCandidate;
    size_t nUnpaired = 0;
};

// Groups each side by experiment and block, then walks the baseline's blocks and looks each up on
// the candidate's side. Nothing is returned when no block pairs up, and the caller then compares
// the sides as independent runs.
std::optional<tagPairedRuns> pairedRuns(const std::vector<tagStoreRun>& baseline,
                                        const std::vector<tagStoreRun>& candidate)
{
    using tagBlock = std::pair<std::string, int64_t>;
    const auto byBlock = [](const std::vector<tagStoreRun>& runs) {
        // The pointers lead into the caller's vectors, so the maps must not outlive them; the
        // pairs below are copied out for that reason.
        std::map<tagBlock, std::vector<const tagStoreRun*>> blocks;
        // A run without an experiment, or with block 0, enters no block and can only count as
        // unpaired.
        for (const tagStoreRun& run : runs)
            if (!run.strExperiment.empty() && run.nBlock)
                blocks[{run.strExperiment, run.nBlock}].push_back(&run);
        return blocks;
    };
    const auto baseBlocks = byBlock(baseline), candidateBlocks = byBlock(candidate);
    tagPairedRuns paired;
    for (const auto& [block, runs] : baseBlocks)
    {
        const auto other = candidateBlocks.find(block);
        // Only a block with exactly one run on each side makes a pair. With two runs on one side
        // nothing here tells which of them belongs to the other side's run.
        if (runs.size() == 1 && other != candidateBlocks.end() && other->second.size() == 1)
        {
            paired.vBaseline.push_back(*runs[0]);
            paired.vCandidate.push_back(*other->second[0]);
        }
    }
    if (paired.vBaseline.empty())
        return std::nullopt;
    // Each pair uses up one run of each side: 5 baseline and 4 candidate runs with 3 pairs leave 5
    // + 4 - 6 = 3 unpaired.
    paired.nUnpaired = baseline.size() + candidate.size() - 2 * paired.vBaseline.size();
    return paired;
}

// Both sides share the --where entries and differ only in the last one, their own NAME=VALUE.
tagRunSelection selectionOf(const std::vector<tagStoreEntry>& where, const tagStoreEntry& arm)
{
    tagRunSelection selection;
    selection.vWhere = where;
    selection.vWhere.push_back(arm);
    // Runs that were cut short stay out of a comparison, hence the "complete stored run" in the
    // message for a set without frames.
    selection.bInterrupted = false;
    return selection;
}
}

int runCompare(const tagCompareLine& line)
{
    // The options are parsed before the store is opened, so a malformed one ends the command
    // without waiting for the store.
    const std::string location = storeLocation(line.stStore);
    std::vector<tagStoreEntry> where = entriesOf("--where", line.vWhere);
    tagStoreEntry baselineEntry = entryOf("BASELINE", line.strBaseline);
    tagStoreEntry candidateEntry = entryOf("CANDIDATE", line.strCandidate);
    const tagMetricId primary =
        line.strMetric.empty() ? tagMetricId{EMetric::AverageRate} : metricOption(line.strMetric, setMetrics());
    const std::optional<tagWarmUp> warmUp = warmUpOption(line.strSkip, line.strSkipSeconds);
    checkOutputs({{"--json", line.strJson}, {"--svg", line.strSvg}, {"--markdown", line.strMarkdown}}, {});
    COutputFile json(line.strJson), svg(line.strSvg), markdown(line.strMarkdown);
    CStore store(location, EAccess::Read, waitSeconds(line.stStore));
    where = wholeCommits(store, "--where", where);
    // wholeCommits gives back as many entries as it was given, so the first element exists.
    baselineEntry = wholeCommits(store, "BASELINE", {baselineEntry})[0];
    candidateEntry = wholeCommits(store, "CANDIDATE", {candidateEntry})[0];
    std::vector<tagStoreRun> baselineRuns = store.runs(selectionOf(where, baselineEntry));
    std::vector<tagStoreRun> candidateRuns = store.runs(selectionOf(where, candidateEntry));
    const std::optional<tagPairedRuns> paired =
        line.bUnpaired ? std::nullopt : pairedRuns(baselineRuns, candidateRuns);
    // The runs are narrowed to the pairs before the frames are counted, so that unpaired runs are
    // neither read nor part of the progress total.
    if (paired)
    {
        baselineRuns = paired->vBaseline;
        candidateRuns = paired->vCandidate;
    }
    tagFramesRead read = framesToRead(baselineRuns, candidateRuns);
    tagSetResult baseline = storedSet(store, line.strBaseline, baselineRuns, svg.file() != nullptr, warmUp, read);
    tagSetResult candidate = storedSet(store, line.strCandidate, candidateRuns, svg.file() != nullptr, warmUp, read);
    // The progress line ends here, before the notes and the comparison are printed.
    read.pLine.reset();
    if (read.bWarmUpsDiffer)
        std::cerr << "velkor-store: note: the runs were measured with different warm-ups, each read without its own; "
                     "--skip or --skip-seconds reads them all alike\n";
    for (const auto& [role, set] : {std::pair{"baseline", &baseline}, std::pair{"candidate", &candidate}})
        if (!set->hasFrames())
        {
            std::cerr << "velkor-store: a set without frames cannot be compared: the " << role << " "
                      << displayText(set->strName) << " matches " << plural(set->vRuns.size(), "complete stored run");
            if (set->vRuns.empty())
                std::cerr << ": " << unmatchedText(store, role == std::string("baseline") ? "BASELINE" : "CANDIDATE",
                                                   {role == std::string("baseline") ? baselineEntry : candidateEntry});
            std::cerr << "\n";
            json.close();
            svg.close();
            markdown.close();
            // No matching run at all has its own status; runs that matched but hold no frames give
            // 1.
            return set->vRuns.empty() ? kStatusNoMatch : 1;
        }
    // Both sets are moved from here and must not be used below; what the outputs need is in the
    // comparison.
    const tagComparisonResult comparison =
        paired ? pairedComparisonOf(std::move(baseline), std::move(candidate), primary, paired->nUnpaired)
               : comparisonOf(std::move(baseline), std::move(candidate), primary);
    // Made once as text because it is needed twice, on the terminal and inside the Markdown. When
    // an output file is "-", standard output belongs to that file and the text goes to standard
    // error.
    std::ostringstream text;
    writeComparison(text, comparison);
    (line.strJson == "-" || line.strSvg == "-" || line.strMarkdown == "-" ? std::cerr : std::cout) << text.str();
    if (json.file())
        json.write(dumpJson(comparisonJson(comparison), 2) + "\n");
    if (markdown.file())
    {
        std::ostringstream review;
        writeMarkdown(review, text.str(), comparison.vRows);
        markdown.write(review.str());
    }
    if (svg.file())
    {
        std::ostringstream plot;
        writeComparisonSvg(plot, comparison);
        svg.write(plot.str());
    }
    // A single & rather than && closes all three files even when an earlier one fails.
    return json.close() & svg.close() & markdown.close() ? 0 : kStatusUnusable;
}

} // namespace velkor
