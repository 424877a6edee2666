/*
 * Looks for the commit that moved a metric, in a list running from good to bad, by building
 * commits and measuring them against a baseline in paired blocks. run is the driver: m_stSearch
 * names the next commit, measure builds and runs it, the search records the result, and save
 * rewrites the manifest. From that manifest resumed replays the recorded steps and carries on. A
 * stop request, seen through g_bExperimentStop, sets m_bStopped, and the step under way is then
 * left unrecorded. A commit found is measured once more against its parent where that adds
 * something, before the summary and output files are written.
 */
#include "bisect/Bisect.h"

#include "bisect/BisectPlot.h"
#include "command/OutputFiles.h"
#include "experiment/Experiment.h"
#include "experiment/ProcessArmRunner.h"
#include "experiment/RunnerProgram.h"
#include "format/Variables.h"
#include "process/ChildProcess.h"
#include "report/output/Text.h"
#include "report/results/SetResult.h"
#include "report/statistics/PairedTest.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace velkor
{

namespace
{
// A commit explains clearly less than the whole change when even the top of
// its interval leaves a tenth of it to some other commit.
const double kClearlyLess = 0.9;

// For messages and folder names; the store and the final result are given the full sha.
std::string shortSha(const std::string& sha)
{
    return sha.substr(0, 12);
}

// "0.902 (95% 0.890 to 0.914)", or without an interval when too few blocks.
std::string ratioText(const tagComparison& comparison, double confidence)
{
    std::string text = ratioNumber(comparison.fRatio);
    // Only fLow is tested before both ends are read, so code that fills a comparison has to set
    // the two together.
    if (comparison.fLow)
        text += " (" + fixed(100 * confidence, 0) + "% " +
                ratioInterval(*comparison.fLow, *comparison.fHigh, comparison.fRatio) + ")";
    return text;
}

// "slower (-9.7% in average_fps)": which way the ratio of the metric moved.
std::string changeText(double ratio, const std::string& metric)
{
    const std::optional<tagMetricId> id = metricOfKey(metric, experimentMetrics());
    // An empty or unknown metric counts as higher is better. A ratio of 0.9 then reads as slower,
    // but as faster for a metric where lower is better.
    const bool higherIsBetter = !id || id->higherIsBetter();
    return std::string((ratio < 1) == higherIsBetter ? "slower" : "faster") + " (" + changeAmount(ratio) + " in " +
           (metric.empty() ? "rate" : metric) + ")";
}

// The paired ratio of the blocks, with its interval, filled in.
tagComparison withRatio(tagComparison comparison, double confidence)
{
    const tagPairedRatio ratio = pairedRatio(comparison.vLogRatios, confidence);
    comparison.fRatio = ratio.fRatio;
    comparison.fLow = ratio.fLow;
    comparison.fHigh = ratio.fHigh;
    return comparison;
}
}

// m_stSearch is built from the members, as the parameters have been moved from by then. Members
// initialise in declaration order, so m_vCommits and m_stOptions must be declared before it.
CBisect::CBisect(tagBisectOptions options, std::vector<tagCommit> commits, std::string folder, std::string store)
    : m_stOptions(std::move(options)), m_vCommits(std::move(commits)), m_strFolder(std::move(folder)),
      m_strStore(std::move(store)), m_stSearch(m_vCommits.size(), m_stOptions.stRules)
{
}

// Rebuilds a search from the manifest in its folder. A store named by the caller wins over one
// from an old manifest, and that one over the default place.
CBisect CBisect::resumed(const std::string& folder, const std::string& store)
{
    tagBisectManifest manifest = readBisectManifest(folder);
    // Unnamed, the store is where a first start would put it: beside the
    // search's folder, in the runs folder (or where an old manifest said).
    std::error_code error;
    std::filesystem::path own = std::filesystem::absolute(folder, error).lexically_normal();
    // A trailing slash leaves an empty file name: "/runs/a/" first becomes "/runs/a", so the store
    // lands in "/runs" and not inside the search's own folder.
    if (own.filename().empty())
        own = own.parent_path();
    const std::string beside = (own.parent_path() / "results.sqlite").string();
    CBisect search(manifest.stOptions, manifest.vCommits, folder,
                   !store.empty()                               ? store
                   : !manifest.strStoreOfOldSchema.empty() ? manifest.strStoreOfOldSchema
                                                           : beside);
    // The steps decided before are taken as they were, not measured again;
    // a search that ended is shown again, not measured again.
    for (const tagComparison& comparison : manifest.vComparisons)
        search.m_stSearch.record(comparison);
    // Numbering goes on from the replayed steps, so new steps get fresh folders and seeds.
    search.m_nSteps = unsigned(search.m_stSearch.comparisons().size());
    // With the culprit restored, run does not measure it against its parent again.
    search.m_stCulprit = manifest.stCulprit;
    return search;
}

// Gives the worktree of the built commit, or nothing with the reason in error. It also prints the
// outcome, with the log's path when the build failed.
std::optional<std::string> CBisect::armFor(size_t commit, std::string& error)
{
    const tagCommit& one = m_vCommits[commit];
    const tagBuild build = buildCommit(m_stOptions.strRepository, m_stOptions.strBuildCache, one,
                                       m_stOptions.strBuild, launcher(), m_bRetryFailedBuilds);
    // A build that dies while a stop is asked for says nothing about the commit. One ended by a
    // signal without a stop falls through and counts as failed.
    if (build.nSignal && g_bExperimentStop)
    {
        std::cout << "build of " << shortSha(one.strSha) << ": stopped; it is built again when the search goes on\n"
                  << std::flush;
        error = "its build was stopped";
        return std::nullopt;
    }
    std::cout << "build of " << shortSha(one.strSha) << ": "
              << (build.bBuilt        ? (build.bFromCache ? "built before" : "built")
                  : build.nSignal     ? "ended by signal " + std::to_string(build.nSignal) + " (not remembered), " +
                                        build.strLog
                  : build.bFromCache ? "failed before (--retry-failed-builds builds it again), " + build.strLog
                                      : "failed, " + build.strLog)
              << "\n"
              << std::flush;
    if (!build.bBuilt)
    {
        error = "its build failed (" + build.strLog + ")";
        return std::nullopt;
    }
    return build.strWorktree;
}

// Measures one commit against a baseline, with three outcomes. If m_bStopped is set the result is
// partial and the caller must drop it; if bFailed is set the commit could not be tested; otherwise
// vLogRatios holds the ratios of the complete blocks. The ratio and its interval are not filled in
// here.
tagComparison CBisect::measure(size_t commit, size_t baseline,
                               const std::function<bool(const std::vector<double>&)>& decided)
{
    tagComparison comparison;
    comparison.nCommit = commit;
    std::string error;
    const std::optional<std::string> base = armFor(baseline, error);
    if (!base && g_bExperimentStop)
    {
        m_bStopped = true;
        return comparison;
    }
    // Without its baseline no comparison is possible, so this ends the search, whereas a candidate
    // that fails to build is merely skipped.
    if (!base)
        throw std::runtime_error("the commit measured against, " + shortSha(m_vCommits[baseline].strSha) + ": " + error);
    // A stop that arrives between the two builds keeps the second from starting.
    const std::optional<std::string> candidate = g_bExperimentStop ? std::nullopt : armFor(commit, error);
    if (!candidate)
    {
        m_bStopped = g_bExperimentStop;
        // Also set after a stop, which does no harm because run looks at m_bStopped before it uses
        // the comparison.
        comparison.bFailed = true;
        return comparison;
    }
    tagExperimentOptions experiment;
    experiment.nBlocks = m_stOptions.stRules.nLeastBlocks;
    experiment.nMaxBlocks = m_stOptions.stRules.nMostBlocks;
    experiment.stLimits = m_stOptions.stLimits;
    experiment.nWarmUpFrames = m_stOptions.nWarmUpFrames;
    experiment.bTrace = true;
    // Differs from step to step, yet a resumed search gives a repeated step the same seed, as
    // m_nSteps is restored.
    experiment.nSeed = m_stOptions.nSeed + m_nSteps;
    experiment.fnDecided = decided;
    experiment.stMetric = metricOfKey(m_stOptions.strMetric, experimentMetrics());
    char name[64];
    snprintf(name, sizeof name, "/step-%02u-%s", m_nSteps, shortSha(m_vCommits[commit].strSha).c_str());
    experiment.strFolder = m_strFolder + name;
    std::error_code made;
    // An interrupted step keeps its number, so its folder may hold runs from the earlier attempt;
    // they must not mix with the new ones.
    std::filesystem::remove_all(experiment.strFolder, made);
    std::filesystem::create_directories(experiment.strFolder, made);
    // In arm order, baseline first. Both arms come from the same command template with their own
    // worktree put in, so the build is what differs between them.
    const std::string worktrees[kArmCount] = {*base, *candidate};
    for (int arm = 0; arm < kArmCount; ++arm)
    {
        std::optional<tagArmCommand> command =
            parseArmCommand(withBuild(m_stOptions.strArm, worktrees[arm]), besideSelf("velkor"), error);
        if (!command)
            throw std::runtime_error("--arm '" + m_stOptions.strArm + "': " + error);
        if (!m_stOptions.strDirectory.empty())
            command->strAssets = withBuild(m_stOptions.strDirectory, worktrees[arm]);
        experiment.stArms[size_t(arm)] = *command;
    }
    CProcessArmRunner runner(launcher());
    CExperiment measured(experiment, runner);
    const int status = measured.run();
    comparison.vLogRatios = measured.completeLogRatios();
    const size_t measuredCommits[kArmCount] = {baseline, commit};
    // Done before the stop and the status are looked at, so runs of an interrupted or failed step
    // reach the store too. An arm without a run is left out.
    for (int arm = 0; arm < kArmCount; ++arm)
        if (std::any_of(measured.runs().begin(), measured.runs().end(),
                        [&](const tagExperimentRun& run) { return run.eArm == EArm(arm); }))
            store(experiment.strFolder, EArm(arm), measuredCommits[arm]);
    // A stop can also end the experiment with a non-zero status; read first, it keeps the commit
    // from being marked as failed.
    m_bStopped = g_bExperimentStop;
    // Runs that failed leave the commit untested: skipped, as a build that failed.
    comparison.bFailed = status != 0 && !m_bStopped;
    return comparison;
}

// Hands one arm's runs to the velkor-store program and waits for it. An empty store name turns
// this off, and a failure is reported without ending the search.
void CBisect::store(const std::string& step, EArm arm, size_t commit) const
{
    if (m_strStore.empty())
        return;
    tagSpawnOptions options;
    // One arm of the step's experiment: stored with its experiment, block and
    // warm-up, so that the store's figures are the ones the search weighed.
    options.vArgv = {besideSelf("velkor-store"), "add", "--under-test", "commit=" + m_vCommits[commit].strSha,
                     "--arm", g_strArmNames[arm]};
    // In its environment, never on its command line, where any user of the
    // machine could read a password in it.
    options.vEnvironment = {std::string(g_strStoreVariable) + "=" + m_strStore};
    for (const std::string& label : m_stOptions.vLabels)
        options.vArgv.insert(options.vArgv.end(), {"--label", label});
    options.vArgv.push_back(step);
    // Its lines are the store's; a store that cannot take the runs says so,
    // and the search goes on with the runs in their folder.
    options.nError = STDERR_FILENO;
    options.strLauncher = launcher();
    if (runToEnd(options) != 0)
        std::cerr << "velkor-bisect: the runs of " << shortSha(m_vCommits[commit].strSha)
                  << " stay in their folder; they were not all added to the store\n";
}

// Which step, which commit, and the time left: the steps still expected
// (halving the range, and the commit found against its parent), each as
// long as those of this invocation so far.
void CBisect::progress(size_t commit) const
{
    const tagCommit& one = m_vCommits[commit];
    std::cout << "step " << m_nSteps + 1 << ": " << shortSha(one.strSha) << " " << one.strSubject << " against good "
              << shortSha(m_vCommits[0].strSha) << "\n";
    // Counts this invocation's steps alone, because m_fStart knows nothing of the time spent
    // before a resume.
    const unsigned done = m_nSteps - m_nStepsAtStart;
    if (done > 0)
    {
        const size_t open = m_stSearch.firstBad() - m_stSearch.lastGood();
        // Halvings left plus one for the parent check: 10 open commits give 4 + 1 = 5 steps, which
        // at 5 minutes each is 25 minutes. The floor of 2 keeps one halving in the estimate.
        const double left = std::ceil(std::log2(double(std::max<size_t>(open, 2)))) + 1;
        const double perStep = (monotonicSeconds() - m_fStart) / done;
        std::cout << "  " << m_nSteps << " steps decided; about " << fixed(left * perStep / 60, 1) << " min left ("
                  << fixed(left, 0) << " more steps of " << fixed(perStep / 60, 1) << " min)\n";
    }
    std::cout << std::flush;
}

// Returns 0 when the search found a commit or there was nothing to find and the outputs were
// written, 130 after a stop (the shell's code for an interrupt), and 1 otherwise. The first save
// makes the search resumable before any step is done.
int CBisect::run()
{
    save();
    m_fStart = monotonicSeconds();
    m_nStepsAtStart = m_nSteps;
    while (const std::optional<size_t> commit = m_stSearch.next())
    {
        progress(*commit);
        // Measured against commit 0 throughout, so the ratios of different steps can be compared.
        // The callback lets the search judge the blocks measured so far.
        const tagComparison comparison = measure(*commit, 0, [this, c = *commit](const std::vector<double>& logRatios) {
            return m_stSearch.decided(c, logRatios);
        });
        // Recording a half-measured step would fix a verdict on too few blocks; unrecorded, it is
        // measured anew on resume.
        if (m_bStopped)
        {
            save();
            return 130;
        }
        // Recorded and counted before saving, so the manifest holds this step before the next one
        // starts.
        m_stSearch.record(comparison);
        ++m_nSteps;
        save();
    }
    if (m_stSearch.verdict() == EVerdict::Found && !m_stCulprit)
    {
        tagCulprit culprit;
        culprit.nCommit = m_stSearch.firstBad();
        // Commits between the last good and the first bad one could not be tested, so the change
        // may lie in any of them: with 4 good and 7 bad, those are 5 and 6.
        for (size_t i = m_stSearch.lastGood() + 1; i < culprit.nCommit; ++i)
            culprit.vSkippedBeside.push_back(i);
        // Its own change: against its parent, unless that is good itself.
        const size_t parent = culprit.nCommit - 1;
        // With skipped commits beside it the parent has no usable build, and a parent of 0 is the
        // good commit, against which the search has measured already.
        if (culprit.vSkippedBeside.empty() && parent > 0)
        {
            std::cout << "confirming: " << shortSha(m_vCommits[culprit.nCommit].strSha) << " against its parent "
                      << shortSha(m_vCommits[parent].strSha) << "\n"
                      << std::flush;
            const double confidence = m_stOptions.stRules.fConfidence;
            const tagComparison own = measure(culprit.nCommit, parent, [confidence](const std::vector<double>& lr) {
                const tagPairedRatio ratio = pairedRatio(lr, confidence);
                // Enough blocks once the interval lies wholly on one side of 1, whichever way the
                // metric moved.
                return ratio.fLow && (*ratio.fLow > 1 || *ratio.fHigh < 1);
            });
            if (m_bStopped)
            {
                save();
                return 130;
            }
            // If this check fails the commit is still reported, just without figures against its
            // parent.
            if (!own.bFailed)
                culprit.stAgainstParent = withRatio(own, confidence);
        }
        m_stCulprit = culprit;
    }
    save();
    writeSummary(std::cout);
    const EVerdict verdict = m_stSearch.verdict();
    const bool written = writeOutputs();
    return (verdict == EVerdict::Found || verdict == EVerdict::NothingToFind) && written ? 0 : 1;
}

bool CBisect::writeOutputs() const
{
    COutputFile json(m_strJson), svg(m_strSvg);
    if (json.file())
        json.write(manifestJson(manifest()).dump(2) + "\n");
    if (svg.file())
    {
        std::optional<size_t> culprit;
        // One commit is marked in the plot only when no skipped neighbour could equally be the
        // cause.
        if (m_stCulprit && m_stCulprit->vSkippedBeside.empty())
            culprit = m_stCulprit->nCommit;
        writeBisectPlot(svg.stream(), m_vCommits, m_stSearch.comparisons(), m_stSearch.totalLogChange(), culprit,
                        m_stOptions.strMetric);
    }
    // A plain & rather than &&, so that the second file is closed even when the first fails.
    return json.close() & svg.close();
}

void CBisect::writeSummary(std::ostream& out) const
{
    const double confidence = m_stOptions.stRules.fConfidence;
    const tagCommit &good = m_vCommits.front(), &bad = m_vCommits.back();
    out << "search from " << shortSha(good.strSha) << " (good) to " << shortSha(bad.strSha) << " (bad): "
        << m_vCommits.size() - 1 << " commits, " << m_stSearch.comparisons().size() << " steps\n";
    for (const tagComparison& comparison : m_stSearch.comparisons())
    {
        const tagCommit& one = m_vCommits[comparison.nCommit];
        out << "  " << shortSha(one.strSha) << " against good: ";
        if (comparison.bFailed)
            out << "skipped: it failed to build or to run\n";
        else
            out << ratioText(comparison, confidence) << ", " << comparison.vLogRatios.size() << " blocks: "
                << (m_stSearch.places()[comparison.nCommit] == EPlace::Bad ? "as bad" : "as good") << "\n";
    }
    const size_t low = m_stSearch.lastGood(), high = m_stSearch.firstBad();
    // Every verdict but Found returns from this switch, so the code below can take high as the
    // changed commit.
    switch (m_stSearch.verdict())
    {
    case EVerdict::NothingToFind:
        out << "nothing to find: bad against good " << ratioText(m_stSearch.comparisons().front(), confidence)
            << " is within the threshold of " << fixed(100 * m_stOptions.stRules.fThreshold, 1) << "%\n";
        return;
    case EVerdict::Undecided:
        out << "undecided: the last step stayed undecided at " << m_stOptions.stRules.nMostBlocks
            << " blocks; the change lies after " << shortSha(m_vCommits[low].strSha) << " and up to "
            << shortSha(m_vCommits[high].strSha) << "\n";
        return;
    case EVerdict::Unbuildable:
        out << "not found: every commit in the way failed to build or to run\n";
        return;
    case EVerdict::Measuring:
        out << "interrupted: velkor-bisect --resume " << m_strFolder << " goes on\n";
        return;
    case EVerdict::Found: break;
    }
    const tagCommit& culprit = m_vCommits[high];
    if (m_stCulprit && !m_stCulprit->vSkippedBeside.empty())
    {
        out << "the change is one of these (the others failed to build or to run):\n";
        for (const size_t i : m_stCulprit->vSkippedBeside)
            out << "  " << m_vCommits[i].strSha << " " << m_vCommits[i].strSubject << "\n";
        out << "  " << culprit.strSha << " " << culprit.strSubject << "\n";
        return;
    }
    out << "first changed commit: " << culprit.strSha << " " << culprit.strSubject << "\n";
    const std::optional<double> total = m_stSearch.totalLogChange();
    const tagComparison* own = nullptr;
    if (m_stCulprit && m_stCulprit->stAgainstParent)
        own = &*m_stCulprit->stAgainstParent;
    else
        for (const tagComparison& comparison : m_stSearch.comparisons())
            if (comparison.nCommit == high && high == 1)
                own = &comparison;
    if (!own || !total)
        return;
    out << "  against its parent: " << ratioText(*own, confidence) << ", " << changeText(own->fRatio, m_stOptions.strMetric) << "\n";
    // Shares are taken in logarithms because ratios multiply: 0.95 out of a total of 0.90 is 0.051
    // / 0.105, about 49%.
    const double share = std::log(own->fRatio) / *total;
    out << "  it explains " << fixed(100 * share, 0) << "% of the change from good to bad ("
        << changeText(std::exp(*total), m_stOptions.strMetric) << ")";
    if (own->fLow && own->fHigh)
    {
        // For a total below 1 the division turns the interval round, hence the greater of the two.
        // With a total of 0.90 and an interval of 0.94 to 0.96 the shares are 0.59 and 0.39,
        // clearly less than the whole.
        const double a = std::log(*own->fLow) / *total, b = std::log(*own->fHigh) / *total;
        if (std::max(a, b) < kClearlyLess)
            out << "; clearly less than all of it: another change lies between " << shortSha(good.strSha) << " and "
                << shortSha(m_vCommits[high - 1].strSha) << " or after it up to " << shortSha(bad.strSha)
                << ", where a second search may start";
    }
    out << "\n";
}

// A stop takes precedence over the search's own verdict in the state written out.
tagBisectManifest CBisect::manifest() const
{
    return {m_stOptions, m_vCommits, m_stSearch.comparisons(), m_stCulprit,
            m_bStopped ? "interrupted" : verdictName(m_stSearch.verdict()), ""};
}

// A failed write is reported and the search goes on, since the steps are still held in memory and
// the next save writes them all again.
void CBisect::save() const
{
    if (const int error = writeFileWhole(m_strFolder + "/" + g_strBisectManifest, manifestJson(manifest()).dump(2) + "\n"))
        std::cerr << "velkor-bisect: the search's manifest cannot be written: " << strerror(error) << "\n";
}

} // namespace velkor
