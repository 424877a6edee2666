// The microsecond frame trace of a real velkor run.
#include "ChildProcess.h"
#include "ReportRun.h"
#include "TempDir.h"
#include "VelkorRun.h"
#include "format/TraceFormat.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace velkor;

namespace
{
// Must match the number of stage names listed in the first test below.
const int kStages = 6;

// A trace file taken apart by readTrace. `values` holds those comment lines that have the form
// "name : value", `columns` is the first line that is no comment, and `rows` are the fields of the
// lines after it.
struct Trace
{
    std::vector<std::string> header; // the comment lines, without "# "
    std::map<std::string, std::string> values;
    std::string columns;
    std::vector<std::vector<std::string>> rows;
};

// Splits a line at its commas and keeps empty fields, which stand for values that were not
// measured. An empty line gives no fields.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> result;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');)
        result.push_back(field);
    // getline yields nothing after a final comma, so "1,2," would give two fields; the third,
    // empty one is added here.
    if (!line.empty() && line.back() == ',')
        result.push_back("");
    return result;
}

Trace readTrace(const std::string& path)
{
    Trace trace;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
    {
        // Comment lines are recognised anywhere, so the end line after the rows lands in `header`
        // and `values` too.
        if (line.rfind("# ", 0) == 0)
        {
            trace.header.push_back(line.substr(2));
            const size_t colon = line.find(" : ");
            // Splits at the first " : ", so a value may itself contain one: "# a : b : c" gives
            // the name "a" and the value "b : c".
            if (colon != std::string::npos)
                trace.values[line.substr(2, colon - 2)] = line.substr(colon + 3);
        }
        else if (trace.columns.empty())
            trace.columns = line;
        else
            trace.rows.push_back(fields(line));
    }
    return trace;
}

struct TracedRun
{
    // The exit status, or -1 when a signal ended the process.
    int status;
    std::vector<std::string> lines;
};

// Stops velkor after at least `frames` frames. More may be printed before the signal takes effect,
// so callers compare with the lines returned and not with `frames`.
TracedRun runTraced(const TempDir& assets, const std::string& tracePath, int frames)
{
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"VELKOR_TRACE=" + tracePath});
    EXPECT_TRUE(readFrames(velkor, frames));
    velkor.signal(SIGINT);
    velkor.readToEnd(kVelkorLineTimeoutMs);
    const int status = velkor.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, velkor.lines};
}
}

TEST(FrameTrace, RowsAgreeWithTheTimingLines)
{
    TempDir assets;
    const TracedRun run = runTraced(assets, assets.file("trace.csv"), 5);
    EXPECT_EQ(run.status, 0);
    const Trace trace = readTrace(assets.file("trace.csv"));

    // The header names what was measured: the console's system block, line for line.
    ASSERT_FALSE(trace.header.empty());
    // readTrace cut the "# " off, so it is put back for the comparison with the marker.
    EXPECT_EQ("# " + trace.header[0], g_strTraceMarker);
    EXPECT_EQ(trace.header.at(1), std::string(g_strTraceVersionName) + " : " + std::to_string(g_nTraceVersion));
    // The header's first two lines are the marker and the version, so console line i is header
    // line i + 2. The system block ends where the triangle count is printed.
    for (size_t i = 0; i < run.lines.size() && run.lines[i] != "triangles : 500000"; ++i)
        EXPECT_EQ(trace.header.at(i + 2), run.lines[i]);
    EXPECT_EQ(trace.values.at("gpu_timer"), "GL_EXT_disjoint_timer_query");
    EXPECT_EQ(trace.columns, g_strTraceColumns);

    std::vector<std::string> timing;
    for (const std::string& line : run.lines)
        if (isTimingLine(line))
            timing.push_back(line);
    // After a clean stop the trace has exactly one row for each timing line; the loop below relies
    // on this to pair them by index.
    ASSERT_EQ(trace.rows.size(), timing.size());
    ASSERT_GE(timing.size(), 5u);
    for (size_t i = 0; i < timing.size(); ++i)
    {
        const std::vector<std::string>& row = trace.rows[i];
        ASSERT_EQ(row.size(), size_t(kColumnCount)) << i;
        for (size_t column = kColumnPresent; column < kColumnCount; ++column)
            EXPECT_EQ(row[column], "") << "no presentation reported in an X11 window";
        // In a row, field 0 is the frame's number from 1, field 1 its start, fields 2 to 7 the six
        // values of the timing line with tot last, and field 8 the GPU time. All times are in
        // microseconds.
        EXPECT_EQ(std::stoull(row[0]), i + 1);
        const auto milliseconds = timingValues(timing[i]);
        unsigned long long phases = 0;
        for (size_t p = 0; p < 6; ++p)
        {
            // The console subtracts readings already cut to milliseconds, so it can be off by just
            // under 1 ms either way. From 1900 to 2100 us it prints 2 - 1 = 1 ms for 200 us, a
            // difference of -800; from 1000 to 1999 us it prints 0 ms for 999 us. The difference
            // therefore has to be signed.
            const long long us = std::stoll(row[2 + p]), ms = (long long)milliseconds[p];
            // The same clock readings, truncated to milliseconds on the console.
            EXPECT_LT(std::llabs(us - 1000 * ms), 1000) << "frame " << i + 1 << " phase " << p;
            // Index 5 is tot, which is compared with the sum and must not be part of it.
            if (p < 5)
                phases += std::stoull(row[2 + p]);
        }
        EXPECT_EQ(phases, std::stoull(row[7])) << "frame " << i + 1;
        // The first frame has no row before it to compare with, and its GPU time is not demanded.
        if (i > 0)
        {
            // A frame may not start before the one before it has ended, though there may be a gap
            // between them.
            EXPECT_GE(std::stoull(row[1]), std::stoull(trace.rows[i - 1][1]) + std::stoull(trace.rows[i - 1][7]));
            ASSERT_FALSE(row[8].empty()) << "frame " << i + 1 << " has no GPU time";
            EXPECT_GT(std::stoull(row[8]), 0u);
        }
    }

    unsigned long long startup = 0;
    for (const char* stage : {"window", "shaders", "tessellation", "upload", "texture", "first_frame"})
    {
        // `at` throws if the stage is missing, which fails the test just as an empty value does.
        const std::string value = trace.values.at(std::string("startup.") + stage + "_us");
        ASSERT_FALSE(value.empty()) << stage;
        startup += std::stoull(value);
    }
    // The last stage is the first frame itself, so it has to equal that row's tot.
    EXPECT_EQ(trace.values.at("startup.first_frame_us"), trace.rows[0][7]);
    // The stages must fit into the time up to the end of the first frame. Time between stages may
    // belong to none of them, so the sum can be smaller.
    EXPECT_LE(startup, std::stoull(trace.rows[0][1]) + std::stoull(trace.rows[0][7]));
    // With the six stages found above, this count shows that the header has no others.
    EXPECT_EQ(std::count_if(trace.header.begin(), trace.header.end(),
                            [](const std::string& line) { return line.rfind("startup.", 0) == 0; }),
              kStages);
}

