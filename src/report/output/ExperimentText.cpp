/*
 * Writes an experiment's report as plain text, from the most general to the most detailed.
 * writeExperiment gives the setup, how the run ended, what was left out and the facts that colour
 * the reading, then the headline verdict, the table, its legend, the drift and the interference.
 * With no complete block it stops after the headline and the interference. The helpers print
 * nothing when they have nothing to say, so the caller need not test first.
 */
#include "report/output/ExperimentText.h"

#include "report/output/ComparisonText.h"
#include "report/output/SetText.h"
#include "report/output/SystemText.h"
#include "report/output/Text.h"
#include "report/reading/DisplayText.h"

#include <algorithm>

namespace velkor
{

namespace
{
void facts(std::ostream& out, const tagExperimentResult& e)
{
    for (int arm = 0; arm < kArmCount; ++arm)
        if (e.vBlank[size_t(arm)])
            out << "warning: the " << g_strArmNames[arm] << "'s runs drew nothing: " << g_strBlankFramesText << "\n";
    if (!e.strSoftwareRenderer.empty())
        out << "fact: the renderer is " << e.strSoftwareRenderer << ", a software renderer: these frames measure the CPU\n";
    // Both are needed: an interval that is known but did not pace the swaps is not worth a line,
    // and without a number there is none to print.
    if (e.bSwapsPaced && e.nSwapInterval)
        out << "fact: swap interval " << *e.nSwapInterval
            << " in force: frames wait for the display's refresh, which may hide a change\n";
    if (!e.vArmDifferences.empty())
    {
        out << "fact: the arms ran on different systems:\n";
        for (const tagSystemDifference& difference : e.vArmDifferences)
            out << "  " << differenceText(difference) << "\n";
    }
    for (int arm = 0; arm < kArmCount; ++arm)
        if (const std::optional<tagClusters>& regimes = e.vRegimes[size_t(arm)])
        {
            // The clusters hold indices, not names. They point into vRunNames of the same arm, so
            // the two must be kept in the same order.
            std::vector<std::string> low, high;
            for (size_t i : regimes->vLow)
                low.push_back(e.vRunNames[size_t(arm)][i]);
            for (size_t i : regimes->vHigh)
                high.push_back(e.vRunNames[size_t(arm)][i]);
            out << "fact: the " << g_strArmNames[arm] << "'s runs fall into two regimes of "
                << metricName(e.stPrimary) << ": " << fixed(regimes->fLowMin, 2) << " to "
                << fixed(regimes->fLowMax, 2) << " (" << joined(low) << ") and " << fixed(regimes->fHighMin, 2)
                << " to " << fixed(regimes->fHighMax, 2) << " (" << joined(high)
                << "); the blocks pair them at random, so they widen the interval, not bias it\n";
        }
}

std::string signedPercent(double value)
{
    // Zero counts as positive and reads "+0.0 %"; negative values bring their own minus sign.
    return (value >= 0 ? "+" : "") + fixed(value, 1) + " %";
}

// Over the experiment's own span, never extrapolated beyond it.
void drift(std::ostream& out, const tagExperimentResult& e)
{
    // The binding follows the array's order, so it relies on the baseline being arm 0 and the
    // candidate arm 1.
    const auto& [baseline, candidate] = e.vDriftPercent;
    // One arm's drift alone says nothing about whether the arms share it, so both must be there.
    if (!baseline || !candidate)
        return;
    out << "drift: over the experiment's " << fixed(e.fSpanHours * 60.0, 0) << " min, " << metricName(e.stPrimary)
        << " moved " << signedPercent(*baseline) << " in the baseline's runs and " << signedPercent(*candidate)
        << " in the candidate's (Theil-Sen); each block pairs runs taken minutes apart, so the ratios cancel a drift "
           "the arms share\n";
}

// Each phrase ends in "in" because interference() goes on with the count of runs. The limits (10
// points, 5 points, 10 %, 10 degrees) are only words here and must be kept in step with the rule
// that fills vInterference.
std::string interferenceText(EInterference kind, const tagExperimentResult& e)
{
    // Stays empty if no level is held for this kind; only the first two phrases use it.
    std::string usual;
    for (const tagInterferenceLevel& level : e.vInterferenceLevels)
        if (level.eKind == kind)
            usual = fixed(level.fUsual, 1) + " %";
    switch (kind)
    {
    case EInterference::OtherProcesses:
        return "other processes took 10 points more of the CPUs than in the experiment's usual run (" + usual + ") in";
    case EInterference::Steal:
        return "the hypervisor stole 5 points more of the CPUs than in the experiment's usual run (" + usual + ") in";
    case EInterference::Frequency: return "a CPU's frequency fell more than 10 % below its start in";
    case EInterference::Temperature: return "a thermal zone rose more than 10 degrees C in";
    }
    return "";
}

// The runs that ran whole: those every kind of interference is judged over.
size_t runsJudged(const tagExperimentResult& e)
{
    // This is the "of" part of the count, so failed and interrupted runs do not make interference
    // look rarer than it was.
    return size_t(std::count_if(e.vRuns.begin(), e.vRuns.end(), [](const tagExperimentRun& run) {
        return !run.stRun.bFailed && !run.stRun.bInterrupted;
    }));
}

const char* interferenceUnit(EInterference kind)
{
    return kind == EInterference::Temperature ? " degrees C" : " %";
}

// One line per kind of interference, naming its runs and the worst.
void interference(std::ostream& out, const tagExperimentResult& e)
{
    // Kinds are reported in this order, not in the order the items were found.
    for (EInterference kind : {EInterference::OtherProcesses, EInterference::Steal, EInterference::Frequency,
                               EInterference::Temperature})
    {
        std::vector<std::string> runs;
        // Points into e.vInterference, which is not changed here. Null after the loop means that
        // no run had this kind.
        const tagInterference* worst = nullptr;
        for (const tagInterference& item : e.vInterference)
            if (item.eKind == kind)
            {
                runs.push_back(displayText(item.strRun));
                // Strictly greater, so of equal values the first one found is named as the worst.
                if (!worst || item.fValue > worst->fValue)
                    worst = &item;
            }
        if (!worst)
            continue;
        out << "warning: interference: " << interferenceText(kind, e) << " " << runs.size() << " of "
            << plural(runsJudged(e), "run") << " (at worst " << fixed(worst->fValue, 1) << interferenceUnit(kind)
            << ", " << displayText(worst->strRun) << "): " << joined(runs) << "\n";
    }
    // Both shares are dereferenced below, so armsDifferInLoad may answer true only when both are
    // present.
    if (armsDifferInLoad(e))
        out << "warning: the arms ran beside different loads: other processes took " << fixed(*e.vOtherCpu[0], 1)
            << " % of the CPUs in the baseline's runs and " << fixed(*e.vOtherCpu[1], 1) << " % in the candidate's\n";
}
}

void writeExperiment(std::ostream& out, const tagExperimentResult& e)
{
    const tagExperimentManifest& m = e.stManifest;
    out << "velkor-report: experiment " << displayText(m.strFolder) << ": " << e.nCompleteBlocks << " complete of "
        << plural(m.nBlocksPlanned, "block") << " planned (seed " << m.nSeed << ")\n";
    for (int arm = 0; arm < kArmCount; ++arm)
        out << g_strArmNames[arm] << ": '" << displayText(m.strCommands[arm]) << "'\n";
    // The end is told only when it is out of the ordinary: missing, a full disk, or some other
    // recorded word. A complete end prints nothing.
    if (!m.strEnd)
        out << "end: no end recorded: the runner did not finish (it was killed, or is still running)\n";
    else if (*m.strEnd == manifest::kEndDiskFull)
        out << "end: the disk filled; the experiment stopped with the runs recorded here\n";
    else if (*m.strEnd != manifest::kEndComplete)
        out << "end: " << displayText(*m.strEnd) << "\n";
    if (!m.vEnvironment.empty())
        out << "environment: " << displayText(joined(m.vEnvironment)) << "\n";
    for (const std::string& warning : m.vPreflightWarnings)
        out << "preflight: " << displayText(warning) << "\n";
    out << "warm-up: " << warmUpText(e.stWarmUp, true) << "\n";
    for (const tagDroppedBlock& dropped : e.vDroppedBlocks)
        out << "left out: block " << dropped.nBlock << ": " << dropped.strReason << "\n";
    facts(out, e);
    // Returns before the table, legend and drift, but still names the interference, which may help
    // to explain why no block was completed.
    if (!e.nCompleteBlocks)
    {
        // A failed or missing arm is no evidence of sameness: no verdict at all.
        out << "headline: no complete block (both arms run whole, with frames past the warm-up); nothing to compare\n";
        interference(out, e);
        return;
    }
    // May be the end iterator, when the primary figure is not among the rows.
    const auto primary =
        std::find_if(e.vRows.begin(), e.vRows.end(), [](const tagComparedRow& row) { return row.bPrimary; });
    const bool unresolved = std::find(e.vBelowResolution.begin(), e.vBelowResolution.end(), e.stPrimary) !=
                            e.vBelowResolution.end();
    // The order of the tests matters: a figure below the resolution gets its reason first, then a
    // missing row is caught, and only after that is the iterator dereferenced.
    out << "headline, " << metricName(e.stPrimary) << ": "
        << (unresolved                 ? "- (" + belowResolutionText(e.nUnitUs) + ")"
            : primary == e.vRows.end() ? std::string("not a figure of the runs")
                                       : verdictText(*primary));
    // A verdict that holds on a busy machine holds for a busy machine.
    if (e.fSaturatedOtherCpu)
        out << "; on a busy machine: other processes took " << fixed(*e.fSaturatedOtherCpu, 1)
            << " % of the CPUs in the usual run";
    out << "\n";
    writeComparedRows(out, e.vRows);
    // The two can differ because the medians ignore the pairing. Baselines 10, 20, 30 against
    // candidates 12, 19, 36 have medians 20 and 19, a fall, yet two of the three block ratios are
    // 1.2. The ratio is dereferenced only once mediansDisagree() has said yes.
    for (const tagComparedRow& row : e.vRows)
        if (row.bPrimary && row.mediansDisagree())
            out << "note: the medians (" << significant(row.fBaseline, 3) << " against "
                << significant(row.fCandidate, 3) << ") and the ratio (" << ratioNumber(*row.fRatio)
                << ") point different ways: the medians pool runs taken at different moments, the ratio compares "
                   "each block's two runs, taken together; the ratio is the comparison\n";
    // These figures have no verdict in the table, so they are named here with the reason.
    if (!e.vBelowResolution.empty())
    {
        std::vector<std::string> names;
        for (const tagMetricId& metric : e.vBelowResolution)
            names.push_back(metricName(metric));
        out << "not compared: " << joined(names) << " (" << belowResolutionText(e.nUnitUs) << ")\n";
    }
    out << pairedLegend() << "\n";
    drift(out, e);
    interference(out, e);
}

} // namespace velkor
