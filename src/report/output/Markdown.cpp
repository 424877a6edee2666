/*
 * Wraps a finished text summary in Markdown. The summary is used twice: its first line becomes the
 * heading and the whole text goes unchanged into a fenced block. Rows add a headline and a table
 * between the two, and fold the block away.
 */
#include "report/output/Markdown.h"

#include "report/output/ComparisonText.h"
#include "report/output/SetText.h"

#include <algorithm>
#include <sstream>

namespace velkor
{

namespace
{
// A cell's text that cannot end the cell or start markup early.
std::string cell(const std::string& text)
{
    std::string escaped;
    for (char c : text)
    {
        // A backslash keeps these characters literal, and a newline becomes a space because a
        // table row must stay on one line.
        if (c == '|' || c == '\\' || c == '*' || c == '_' || c == '`' || c == '<')
            escaped += '\\';
        escaped += c == '\n' ? ' ' : c;
    }
    return escaped;
}

void tableRow(std::ostream& out, const std::vector<std::string>& cells)
{
    out << "|";
    for (const std::string& text : cells)
        out << " " << cell(text) << " |";
    out << "\n";
}

// A fence longer than any run of backticks in the text, so that none ends it.
std::string fenceFor(const std::string& text)
{
    size_t longest = 0, run = 0;
    for (char c : text)
    {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // Three backticks is the least Markdown accepts; a text containing a run of three gets a fence
    // of four.
    return std::string(std::max<size_t>(3, longest + 1), '`');
}
}

void writeMarkdown(std::ostream& out, const std::string& summary, const std::vector<tagComparedRow>& rows)
{
    std::istringstream lines(summary);
    std::string heading;
    std::getline(lines, heading);
    out << "### " << cell(heading) << "\n\n";
    // The first primary row gives the headline; without one, the table follows the heading
    // directly.
    const auto primary = std::find_if(rows.begin(), rows.end(), [](const tagComparedRow& row) { return row.bPrimary; });
    if (primary != rows.end())
        out << "**" << cell(metricName(primary->stMetric) + ": " + verdictText(*primary)) << "**\n\n";
    if (!rows.empty())
    {
        tableRow(out, comparedRowsHeader());
        out << "|:--|--:|--:|--:|:--|--:|:--|\n";
        for (const tagComparedRow& row : rows)
            tableRow(out, comparedRowCells(row));
        out << "\n<details><summary>the whole report</summary>\n\n";
    }
    const std::string fence = fenceFor(summary);
    // The closing fence must start its own line, so a newline is added when the summary does not
    // end with one.
    out << fence << "text\n" << summary << (summary.empty() || summary.back() == '\n' ? "" : "\n") << fence << "\n";
    if (!rows.empty())
        out << "\n</details>\n";
}

} // namespace velkor