// velkor through a shell line ("$0" is velkor) in `dir`, ending by itself.
TracedRun runShell(const TempDir& dir, const std::string& script, const std::vector<std::string>& environment)
{
    // With -c, bash takes the argument after the script as $0, so the binary's path needs no
    // quoting inside the script.
    ChildProcess shell({"/bin/bash", "-c", script, VELKOR_BINARY}, withTexture(dir), environment);
    shell.readToEnd(kVelkorLineTimeoutMs);
    const int status = shell.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shell.lines};
}

// A trace that cannot be written costs the run nothing but one line.
TEST(FrameTrace, UnwritableTraceLeavesTheRunGoing)
{
    struct Case
    {
        const char* script;
        const char* path;
        const char* line;
    };
    // The second path holds a newline followed by the start of a timing line; it must be printed
    // as \n, so that the message stays one line and is not read as a frame. In the third case the
    // file may not grow past one block of 1024 bytes. The ignored XFSZ stays ignored across exec,
    // so the write fails with an error and no signal kills velkor.
    const Case cases[] = {
        {"exec \"$0\"", "/nonexistent-dir/trace.csv",
         "Frame trace not written: cannot open /nonexistent-dir/trace.csv: No such file or directory"},
        {"exec \"$0\"", "/nonexistent-dir/a\nTimes : clr:0",
         "Frame trace not written: cannot open /nonexistent-dir/a\\nTimes : clr:0: No such file or directory"},
        // A full disk, as far as the trace can tell.
        {"ulimit -f 1; trap '' XFSZ; exec \"$0\"", "trace.csv", "Frame trace stopped: cannot write trace.csv: File too large"},
    };
    for (const Case& c : cases)
    {
        TempDir assets;
        // VELKOR_FRAMES makes the run end by itself after six frames, so no signal is needed.
        const TracedRun run = runShell(assets, c.script, {std::string("VELKOR_TRACE=") + c.path, "VELKOR_FRAMES=6"});
        EXPECT_EQ(run.status, 0) << c.path;
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), c.line), 1) << c.path;
        EXPECT_EQ(countTimingLines(run.lines), 6u) << c.path;
        EXPECT_EQ(run.lines.back(), "done...") << c.path;
    }
}

