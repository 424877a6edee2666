// velkor-report: statistics, a per-frame CSV and a plot from velkor's
// timing lines.
#include "FrameReport.h"
#include "ReportWriters.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>

namespace
{
const char* const kDescription =
    "velkor-report reads velkor's output (a saved log, or standard input so that `velkor | velkor-report` works "
    "live) and prints frame-time statistics. Only lines of velkor's exact timing format are frames; every other "
    "line is passed over. A line that starts like a timing line but is malformed, or whose phases do not add up to "
    "its total, is counted and reported with its line number, never used.";

const char* const kFigures =
    "Figures, over the frames counted, from velkor's whole milliseconds:\n"
    "  mean            arithmetic mean of the phase\n"
    "  median/p95/p99  exact percentiles by nearest rank on the integer values: the smallest value that at least\n"
    "                  50 %, 95 %, 99 % of the frames do not exceed (p95 needs 20 frames, p99 needs 100)\n"
    "  max             greatest value\n"
    "  share           the phase's part of the summed frame time\n"
    "  time            summed frame totals (tot), the wall time that the frames cover\n"
    "  average         frames per second: frames / time\n"
    "  1% low          frames per second over the slowest 1% of frames: their number divided by their summed\n"
    "                  tot (needs 100 frames); 0.1% low the same over the slowest 0.1% (needs 1000 frames)\n"
    "Ctrl-C while reading does not stop velkor-report: velkor stops, and the summary follows at the end of input.\n"
    "A second Ctrl-C ends velkor-report at once.";

// The first interrupt belongs to velkor: the report waits for the end of its
// output and then summarises. The handler runs once and then the default
// action returns, so a second interrupt ends the report.
void ignoreFirstInterrupt()
{
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    // SA_RESTART resumes a blocked read of the log instead of letting it fail with EINTR, which
    // would look like a read error. SA_RESETHAND restores the default action as the first signal
    // is delivered.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

// Runs `write` on the opened stream and reports failure once. A failed open, a failed write and a
// failed close all leave the stream in a failed state, so the single test after the close covers
// the three.
template <typename Write>
bool writeFile(const std::string& path, Write write)
{
    std::ofstream file(path);
    if (file)
        write(file);
    // Closing flushes what is still buffered, so a full disk may show only here. Testing the
    // stream before this call would miss it.
    file.close();
    if (!file)
    {
        std::cerr << "velkor-report: cannot write " << path << "\n";
        return false;
    }
    return true;
}
}

// Opens the inputs and outputs that can fail early, reads the whole log, then writes the results.
// The exit code is 0 only when every requested file was written. Messages go to standard error,
// which keeps the summary on standard output clean for a pipe.
int main(int argc, char** argv)
{
    CLI::App app(kDescription, "velkor-report");
    std::string input = "-";
    U64 skip = 0;
    std::string csvPath, jsonPath, svgPath;
    app.add_option("LOG", input, "velkor's output; - or nothing reads standard input");
    app.add_option("--skip", skip, "leave out the first N frames (warm-up)")->option_text("N");
    app.add_option("--csv", csvPath,
                   "write one row per frame: frame number, elapsed ms at the frame's end, clr, bind, cpu, render, "
                   "swap, tot")
        ->option_text("FILE");
    app.add_option("--json", jsonPath, "write the summary as JSON; figures that need more frames are null")
        ->option_text("FILE");
    app.add_option("--svg", svgPath,
                   "write a plot: frame time over the run with the phases stacked, and the frame-time distribution")
        ->option_text("FILE");
    app.footer(kFigures);
    // The macro returns from main on --help or a bad option, so no file has been opened or emptied
    // by then.
    CLI11_PARSE(app, argc, argv);

    const bool fromStandardInput = input == "-";
    FILE* log = fromStandardInput ? stdin : fopen(input.c_str(), "rb");
    if (!log)
    {
        std::cerr << "velkor-report: cannot open " << input << ": " << strerror(errno) << "\n";
        return 1;
    }
    FILE* csv = nullptr;
    // Opened before any input is read, so a bad path fails at once and not at the end of a long
    // live run. Mode "w" empties an existing file even if the read then fails. Without --csv the
    // pointer stays null and is passed to the report as such.
    if (!csvPath.empty() && !(csv = fopen(csvPath.c_str(), "w")))
    {
        std::cerr << "velkor-report: cannot write " << csvPath << ": " << strerror(errno) << "\n";
        return 1;
    }

    ignoreFirstInterrupt();
    CFrameReport report(skip, csv);
    const bool read = report.read(log);
    if (!fromStandardInput)
        fclose(log);
    if (!read)
    {
        std::cerr << "velkor-report: cannot read " << input << "\n";
        return 1;
    }
    const std::string source = fromStandardInput ? "standard input" : input;
    // Buffered rows may reach the disk only in fclose, so its result decides whether the CSV is
    // whole. A failure ends the run before the summary is printed.
    if (csv && fclose(csv) != 0)
    {
        std::cerr << "velkor-report: cannot write " << csvPath << "\n";
        return 1;
    }
    writeSummary(std::cout, report, source);
    // The summary is already out, so a file that fails below does not cost the reader the figures.
    // The &= does not short-circuit: if the JSON fails and the SVG succeeds, both were tried,
    // `written` stays false and the exit code is 1.
    bool written = true;
    if (!jsonPath.empty())
        written &= writeFile(jsonPath, [&](std::ostream& out) { writeJson(out, report, source); });
    if (!svgPath.empty())
        written &= writeFile(svgPath, [&](std::ostream& out) { writeSvg(out, report, source); });
    return written ? 0 : 1;
}
