/*
 * Runs command-line tools as child processes and builds the input text for them. The report and
 * store runners put their binary's path before the arguments and share one route: start, read to
 * the end, wait, pack the result. The log and trace makers start no process and only return text.
 */
#include "ReportRun.h"

#include "ChildProcess.h"

#include <algorithm>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace
{
const int kTimeoutMs = 120000;
}

ReportResult runReport(const TempDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), VELKOR_REPORT_BINARY);
    return runCommand(dir, args);
}

ReportResult runStore(const TempDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), VELKOR_STORE_BINARY);
    return runCommand(dir, args);
}

ReportResult runCommand(const TempDir& dir, const std::vector<std::string>& args)
{
    ChildProcess report(args, dir.path());
    report.readToEnd(kTimeoutMs);
    const int status = report.wait();
    // -1 marks a child that did not exit by itself, such as one killed by a signal; exit codes run
    // from 0 to 255, so it matches none.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, report.lines, report.standardError(),
            report.peakResidentMegabytes()};
}

std::string xmllint(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"/usr/bin/xmllint"};
    command.insert(command.end(), args.begin(), args.end());
    ChildProcess tool(command, dir.path());
    tool.readToEnd(kTimeoutMs);
    const int status = tool.wait();
    std::string output;
    // Joined without newlines, so output of several lines comes back as one.
    for (const std::string& line : tool.lines)
        output += line;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : "failed: " + tool.standardError();
}

// An unprefixed XPath name matches no namespaced element, so expressions pick SVG elements by
// local-name().
std::string svgValue(const TempDir& dir, const std::string& file, const std::string& expression)
{
    return xmllint(dir, {"--xpath", expression, file});
}

std::string syntheticLog(int frames, const std::vector<unsigned>& totals, const std::string& renderer)
{
    std::string log = "gl.vendor : Mesa/X.org\ngl.renderer : " + renderer +
                      "\ngl.version : OpenGL ES 3.2 Mesa 22.3.6\nswap_interval : 1\ntriangles : 500000\n";
    for (int i = 0; i < frames; ++i)
    {
        // The totals repeat in turn and must not be empty: {10, 20} over three frames gives 10,
        // 20, 10.
        const unsigned total = totals[size_t(i) % totals.size()];
        // The phases add up for totals from 1: 10 splits into 1 + 5 + 4.
        log += "Times : clr:1, bind:0, cpu:0, render:" + std::to_string(total / 2) + ", swap:" +
               std::to_string(total - 1 - total / 2) + ", tot:" + std::to_string(total) + "\n";
    }
    return log + "Caught signal 2\ncleaning...\ndone...\n";
}

std::string fastTrace(unsigned long long slow)
{
    std::string trace = "# velkor frame trace\n# trace_format : 2\n"
                        "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us\n";
    unsigned long long start = 0;
    for (int f = 1; f <= 1000; ++f)
    {
        // Of the 20 multiples of 50, the 5 that 200 divides take 134 and 15 take `slow`.
        const unsigned long long tot = f % 50 == 0 ? (f % 200 == 0 ? 134 : slow) : 14;
        // Swap takes what the other phases leave of the total, so `slow` must be at least 4;
        // gpu_us stays empty.
        trace += std::to_string(f) + "," + std::to_string(start) + ",1,0,1,2," + std::to_string(tot - 4) + "," +
                 std::to_string(tot) + ",\n";
        start += tot + 2; // 2 us between frames, which no phase holds
    }
    return trace;
}

std::string outputText(const ReportResult& result)
{
    std::string text;
    for (const std::string& line : result.lines)
        text += line + "\n";
    return text;
}

std::string allOutput(const ReportResult& result)
{
    return result.error + outputText(result);
}

// Matches a whole line, not a part of one.
bool contains(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}