// A path that names what the trace must not become is refused before
// anything is written to it, with one line, and the run goes on.
TEST(FrameTrace, PathsThatMustNotBeWritten)
{
    struct Case
    {
        const char* what;
        std::string script;
        std::string path;
        std::string line;
    };
    TempDir assets;
    // Opening a FIFO for writing normally blocks until a reader comes, and none ever does here: a
    // velkor that opened it that way would hang until the time-out.
    ASSERT_EQ(mkfifo(assets.file("fifo").c_str(), 0600), 0);
    writeText(assets.file("victim.txt"), "not the trace's\n");
    // A relative target is looked up from the link's own directory, so both links point inside
    // `assets`.
    ASSERT_EQ(symlink("victim.txt", assets.file("link.csv").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.csv", assets.file("dangling.csv").c_str()), 0);
    const std::string texture = readText(VELKOR_ASSETS_DIR "/texture.jpg");
    // Only the last script redirects velkor's output. It shows the file afterwards so that the
    // same checks can read the lines, and it saves velkor's status first, because cat would
    // replace `$?`.
    const Case cases[] = {
        {"a FIFO without a reader", "exec \"$0\"", "fifo", "Frame trace not written: fifo is not a regular file"},
        {"a device", "exec \"$0\"", "/dev/full", "Frame trace not written: /dev/full is not a regular file"},
        {"the texture", "exec \"$0\"", "texture.jpg", "Frame trace not written: texture.jpg is the texture"},
        {"a link to a file", "exec \"$0\"", "link.csv", "Frame trace not written: link.csv is a symbolic link"},
        {"a link to nothing", "exec \"$0\"", "dangling.csv",
         "Frame trace not written: dangling.csv is a symbolic link"},
        {"standard output's file", "\"$0\" > out.log; status=$?; cat out.log; exit $status", "out.log",
         "Frame trace not written: out.log is standard output's file"},
    };
    for (const Case& c : cases)
    {
        const TracedRun run = runShell(assets, c.script, {"VELKOR_TRACE=" + c.path, "VELKOR_FRAMES=2"});
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), c.line), 1) << c.what;
        // The texture is loaded as usual, even when its own path was the one asked for.
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(),
                             "Texture loaded : Color channels = 3, w = 512, h = 512"),
                  1)
            << c.what;
        EXPECT_EQ(countTimingLines(run.lines), 2u) << c.what;
        // In the last case, a trace written into standard output's file would show up here as its
        // marker line.
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), g_strTraceMarker), 0) << c.what;
        EXPECT_EQ(readText(assets.file("texture.jpg")), texture) << c.what;
        EXPECT_EQ(readText(assets.file("victim.txt")), "not the trace's\n") << c.what;
        // Opening a dangling link in order to create a file would create its target, so the target
        // must still be absent.
        EXPECT_FALSE(std::filesystem::exists(assets.file("nowhere.csv"))) << c.what;
        // The cases share one directory, and withTexture's copy_file throws if the file is already
        // there, so the copy goes before the next case.
        std::remove(assets.file("texture.jpg").c_str());
    }
}

// A run that cannot start leaves the trace of the last run that did as it
// was: the file is emptied only once frames can follow.
TEST(FrameTrace, RunThatCannotStartKeepsTheLastTrace)
{
    // A platform, a device, a display and a frame count that velkor is expected to refuse, each
    // ending the run with status 1.
    const std::vector<std::string> cases[] = {
        {"VELKOR_PLATFORM=nowhere"},
        {"VELKOR_PLATFORM=device", "VELKOR_DEVICE=99"},
        {"DISPLAY=:65000"},
        {"VELKOR_FRAMES=0"},
    };
    for (const std::vector<std::string>& environment : cases)
    {
        TempDir assets;
        // Begins with the trace's marker, as a trace left by an earlier run would.
        const std::string kept = std::string(g_strTraceMarker) + "\n# the last run's rows\n1,2,3\n";
        writeText(assets.file("keep.csv"), kept);
        std::vector<std::string> overrides = environment;
        overrides.push_back("VELKOR_TRACE=keep.csv");
        const TracedRun run = runShell(assets, "exec \"$0\"", overrides);
        EXPECT_EQ(run.status, 1) << environment[0];
        EXPECT_EQ(readText(assets.file("keep.csv")), kept) << environment[0];
    }
}

namespace
{
struct Ending
{
    const char* what;
    int signal;          // sent to velkor after a few frames; 0: ended by a closed pipe
    int expectedStatus;  // exit status, or the signal that ended velkor
    bool closed;         // the trace ends with its end line
};

// The trace's rows, as velkor-report reads them: its frame count.
std::string reportedFrames(const TempDir& dir, std::vector<std::string>& warnings)
{
    // No seconds are skipped, so the reported count can be compared with the number of rows in the
    // file.
    const ReportResult report = runReport(dir, {"--skip-seconds", "0", "trace.csv"});
    std::string frames;
    for (const std::string& line : report.lines)
    {
        if (line.rfind("frames: ", 0) == 0)
            frames = line;
        // Warnings are added to what the vector already holds, so the caller passes an empty one.
        if (line.rfind("warning: ", 0) == 0)
            warnings.push_back(line);
    }
    return frames;
}
}

