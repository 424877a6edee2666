/*
 * Writes the gate's verdicts as JUnit XML: one suite, with one test case per series. The totals go
 * into the opening tags, so the series are counted in a first pass and written in a second. Both
 * passes sort a series by the same two facts, whether it is gated and its gate state, and they
 * must agree for the totals to match the elements below them.
 */
#include "store/output/HistoryJUnit.h"

#include "report/reading/DisplayText.h"
#include "store/output/HistoryText.h"

namespace velkor
{

namespace
{
struct tagCounts
{
    size_t nFailed = 0, nSkipped = 0;
};

// Adds each condition as 0 or 1. A series that is not gated counts as skipped even if its state is
// Failed, so no series lands in both counts; passed ones are in neither.
tagCounts countsOf(const tagHistoryResult& history)
{
    tagCounts counts;
    for (const tagHistorySeries& series : history.vSeries)
    {
        counts.nFailed += series.bGated && series.stGate.eState == EGateState::Failed;
        counts.nSkipped += !series.bGated || series.stGate.eState == EGateState::NotJudged;
    }
    return counts;
}

// Returns the value with its quotes, so callers write name= and nothing more. displayText runs
// before xmlText, so the escaping applies to the text as it will be shown.
std::string attribute(const std::string& text)
{
    return "\"" + xmlText(displayText(text)) + "\"";
}
}

void writeHistoryJUnit(std::ostream& out, const tagHistoryResult& history, const std::string& figureName)
{
    const tagCounts counts = countsOf(history);
    // With a single suite, the outer and inner elements carry the same totals, so the string is
    // built once. It starts with a space because it follows an attribute directly.
    const std::string totals = " tests=\"" + std::to_string(history.vSeries.size()) + "\" failures=\"" +
                               std::to_string(counts.nFailed) + "\" errors=\"0\" skipped=\"" +
                               std::to_string(counts.nSkipped) + "\"";
    const std::string suite = "velkor gate: " + figureTitle(figureName, history.eBetter);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=" << attribute(suite) << totals
        << ">\n  <testsuite name=" << attribute(suite) << totals << ">\n";
    out << "    <properties><property name=\"rule\" value=" << attribute(gateRulesText(history.stQuery))
        << "/></properties>\n";
    for (size_t s = 0; s < history.vSeries.size(); ++s)
    {
        const tagHistorySeries& series = history.vSeries[s];
        const std::string verdict = seriesGateText(series, history);
        out << "    <testcase classname=\"velkor.gate\" name="
            << attribute("series " + std::to_string(s + 1) + ": " + seriesName(series)) << ">";
        // These branches repeat the conditions of countsOf; change one and the other must follow.
        if (series.bGated && series.stGate.eState == EGateState::Failed)
        {
            out << "\n      <failure type=" << (history.stQuery.eGate == EGate::Slower ? "\"slower\"" : "\"changed\"") << " message=" << attribute(verdict) << ">" << xmlText(displayText(verdict));
            // The command is optional, so a failure without one holds just the verdict.
            if (const std::optional<std::string> search = searchCommand(series))
                out << "\n" << xmlText(displayText("the commit: " + *search));
            out << "</failure>\n    ";
        }
        else if (!series.bGated || series.stGate.eState == EGateState::NotJudged)
            out << "\n      <skipped message=" << attribute(verdict) << "/>\n    ";
        else
            out << "\n      <system-out>" << xmlText(displayText(verdict)) << "</system-out>\n    ";
        out << "</testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
}

} // namespace velkor