// However velkor ends, the trace holds every frame but the last second's,
// and velkor-report reads all of it and says whether velkor finished it.
TEST(FrameTrace, EveryEndLeavesTheRowsWritten)
{
    // Only SIGKILL cannot be caught, so it is the only ending that leaves the trace without its
    // end line.
    const Ending endings[] = {
        {"SIGTERM", SIGTERM, 0, true},
        {"SIGHUP", SIGHUP, 0, true},
        {"a closed pipe", 0, 1, true},
        {"SIGKILL", SIGKILL, SIGKILL, false},
    };
    for (const Ending& ending : endings)
    {
        TempDir assets;
        int status = 0;
        // `printed` counts all the timing lines received, `safe` those whose rows must be in the
        // trace however velkor ended.
        size_t printed = 0, safe = 0;
        std::vector<std::string> lines;
        std::string error;
        if (ending.signal)
        {
            ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"VELKOR_TRACE=trace.csv"});
            ASSERT_TRUE(readFrames(velkor, 3)) << ending.what;
            // Frames whose lines came over a second and a frame before the
            // end must be in the trace.
            safe = countTimingLines(velkor.lines);
            const auto since = std::chrono::steady_clock::now();
            // 1200 ms is longer than the one second of rows that may be lost, so the frames
            // counted in `safe` are old enough by then. Reading on meanwhile keeps the output pipe
            // from filling up and holding velkor back.
            while (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(1200))
                ASSERT_TRUE(readFrames(velkor, 1)) << ending.what;
            ASSERT_TRUE(readFrames(velkor, 1)) << ending.what;
            velkor.signal(ending.signal);
            velkor.readToEnd(kVelkorLineTimeoutMs);
            const int wait = velkor.wait();
            // For a killed process this is the signal's number, which is what expectedStatus holds
            // for SIGKILL.
            status = WIFEXITED(wait) ? WEXITSTATUS(wait) : WIFSIGNALED(wait) ? WTERMSIG(wait) : -1;
            lines = velkor.lines;
            error = velkor.standardError();
        }
        else
        {
            // head leaves after 40 lines, and velkor's later writes find the pipe closed.
            // PIPESTATUS[0] is velkor's own status; the pipeline's would be head's.
            const TracedRun run = runShell(assets, "\"$0\" | head -n 40; exit ${PIPESTATUS[0]}",
                                           {"VELKOR_TRACE=trace.csv"});
            status = run.status;
            lines = run.lines;
            // All frames that head let through must be in the trace. velkor may have traced more
            // than these, so the check below is "at least".
            safe = countTimingLines(lines);
        }
        printed = countTimingLines(lines);
        EXPECT_EQ(status, ending.expectedStatus) << ending.what << "\n" << error;

        const Trace trace = readTrace(assets.file("trace.csv"));
        EXPECT_GE(trace.rows.size(), safe) << ending.what;
        // Equality holds only for the signals velkor catches: SIGKILL may cost the last rows, and
        // behind the closed pipe there may be rows whose lines were never seen.
        if (ending.signal != SIGKILL && ending.signal)
        {
            EXPECT_EQ(trace.rows.size(), printed) << ending.what;
            // As for Ctrl-C: the frame in progress finishes, then velkor cleans up.
            const auto caught = std::find(lines.begin(), lines.end(), "Caught signal " + std::to_string(ending.signal));
            ASSERT_NE(caught, lines.end()) << ending.what;
            EXPECT_LE(std::count_if(caught, lines.end(), isTimingLine), 1) << ending.what;
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                      (std::vector<std::string>{"cleaning...", "done..."}))
                << ending.what;
        }
        // The map holds a name once at most, so the count is 0 or 1 and can be compared with the
        // flag.
        EXPECT_EQ(trace.values.count(g_strTraceEndName), size_t(ending.closed)) << ending.what;
        if (ending.closed)
        {
            EXPECT_EQ(trace.values.at(g_strTraceEndName), std::to_string(trace.rows.size())) << ending.what;
        }

        std::vector<std::string> warnings;
        // velkor-report must use exactly the rows read here, even from a trace without its end
        // line.
        EXPECT_EQ(reportedFrames(assets, warnings),
                  "frames: " + std::to_string(trace.rows.size()) + ", from the trace's microseconds")
            << ending.what;
        // A finished trace must give no warning at all, and an unfinished one only this warning.
        const std::vector<std::string> expected =
            ending.closed ? std::vector<std::string>{}
                          : std::vector<std::string>{"warning: the trace ends without its end line: velkor did not "
                                                     "finish it, and its last second of frames may be missing"};
        EXPECT_EQ(warnings, expected) << ending.what;
    }
}
