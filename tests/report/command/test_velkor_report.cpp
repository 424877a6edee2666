// The real velkor-report binary on logs and traces that the tests write.
#include "HandWorkedLog.h"
#include "PeakMemory.h"
#include "ReportRun.h"
#include "format/TraceFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <iterator>
#include <sstream>

namespace
{
// Each test writes logs or traces into a temporary directory, runs the built velkor-report there
// and checks its exit status, its standard output as lines, its standard error and the files it
// wrote, which are read back and parsed as JSON or passed to xmllint. The statuses follow one
// scheme: 0 for a report, 1 for input without usable frames or an output that fails, 2 for a
// command line that is refused. This block stands in front of the timing lines wherever a test
// needs a named system; its 18 keys are counted by SystemBlockHeadsTheSummaryAndTheJson, so a key
// added here changes that number too.
const char* const kSystemBlock = "gl.vendor : Mesa/X.org\n"
                                 "gl.renderer : llvmpipe (LLVM 15.0.6, 256 bits)\n"
                                 "gl.version : OpenGL ES 3.2 Mesa 22.3.6\n"
                                 "gl.shading_language_version : OpenGL ES GLSL ES 3.20\n"
                                 "egl.vendor : Mesa Project\n"
                                 "egl.version : 1.5\n"
                                 "config.red_size : 8\n"
                                 "config.green_size : 8\n"
                                 "config.blue_size : 8\n"
                                 "config.alpha_size : 8\n"
                                 "config.depth_size : 16\n"
                                 "config.stencil_size : 0\n"
                                 "config.samples : 0\n"
                                 "surface.width : 1440\n"
                                 "surface.height : 540\n"
                                 "swap_interval : 1\n"
                                 "swap_interval.min : 1\n"
                                 "swap_interval.max : 1\n";
// Two folders of `runs` runs each, every frame of the first `baselineMs`,
// of the second `candidateMs`; `closing` ends every log of its folder.
void writeTwoFolders(const TempDir& dir, const std::array<std::string, 2>& folders, int runs,
                     const std::array<unsigned, 2>& totalsMs, const std::array<std::string, 2>& closing = {})
{
    // The index f picks the folder, its frame total and its closing text together, so the three
    // arrays must be in the same order. With the default closing, both texts are empty and a log
    // ends where syntheticLog ends it.
    for (size_t f = 0; f < 2; ++f)
    {
        // Makes one level only, so a folder name may not hold a path whose parent does not exist
        // yet. It must come before the writes below, which put files into it.
        std::filesystem::create_directory(dir.file(folders[f]));
        // Runs count from 1 and the zero in the name is fixed text, so names keep two digits up to
        // nine runs: run 6 becomes run-06.log. The runs of a folder are identical, which leaves no
        // spread between them, and the expected ratios can be worked out from the totals alone.
        for (int run = 1; run <= runs; ++run)
            writeText(dir.file(folders[f] + "/run-0" + std::to_string(run) + ".log"),
                      std::string(kSystemBlock) + syntheticLog(150, {totalsMs[f]}) + closing[f]);
    }
}
}

// Compares the whole standard output with one expected list, so a line added, dropped or moved
// fails here first. The numbers come from three frames of 10, 20 and 30 ms: 3 frames in 0.060 s
// give 50.0 frames/s, the mean is 20, and the spread over all three is sqrt((100 + 0 + 100) / 3) =
// 8.16 ms, 41% of the mean.
TEST(VelkorReport, SummaryOfAHandWorkedLog)
{
    // The directory also serves as the place where the command runs: the file names in the
    // arguments are relative to it, and the report repeats them as they were given.
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    // The default warm-up of 2 s would leave out all three frames of this 60 ms log and turn the
    // report into a failure, so it is switched off here and in the other tests on short inputs.
    const ReportResult result = runReport(dir, {"run.log", "--skip-seconds", "0"});
    EXPECT_EQ(result.status, 0);
    // Kept apart from the list below because the verbose output must open with the same two lines;
    // both comparisons use this one copy.
    const std::vector<std::string> head = {"velkor-report: run.log",
                                           "50.0 frames/s +/- 41% frame to frame, 3 frames; frame time median 20 ms; "
                                           "warning: too few frames for a p99 (it needs 100): measure longer"};
    // The shares are sums over the 60 ms: render takes 5 + 10 + 20 = 35 ms, or 58.3%, and swap 4 +
    // 9 + 8 = 21 ms, or 35.0%. The tot row keeps its median and spread because its median reaches
    // the 20 ms that whole milliseconds can carry, while each phase has a dash there. Its
    // percentiles are dashes for another reason: three frames are fewer than the 10 that even a
    // p90 needs.
    EXPECT_EQ(result.lines, std::vector<std::string>({
                                head[0],
                                head[1],
                                "system: not named in the input (velkor prints it at start-up)",
                                "warm-up: nothing left out",
                                "frames: 3",
                                "warning: the log ends without velkor's closing lines (cleaning... done...): the run "
                                "was cut short, and its last frame may be missing",
                                "time: 0.060 s",
                                "average: 50.0 frames/s",
                                "phase        min      mean       std    cv   median      p90      p95      p99    p99.9"
                                "      max   share",
                                "clr            0      1.00         -     -        -        -        -        -        - "
                                "       2    5.0%",
                                "bind           0      0.00         -     -        -        -        -        -        - "
                                "       0    0.0%",
                                "cpu            0      0.33         -     -        -        -        -        -        - "
                                "       1    1.7%",
                                "render         5     11.67         -     -        -        -        -        -        - "
                                "      20   58.3%",
                                "swap           4      7.00         -     -        -        -        -        -        - "
                                "       9   35.0%",
                                "tot           10     20.00      8.16   41%       20        -        -        -        - "
                                "      30  100.0%",
                                "-: too few frames (p90 needs 10, p95 needs 20, p99 needs 100, p99.9 needs 1000)",
                                "-: no median, percentiles or spread of clr, bind, cpu, render, swap: values under 20 "
                                "ms, which whole milliseconds cannot carry; a trace has the microseconds "
                                "(VELKOR_TRACE=FILE; scripts/run and scripts/compare keep one)",
                                "lows: 1% needs at least 100 frames; 0.1% needs at least 1000 frames",
                                "stutter: 0 frames (0.0%) longer than twice the median (40 ms)",
                                "malformed lines, not used: 1 (line 8)",
                                "frames whose phases do not add up to tot, not used: 1 (line 7)",
                            }));
    // --verbose: each low on its own line, and the lines passed over counted.
    const ReportResult verbose = runReport(dir, {"run.log", "--skip-seconds", "0", "--verbose"});
    EXPECT_EQ(verbose.status, 0);
    // Four more lines than the plain summary: the single line of lows becomes four, which adds
    // three, and the count of the other lines passed over adds one.
    ASSERT_EQ(verbose.lines.size(), result.lines.size() + 4);
    EXPECT_EQ(std::vector<std::string>(verbose.lines.begin(), verbose.lines.begin() + 2), head);
    // Only the head and the last eight lines are compared for the verbose run; the size check
    // above covers the lines between them. The tail takes in the four lows, the stutter, the two
    // kinds of unused lines and the count of passed-over lines.
    EXPECT_EQ(std::vector<std::string>(verbose.lines.end() - 8, verbose.lines.end()),
              std::vector<std::string>({"1% low, mean of the slowest 1%: needs at least 100 frames",
                                        "1% low, p99 frame time: needs at least 100 frames",
                                        "0.1% low, mean of the slowest 0.1%: needs at least 1000 frames",
                                        "0.1% low, p99.9 frame time: needs at least 1000 frames",
                                        "stutter: 0 frames (0.0%) longer than twice the median (40 ms)",
                                        "malformed lines, not used: 1 (line 8)",
                                        "frames whose phases do not add up to tot, not used: 1 (line 7)",
                                        "other lines passed over: 4"}));
}

// Follows the system block into the text and the JSON, with figures that are easy to work by hand:
// one frame of 1 ms and 119 of 40 ms last 1 + 4760 = 4761 ms. With 120 frames there are enough for
// a p99, which needs 100, and too few for a p99.9, which needs 1000, so one run shows both a value
// and a null.
TEST(VelkorReport, SystemBlockHeadsTheSummaryAndTheJson)
{
    TempDir dir;
    // The triangles line follows the block but is no system key: the JSON must still hold 18
    // entries, and the verbose summary counts this line as the one passed over.
    std::string log = std::string(kSystemBlock) + "triangles : 500000\n";
    // Only the first frame is short, so the least value differs from every other figure of tot:
    // the minimum is 1 while the p90 and the p99 are 40.
    for (int i = 0; i < 120; ++i)
        log += i == 0 ? "Times : clr:0, bind:0, cpu:0, render:1, swap:0, tot:1\n"
                      : "Times : clr:0, bind:0, cpu:0, render:20, swap:20, tot:40\n";
    writeText(dir.file("run.log"), log);
    const ReportResult result =
        runReport(dir, {"run.log", "--json", "summary.json", "--skip-seconds", "0", "--verbose"});
    EXPECT_EQ(result.status, 0) << result.error;
    // The checks below index into the lines, which is undefined past the end of a vector; ASSERT
    // leaves the test when the output is too short, where EXPECT would go on.
    ASSERT_GE(result.lines.size(), 5u);
    // The system's lines come third to fifth, after the name of the input and the headline, and so
    // before the warm-up and the frame count. Renderer and vendor share one line, as do the GL and
    // EGL versions.
    EXPECT_EQ(result.lines[2], "renderer: llvmpipe (LLVM 15.0.6, 256 bits) (Mesa/X.org)");
    EXPECT_EQ(result.lines[3], "version: OpenGL ES 3.2 Mesa 22.3.6, OpenGL ES GLSL ES 3.20; EGL 1.5 (Mesa Project)");
    EXPECT_EQ(result.lines[4], "config: RGBA 8/8/8/8, depth 16, stencil 0, samples 0; surface 1440 x 540; swap "
                               "interval 1 (allowed 1 to 1)");
    EXPECT_TRUE(contains(result.lines, "other lines passed over: 1"));
    // 120 frames: the slowest 1% is one frame, and it is named in the singular.
    EXPECT_TRUE(contains(result.lines, "1% low, mean of the slowest 1%: 25.0 frames/s (slowest 1 frame)"));
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("summary.json")));
    EXPECT_EQ(json["schema_version"], 3);
    EXPECT_EQ(json["tool_version"], VELKOR_VERSION_TEXT);
    EXPECT_EQ(json["system"]["gl.renderer"], "llvmpipe (LLVM 15.0.6, 256 bits)");
    // Counts the keys of kSystemBlock as a guard against both losses and strays: a key dropped on
    // the way, or the triangles line taken for a part of the system.
    EXPECT_EQ(json["system"].size(), 18u);
    EXPECT_DOUBLE_EQ(json["duration_s"].get<double>(), 4.761);
    EXPECT_EQ(json["phases"]["tot"]["min"], 1);
    EXPECT_EQ(json["phases"]["tot"]["p90"], 40);
    // A figure that too few frames allow stays in the JSON as a null, so a reader finds the key in
    // any case and must be ready for it to hold no number.
    EXPECT_TRUE(json["phases"]["tot"]["p99_9"].is_null());
    // The rate at the p99, the mean over the slowest 1% and the 1% low are separate keys that
    // agree here, since the p99 and the slowest frame are both 40 ms and 1000 / 40 = 25.
    EXPECT_EQ(json["fps_at_p99"], 25.0);
    EXPECT_EQ(json["fps_mean_of_slowest_1_percent"], 25.0);
    EXPECT_EQ(json["low_1_percent_fps"], 25.0);
    // Twice the median is 80 ms and no frame is longer than 40, so the count is zero although the
    // first frame is far from the rest: only long frames are stutter.
    EXPECT_EQ(json["stutter"]["frames"], 0);
}

// Leaves out warm-up by count and then by time, and checks that the skipped frames vanish from the
// figures but not from the numbering. Without the first frame, 20 + 30 = 50 ms hold two frames,
// which is 40.0 frames/s.
TEST(VelkorReport, SkipJsonAndCsv)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    // The input comes last here and first in most other tests: the options may stand on either
    // side of it.
    const ReportResult result = runReport(dir, {"--skip", "1", "--json", "summary.json", "--csv", "frames.csv", "run.log"});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.lines[3], "warm-up: the first frame left out");
    EXPECT_EQ(result.lines[4], "frames: 2 (first 1 skipped)");
    EXPECT_EQ(result.lines[7], "average: 40.0 frames/s");
    // Frames keep the numbers and the end times they had in the whole run. The first row is frame
    // 2 and ends at 30 ms, which is 10 ms of the skipped frame and 20 of its own, so the rows can
    // still be matched with the log.
    EXPECT_EQ(readText(dir.file("frames.csv")), "frame,elapsed_ms,clr,bind,cpu,render,swap,tot\n"
                                                "2,30,0,0,1,10,9,20\n"
                                                "3,60,2,0,0,20,8,30\n");
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("summary.json")));
    EXPECT_EQ(json["frames"], 2);
    EXPECT_EQ(json["skipped"], 1);
    EXPECT_EQ(json["total_ms"], 50);
    EXPECT_EQ(json["average_fps"], 40.0);
    // Two frames are below the 100 that a low needs and the 20 that a p95 needs; both are null,
    // not zero.
    EXPECT_TRUE(json["fps_mean_of_slowest_1_percent"].is_null());
    EXPECT_TRUE(json["phases"]["tot"]["p95"].is_null());
    // The median of two values is the lower one, by nearest rank: of 20 and 30 it is 20, a time
    // that a frame really took, and not the 25 between them.
    EXPECT_EQ(json["phases"]["tot"]["median"], 20);

    // A frame is skipped by its start, not its end. The three start at 0, 10 and 30 ms, so a limit
    // of 15 ms takes the first two, although the second ends at 30 ms, and leaves one.
    const ReportResult seconds = runReport(dir, {"--skip-seconds", "0.015", "run.log"});
    EXPECT_EQ(seconds.lines[4], "frames: 1 (first 2 skipped)");
}

// Single runs and sets leave out the same warm-up unless told otherwise, and
// say so first: here a first frame of 1875 ms and one more that starts
// within the first 2 seconds.
TEST(VelkorReport, WarmUpLeftOutByDefault)
{
    TempDir dir;
    // The odd first frame puts the second one's start at 1875 ms, inside the 2 s, and its end at
    // 2875 ms, outside. Of the 11 frames these two are left out, and the other nine, of 1000 ms
    // each, give the 1.0 frames/s.
    std::string log = "Times : clr:0, bind:0, cpu:0, render:1875, swap:0, tot:1875\n";
    for (int i = 0; i < 10; ++i)
        log += "Times : clr:0, bind:0, cpu:0, render:500, swap:500, tot:1000\n";
    writeText(dir.file("run.log"), log);
    const ReportResult result = runReport(dir, {"run.log"});
    EXPECT_EQ(result.status, 0) << result.error;
    ASSERT_GE(result.lines.size(), 4u);
    EXPECT_EQ(result.lines[3], "warm-up: the frames that start in the first 2 s left out");
    EXPECT_EQ(result.lines[4], "frames: 9 (first 2 skipped)");
    EXPECT_TRUE(contains(result.lines, "average: 1.0 frames/s"));

    // The whole run is shorter than the warm-up. That is a failure of the input, status 1, and the
    // message gives the length of the run and the option that keeps every frame.
    writeText(dir.file("short.log"), g_strHandWorkedLog);
    const ReportResult tooShort = runReport(dir, {"short.log"});
    EXPECT_EQ(tooShort.status, 1);
    EXPECT_EQ(tooShort.error, "velkor-report: no frames in short.log after the warm-up (the frames that start in the "
                              "first 2 s left out): its 3 frames span 0.060 s; --skip-seconds 0 keeps every frame\n");

    // Frames of a fast GPU in whole milliseconds: 300 lines of 0 ms do not
    // place their frames in the first 2 s; the report says so, and how to
    // get figures instead.
    std::string fast;
    // Each frame adds 0 ms, so every start computes to 0 and lies within the first 2 s however
    // long the run really was. The message must therefore differ from the one for a run that is
    // merely short.
    for (int i = 0; i < 300; ++i)
        fast += "Times : clr:0, bind:0, cpu:0, render:0, swap:0, tot:0\n";
    writeText(dir.file("fast.log"), fast);
    const ReportResult unplaced = runReport(dir, {"fast.log"});
    EXPECT_EQ(unplaced.status, 1);
    EXPECT_EQ(unplaced.error, "velkor-report: no frames in fast.log after the warm-up (the frames that start in the "
                              "first 2 s left out): its 300 frames add up to 0 ms in whole milliseconds, each "
                              "shorter than one, which the log cannot place in time; a trace has the microseconds "
                              "(VELKOR_TRACE=FILE; scripts/run and scripts/compare keep one), or --skip N leaves out "
                              "a number of frames\n");
    // A count of frames needs no times, so --skip works where seconds cannot. It also takes the
    // place of the default 2 s, which would otherwise remove the remaining 270 frames as well.
    const ReportResult skipped = runReport(dir, {"fast.log", "--skip", "30"});
    EXPECT_EQ(skipped.status, 0) << skipped.error;
    EXPECT_TRUE(contains(skipped.lines, "frames: 270 (first 30 skipped)"));
    // Under a millisecond a frame, the time between frames may pass any
    // bound the ticks give: the time is a least, the rate a most.
    EXPECT_TRUE(contains(skipped.lines, "time: 0.000 s, counted in whole milliseconds: at least that, as the log holds "
                                        "no time between frames"));
    EXPECT_TRUE(contains(skipped.lines, "average: unbounded (frames of no measurable time) at most (under a millisecond "
                                        "a frame, the time between frames, which the log does not hold, can pass a "
                                        "tenth of the run; a trace has the microseconds (VELKOR_TRACE=FILE; scripts/run "
                                        "and scripts/compare keep one))"))
        << outputText(skipped);
    // From a millisecond a frame up, the ticks' bound stands: 2 sqrt(300 / 4) ms.
    std::string slower;
    // The totals run through 1, 2 and 3 ms, so 300 frames take 100 x 6 = 600 ms and give 500.0
    // frames/s. They average 2 ms a frame, above the millisecond from which the report trusts the
    // bound.
    for (int i = 0; i < 300; ++i)
        slower += "Times : clr:0, bind:0, cpu:0, render:1, swap:" + std::to_string(i % 3) + ", tot:" +
                  std::to_string(1 + i % 3) + "\n";
    writeText(dir.file("slower.log"), slower);
    // A skip of 0 frames is given as a choice of its own and switches the default 2 s off; without
    // it, this run of 0.6 s would have no frame left.
    const ReportResult bounded = runReport(dir, {"slower.log", "--skip", "0"});
    EXPECT_TRUE(contains(bounded.lines, "time: 0.600 s, counted in whole milliseconds (within 0.017 s)"))
        << outputText(bounded);
    // The bound of 2 sqrt(75) = 17.3 ms is 2.9% of the 600 ms, but the rate is widest when the
    // time is shortest: 600 / (600 - 17.3) is 1.030, and that is the 3.0% printed.
    EXPECT_TRUE(contains(bounded.lines, "average: 500.0 frames/s (within 3.0%)")) << outputText(bounded);
}

// A run without a frame is a failure, and the lines that say why are shown,
// not counted as lines passed over.
TEST(VelkorReport, NoFramesIsAFailureThatShowsWhy)
{
    TempDir dir;
    writeText(dir.file("empty.log"), "");
    // An empty log is still taken for a log. The report fails, yet it prints its short summary and
    // writes the JSON and the SVG, both of which must be well formed without a single frame.
    const ReportResult empty = runReport(dir, {"empty.log", "--json", "empty.json", "--svg", "empty.svg"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.lines, std::vector<std::string>({"velkor-report: empty.log",
                                                     "warm-up: the frames that start in the first 2 s left out",
                                                     "frames: 0", "no frames to summarise"}));
    EXPECT_EQ(empty.error, "velkor-report: no frames in empty.log\n");
    // No frames give no rate, and the JSON says so with a null, where a division by the total time
    // would have nothing to divide by.
    EXPECT_TRUE(nlohmann::json::parse(readText(dir.file("empty.json")))["average_fps"].is_null());
    EXPECT_EQ(xmllint(dir, {"--noout", "empty.svg"}), "");

    // Both lines are messages that the report recognises and files under the window. Having found
    // them it treats the file as a log, although there is neither a timing line nor a system block
    // in it.
    writeText(dir.file("failed.log"), "X failed to open display.\nError initializing NVidia window system\n");
    const ReportResult failed = runReport(dir, {"failed.log"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.lines, std::vector<std::string>({"velkor-report: failed.log",
                                                      "warm-up: the frames that start in the first 2 s left out",
                                                      "velkor reported problems:",
                                                      "  window: X failed to open display.",
                                                      "  window: Error initializing NVidia window system", "frames: 0",
                                                      "no frames to summarise"}));

    // The texture and the shaders failed, but a frame was timed. A problem alone does not make the
    // status 1: the figures are given, and each problem adds a warning on what the frames really
    // drew.
    writeText(dir.file("broken.log"), std::string(kSystemBlock) + "Failed to load texture : can't fopen\n" +
                                          "ERROR::SHADER_COMPILATION_ERROR of type: VERTEX\nsome log\n -- -- \n" +
                                          "Times : clr:0, bind:0, cpu:0, render:5, swap:5, tot:10\n");
    const ReportResult broken = runReport(dir, {"broken.log", "--skip-seconds", "0"});
    EXPECT_EQ(broken.status, 0);
    EXPECT_TRUE(contains(broken.lines, "  texture: Failed to load texture : can't fopen"));
    EXPECT_TRUE(contains(broken.lines, "warning: the texture did not load; the frames drew a texture without image"));
    EXPECT_TRUE(contains(broken.lines, "warning: the shaders did not build; the frames drew with a broken program"));

    // Another file given by mistake is said to be one, and no output is made.
    writeText(dir.file("README.md"), "# velkor\n\nA GPU benchmark.\n");
    // The length of 10 is passed because the text holds zero bytes, at the first of which a plain
    // C string would end. The literal is split after the first byte since a hexadecimal escape
    // takes in every hex digit that follows, and the E of ELF is one.
    writeText(dir.file("program"), std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "\n\x01\x02");
    // The number beside each name is the count of lines in the message. README.md has three, the
    // empty one included; program has two, the second without a newline at its end.
    for (const auto& [file, lines] : {std::pair{"README.md", 3}, {"program", 2}})
    {
        const ReportResult other = runReport(dir, {file, "--json", "other.json"});
        EXPECT_EQ(other.status, 1) << file;
        EXPECT_TRUE(other.lines.empty()) << file;
        EXPECT_EQ(other.error, "velkor-report: no velkor timing line or system block in " + std::string(file) +
                                   ": it is not a velkor log (" + std::to_string(lines) + " other lines)\n");
        // Here the JSON must not exist, unlike for the empty log above: a file that is no log at
        // all leaves nothing behind that could pass for a result.
        EXPECT_FALSE(std::filesystem::exists(dir.file("other.json"))) << file;
    }

    // The system's own reason ends the message, and nothing goes to standard output, not even the
    // line that names the input.
    const ReportResult missing = runReport(dir, {"no-such.log"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.lines.empty());
    EXPECT_EQ(missing.error, "velkor-report: cannot open no-such.log: No such file or directory\n");
}

// Any bytes in a path make valid JSON, XML and terminal text.
TEST(VelkorReport, AnyPathGivesValidOutputs)
{
    TempDir dir;
    // One name gathers the bytes that trouble each kind of output: two that are not valid UTF-8,
    // the bell and escape control characters, which could act on a terminal, and the characters
    // that XML and JSON must escape. A space or a bracket ends each hexadecimal escape where it
    // should.
    const std::string name = "run \xff\xfe bell\x07 esc\x1b[31m <&>\".log";
    writeText(dir.file(name), g_strHandWorkedLog);
    const ReportResult result =
        runReport(dir, {name, "--json", "out.json", "--svg", "out.svg", "--trace-json", "chrome.json", "--skip-seconds", "0"});
    EXPECT_EQ(result.status, 0) << result.error;
    // Each bad or control byte becomes one U+FFFD, three bytes in UTF-8, so the two invalid bytes
    // give two marks. The rest of the colour sequence stays as harmless text, and so do the
    // characters that only XML needs escaped.
    const std::string shown = "run \xEF\xBF\xBD\xEF\xBF\xBD bell\xEF\xBF\xBD esc\xEF\xBF\xBD[31m <&>\".log";
    EXPECT_EQ(result.lines[0], "velkor-report: " + shown);
    EXPECT_EQ(nlohmann::json::parse(readText(dir.file("out.json")))["source"], shown);
    // The Chrome trace writes the name by way of otherData, so it is a second JSON output whose
    // text has to be cleaned as the summary's is.
    EXPECT_EQ(nlohmann::json::parse(readText(dir.file("chrome.json")))["otherData"]["source"], shown);
    EXPECT_EQ(xmllint(dir, {"--noout", "out.svg"}), "");
    // Being well formed is not enough, as a name that had been dropped would pass too; this looks
    // for the escaped end of the name in the SVG itself.
    EXPECT_NE(readText(dir.file("out.svg")).find("&lt;&amp;&gt;&quot;.log"), std::string::npos);
}

// An output that is an input would be truncated before it is read.
TEST(VelkorReport, OutputsThatAreTheInputAreRefused)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    // A hard link shares the input's data under another name, and following links does not lead
    // from one to the other; the symbolic link does lead there. A comparison of the paths as text
    // would miss both, and the form with a leading ./ as well.
    ASSERT_EQ(link(dir.file("run.log").c_str(), dir.file("hard.log").c_str()), 0);
    ASSERT_EQ(symlink("run.log", dir.file("soft.log").c_str()), 0);
    struct Case
    {
        std::vector<std::string> args;
        std::string error;
    };
    // The first four cases reach the input through its own name, a hard link, a symbolic link and
    // a longer path, each with another output option. The last has two outputs that would write
    // over each other, and there no input is involved.
    const Case cases[] = {
        {{"run.log", "--csv", "run.log"}, "--csv run.log is the input run.log; refusing to overwrite it"},
        {{"run.log", "--json", "hard.log"}, "--json hard.log is the input run.log; refusing to overwrite it"},
        {{"run.log", "--svg", "soft.log"}, "--svg soft.log is the input run.log; refusing to overwrite it"},
        {{"run.log", "--trace-json", "./run.log"}, "--trace-json ./run.log is the input run.log; refusing to overwrite it"},
        {{"run.log", "--csv", "a.csv", "--json", "a.csv"}, "--json and --csv name the same file a.csv"},
    };
    for (const Case& c : cases)
    {
        const ReportResult result = runReport(dir, c.args);
        EXPECT_EQ(result.status, 2) << c.error;
        EXPECT_EQ(result.error, "velkor-report: " + c.error + "\nRun with --help for more information.\n");
        // Checked after every case, since a refusal that comes after the file was opened for
        // writing would give the right message and still have emptied the log.
        EXPECT_EQ(readText(dir.file("run.log")), g_strHandWorkedLog) << c.error;
    }
    // a.csv is named in the last case only. A call to access that fails shows that the clash was
    // found before either output was created.
    EXPECT_NE(access(dir.file("a.csv").c_str(), F_OK), 0) << "nothing was opened for writing";
}

// An output named by a link is written into the file the link points to,
// whether it exists yet or not; the link stays a link.
TEST(VelkorReport, AnOutputThatIsALinkIsFollowed)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    std::filesystem::create_directory(dir.file("pages"));
    writeText(dir.file("pages/old.json"), "old\n");
    // One link leads to a file that exists and the next to one that does not. Both targets are
    // relative and so resolve from the directory that holds the link.
    ASSERT_EQ(symlink("pages/old.json", dir.file("latest.json").c_str()), 0);
    ASSERT_EQ(symlink("pages/new.svg", dir.file("latest.svg").c_str()), 0);
    const ReportResult result = runReport(dir, {"run.log", "--skip-seconds", "0", "--json", "latest.json", "--svg", "latest.svg"});
    ASSERT_EQ(result.status, 0) << result.error;
    // If the output were written beside the link and then renamed over it, the link would be gone
    // and pages/old.json would keep its old text. The two checks on the links and the two on their
    // targets rule that out together.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("latest.json")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("latest.svg")));
    EXPECT_EQ(nlohmann::json::parse(readText(dir.file("pages/old.json")))["frames"], 3);
    EXPECT_EQ(xmllint(dir, {"--noout", "pages/new.svg"}), "");
}

// Collects what the command line accepts and refuses. A refusal has status 2 and points to --help;
// a value that is well formed but leaves no frame has status 1, as the fault then lies with the
// input.
TEST(VelkorReport, UsageErrorsAndVersion)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    // One rule for every count, as velkor writes them: no sign, no leading zero.
    for (const char* skip : {"-1", "-100", "99999999999999999999", "1.5", "+3", "007"})
    {
        // The list holds a number past 64 bits and several forms that common number parsers
        // accept, such as a plus sign or leading zeros. The value is repeated in the message as it
        // was typed.
        const ReportResult result = runReport(dir, {"run.log", "--skip", skip});
        EXPECT_EQ(result.status, 2) << skip;
        EXPECT_EQ(result.error, "velkor-report: --skip " + std::string(skip) +
                                    ": give a whole number from 0 up\n"
                                    "Run with --help for more information.\n");
    }
    // The greatest 64-bit count is still a valid one, so the command line passes and only the run
    // has nothing left. Adding to such a value would wrap around, which a start below zero frames
    // would show.
    EXPECT_EQ(runReport(dir, {"run.log", "--skip", "18446744073709551615"}).status, 1) << "every frame skipped";
    // The words nan and inf are numbers to the standard parsers, but no warm-up can be measured by
    // them; they are refused like a negative time or a letter.
    for (const char* seconds : {"-1", "nan", "inf", "x"})
        EXPECT_EQ(runReport(dir, {"run.log", "--skip-seconds", seconds}).status, 2) << seconds;
    const ReportResult unknown = runReport(dir, {"--bogus"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.error.rfind("velkor-report: ", 0), 0u) << unknown.error;
    const ReportResult version = runReport(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.lines, std::vector<std::string>({std::string("velkor-report ") + VELKOR_VERSION_TEXT}));
    // Naming the same log twice makes a set of two runs, which is enough to refuse --csv: the test
    // needs no second file.
    EXPECT_EQ(runReport(dir, {"run.log", "--csv", "a.csv", "--json", "b.json", "run.log"}).status, 2)
        << "--csv needs a single run";
}

// Failed writes are failures, with their reason; JSON can go to standard
// output, the summary then to standard error.
TEST(VelkorReport, WritesThatFailAndStandardOutput)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    // On Linux, /dev/full can be opened but fails each write for lack of space. The error can thus
    // appear only once data is written or flushed, and a report that did not check for that would
    // end with status 0.
    const ReportResult full = runReport(dir, {"run.log", "--json", "/dev/full", "--skip-seconds", "0"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.error, "velkor-report: cannot write /dev/full: No space left on device\n");
    const ReportResult csv = runReport(dir, {"run.log", "--csv", "/dev/full", "--skip-seconds", "0"});
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.error, "velkor-report: cannot write /dev/full: No space left on device\n");
    // The default warm-up is left on here, and it would leave this log without frames. That the
    // message is about the output shows that outputs are opened before the figures are worked out.
    const ReportResult missingDir = runReport(dir, {"run.log", "--svg", "no/such/dir.svg"});
    EXPECT_EQ(missingDir.status, 1);
    EXPECT_EQ(missingDir.error, "velkor-report: cannot write no/such/dir.svg: No such file or directory\n");
    EXPECT_TRUE(missingDir.lines.empty()) << "an output that cannot be written is found before any work";

    // A dash stands for standard output. All of it is parsed as one JSON text, so a single line of
    // the summary among it would throw; the summary has to open standard error instead.
    const ReportResult json = runReport(dir, {"run.log", "--json", "-", "--skip-seconds", "0"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(nlohmann::json::parse(outputText(json))["frames"], 3);
    EXPECT_EQ(json.error.rfind("velkor-report: run.log\n", 0), 0u);
}

// Sends the plain summary itself to a full device, which needs a shell for the redirection. After
// -c and its script, the next argument becomes $0, so the binary's path needs no quoting inside
// the script, and exec puts the binary in the shell's place, which makes the status and the
// standard error its own.
TEST(VelkorReport, StandardOutputThatFails)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    const ReportResult result = runCommand(dir, {"/bin/sh", "-c", "exec \"$0\" run.log --skip-seconds 0 > /dev/full", VELKOR_REPORT_BINARY});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, "velkor-report: cannot write standard output: No space left on device\n");
}

// Whatever the input holds, memory stays bounded and no output crashes:
// totals at the top of the range, a line of 300 MB, millions of distinct values.
TEST(VelkorReport, HostileInputsStayBounded)
{
    TempDir dir;
    // The totals are 2^64 - 101, 2^64 - 1 and 1 ms. Each fits in 64 bits, but the first two
    // together do not, so every sum, end time and doubled median in the report has to be wider
    // than the values it is made from.
    writeText(dir.file("huge.log"), "Times : clr:18446744073709551515, bind:0, cpu:0, render:0, swap:0, tot:18446744073709551515\n"
                                    "Times : clr:18446744073709551615, bind:0, cpu:0, render:0, swap:0, tot:18446744073709551615\n"
                                    "Times : clr:1, bind:0, cpu:0, render:0, swap:0, tot:1\n");
    // All four outputs are asked for at once, as each converts the times in its own way: to
    // coordinates, to JSON numbers, to exact digits or to the microseconds of the Chrome trace.
    const ReportResult huge = runReport(dir, {"huge.log", "--svg", "huge.svg", "--json", "huge.json", "--csv", "huge.csv",
                                              "--trace-json", "huge.trace.json", "--skip-seconds", "0"});
    EXPECT_EQ(huge.status, 0) << huge.error;
    EXPECT_EQ(xmllint(dir, {"--noout", "huge.svg"}), "");
    EXPECT_NO_THROW(nlohmann::json::parse(readText(dir.file("huge.json"))));
    EXPECT_NO_THROW(nlohmann::json::parse(readText(dir.file("huge.trace.json"))));
    // Frame 2 ends at (2^64 - 101) + (2^64 - 1) = 36893488147419103130. The match is on digits and
    // includes the frame number, so a rounded or wrapped sum fails.
    EXPECT_NE(readText(dir.file("huge.csv")).find("2,36893488147419103130,18446744073709551615,"), std::string::npos)
        << "an end time beyond 64 bits is computed in 128";
    const nlohmann::json hugeJson = nlohmann::json::parse(readText(dir.file("huge.json")));
    // 2^65 - 100 ms in all, and twice the median of 2^64 - 101 ms: beyond 64 bits, as doubles.
    EXPECT_DOUBLE_EQ(hugeJson["total_ms"].get<double>(), 36893488147419103131.0);
    // Doubles near 2^65 lie thousands apart, so this and the check above it prove the size of the
    // result and not its last digits. A sum wrapped to 64 bits would still be far off and fail
    // both.
    EXPECT_DOUBLE_EQ(hugeJson["stutter"]["threshold_ms"].get<double>(), 36893488147419103030.0);
    // The table's least and greatest as the log has them, not through a double.
    const auto tot = std::find_if(huge.lines.begin(), huge.lines.end(),
                                  [](const std::string& line) { return line.rfind("tot ", 0) == 0; });
    ASSERT_NE(tot, huge.lines.end());
    // The text sought is 29 characters long, so finding it at size - 29 means that it ends the
    // line. As a double the greatest total would round to 2^64 and end in 616, not 615.
    EXPECT_EQ(tot->rfind(" 18446744073709551615  100.0%"), tot->size() - 29) << *tot;

    {
        // The braces end the life of the FILE pointer, so the result of the run can take the same
        // name below. The file is written in blocks of 1 MiB to keep the memory of the test itself
        // small.
        FILE* zeros = fopen(dir.file("zeros.log").c_str(), "wb");
        const std::vector<char> block(1 << 20, '\0');
        for (int i = 0; i < 300; ++i)
            fwrite(block.data(), 1, block.size(), zeros);
        fputs("\nTimes : clr:0, bind:0, cpu:0, render:1, swap:1, tot:2\n", zeros);
        fclose(zeros);
    }
    const ReportResult zeros = runReport(dir, {"zeros.log", "--skip-seconds", "0"});
    EXPECT_EQ(zeros.status, 0);
    EXPECT_TRUE(contains(zeros.lines, "malformed lines, not used: 1 (line 1)"));
    if (!kMemoryIsSanitized)
    {
        // A reader that kept the line whole would need 300 MB; the limit leaves room only for one
        // that passes over it piece by piece. Sanitizers add memory of their own, so the figure
        // means nothing under them and is not checked.
        EXPECT_LT(zeros.peakMegabytes, 20.0);
    }

    {
        FILE* distinct = fopen(dir.file("distinct.log").c_str(), "wb");
        // A fixed seed and an xorshift step make the file the same on every run without storing
        // it. From a range of 10^12 values, two million draws hardly ever repeat, which keeps the
        // distinct values far above the million at which the report changes its method.
        unsigned long long state = 88172645463325252ull;
        for (int i = 0; i < 2000000; ++i)
        {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            // The least total is 65536 ms, well over the 2 s of warm-up. The second frame
            // therefore starts after the limit whatever the first one drew, and exactly one is
            // skipped.
            const unsigned long long total = 65536 + state % 1000000000000ull;
            fprintf(distinct, "Times : clr:0, bind:0, cpu:0, render:%llu, swap:0, tot:%llu\n", (unsigned long long)total,
                    (unsigned long long)total);
        }
        fclose(distinct);
    }
    const ReportResult distinct = runReport(dir, {"distinct.log"});
    EXPECT_EQ(distinct.status, 0);
    EXPECT_TRUE(contains(distinct.lines, "frames: 1999999 (first 1 skipped)"));
    // Only render and tot are named, as they hold the random values; the other phases are 0 in
    // each frame and stay exact. The choice between counts and buckets is made for each column.
    EXPECT_TRUE(contains(distinct.lines, "approximate: render, tot hold more than a million distinct values; their "
                                         "figures come from buckets, within 0.1%"));
    // Exact figures cost up to a million distinct values a column; past
    // that the buckets take over and the memory is given back.
    if (!kMemoryIsSanitized)
    {
        EXPECT_LT(distinct.peakMegabytes, 160.0);
    }
}

// Reads a log together with its trace and checks that the figures come from the trace. The first
// frame has no GPU time, so the GPU counts 207 where everything else counts 208, in the table, the
// JSON and the Chrome trace alike.
TEST(VelkorReport, TraceBesideItsLogAndTheChromeTrace)
{
    TempDir dir;
    const std::string fixtures = VELKOR_REPORT_FIXTURES;
    const ReportResult result =
        runReport(dir, {fixtures + "/llvmpipe-40s.log", "--trace", fixtures + "/llvmpipe-40s.trace.csv", "--json",
                        "summary.json", "--trace-json", "chrome.json", "--csv", "frames.csv", "--skip-seconds", "0"});
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_TRUE(contains(result.lines, "frames: 208, from the trace's microseconds"));
    EXPECT_TRUE(contains(result.lines, "start-up: window 132.1 ms, shaders 30.3 ms, tessellation 2.6 ms, upload 251.6 "
                                       "ms, texture 12.2 ms, first frame 430.1 ms"));
    EXPECT_EQ(std::count_if(result.lines.begin(), result.lines.end(),
                            [](const std::string& line) { return line.rfind("gpu ", 0) == 0; }),
              1);
    const nlohmann::json summary = nlohmann::json::parse(readText(dir.file("summary.json")));
    // The resolution tells a reader of the JSON which input the times come from: 0.001 ms for a
    // trace, whose values are whole microseconds.
    EXPECT_EQ(summary["resolution_ms"], 0.001);
    EXPECT_EQ(summary["phases"]["gpu"]["count"], 207) << "the first frame has no GPU time";
    EXPECT_EQ(summary["startup_us"]["window_us"], 132109);

    // One slice per phase per frame, inside its frame's slice, and the GPU on a track of its own.
    const nlohmann::json chrome = nlohmann::json::parse(readText(dir.file("chrome.json")));
    // Counts only the events of type X, the Chrome format's complete slices with a start and a
    // duration. A category not seen before starts at 0, so one that is missing fails the
    // comparison below instead of throwing.
    std::map<std::string, int> slices;
    for (const nlohmann::json& event : chrome["traceEvents"])
        if (event["ph"] == "X")
            ++slices[event["cat"].get<std::string>()];
    EXPECT_EQ(slices["frame"], 208);
    EXPECT_EQ(slices["phase"], 5 * 208);
    EXPECT_EQ(slices["gpu"], 207);
    EXPECT_EQ(chrome["displayTimeUnit"], "ms");
    EXPECT_EQ(chrome["otherData"]["system"]["gl.renderer"], "llvmpipe (LLVM 15.0.6, 256 bits)");
    const std::string csv = readText(dir.file("frames.csv"));
    // Takes the header and the first row: the inner find gives the first newline, the outer one
    // the second. The phases add up to 430.062 ms, and the row ends in a comma, since a GPU time
    // that was not measured is an empty cell and not a 0.
    EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1) + 1),
              "frame,elapsed_ms,clr,bind,cpu,render,swap,tot,gpu\n1,430.062,0.337,0.004,0.030,351.837,77.854,430.062,\n");
}

// Looks for words in the help and not for whole lines, so its wording and layout may change while
// each option and each term behind the figures stays explained. A new option belongs in this list.
TEST(VelkorReport, HelpExplainsTheFigures)
{
    TempDir dir;
    const ReportResult result = runReport(dir, {"--help"});
    EXPECT_EQ(result.status, 0);
    const std::string text = outputText(result);
    for (const char* expected : {"--skip", "--skip-seconds", "--csv", "--json", "--svg", "--trace-json", "--trace",
                                 "--baseline", "--candidate", "--version", "nearest rank", "slowest 1% of frames",
                                 "p99.9", "stutter", "within 0.1%", "Mann-Whitney", "bootstrap", "standard input",
                                 "--metric", "Holm", "--from", "--to", "Warm-up", "population"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

// A fast GPU's trace: a median of 14 us, under what whole microseconds
// carry, and a tail of 44 and 134 us, over it. Each figure is shown by its
// own value, and the line under the table names those left out.
TEST(VelkorReport, FastTraceShowsItsTail)
{
    TempDir dir;
    writeText(dir.file("fast.trace.csv"), fastTrace());
    const ReportResult result =
        runReport(dir, {"fast.trace.csv", "--skip-seconds", "0", "--json", "fast.json", "--verbose"});
    EXPECT_EQ(result.status, 0) << result.error;
    // The expected figures agree with 980 frames of 14 us, 15 of 44 and 5 of 134, 15050 us in all.
    // The slowest ten are then five of each long kind, 89 us on average, which is 11236.0
    // frames/s. Rank 990 of 1000 falls among the 44s and rank 999 among the 134s.
    for (const char* line :
         {"tot        0.014     0.015         -     -        -        -        -    0.044    0.134    0.134  100.0%",
          "-: no median, percentiles or spread of clr, bind, cpu, render; no median, spread, p90 or p95 of swap, tot: "
          "values under 20 microseconds, which whole microseconds cannot carry",
          "1% low, mean of the slowest 1%: 11236.0 frames/s (slowest 10 frames)",
          "1% low, p99 frame time: 22727.3 frames/s", "0.1% low, mean of the slowest 0.1%: 7462.7 frames/s (slowest 1 frame)",
          "stutter: 20 frames (2.0%) longer than twice the median (0.028 ms)",
          // 999 gaps of 2 us: 1998 us of the 15050 + 1998 the frames span.
          "between frames: 2.00 us a frame, 11.7% of the time: velkor's own, between one frame's end and the next "
          "one's start, which no phase holds"})
        EXPECT_TRUE(contains(result.lines, line)) << line << "\n" << outputText(result);
    const nlohmann::json tot = nlohmann::json::parse(readText(dir.file("fast.json")))["phases"]["tot"];
    // The same rule holds in the JSON, figure by figure within one phase: the median and the p95
    // are 14 us, under the 20 that whole microseconds carry, and null, while the p99 and the p99.9
    // pass it and are given.
    EXPECT_TRUE(tot["median"].is_null());
    EXPECT_TRUE(tot["p95"].is_null());
    EXPECT_DOUBLE_EQ(tot["p99"].get<double>(), 0.044);
    EXPECT_DOUBLE_EQ(tot["p99_9"].get<double>(), 0.134);
    // The gaps are given as a total in milliseconds, 999 x 2 us = 1.998 ms, and not per frame as
    // in the text. There is one gap fewer than frames, as nothing follows the last.
    EXPECT_NEAR(nlohmann::json::parse(readText(dir.file("fast.json")))["between_frames_ms"].get<double>(), 1.998, 1e-9);
}

// GPU times as drivers give them: a timer that answers 0 for every frame
// (Mesa's no-op driver) measures nothing; times longer than their frame,
// from its start to the next frame's, are said so, and a share over 100 %
// too. 100 frames of 100 us each.
TEST(VelkorReport, GpuTimesThatAreNotMeasurements)
{
    struct Case
    {
        // Gives the GPU time in microseconds of frame f, counted from 1, so a case can vary single
        // frames.
        std::function<unsigned(int)> gpu;
        std::string line;
    };
    // In the second case 98 frames of 50 us and two of 250 take 54% of the run, so the share is
    // not mentioned. In the third all 100 are too long but 99 are counted: the last frame has no
    // next one whose start could end it.
    const Case cases[] = {
        {[](int) { return 0u; }, "gpu: - (the driver's timer answered 0 for every one of 100 frames: it measures nothing)"},
        {[](int f) { return f == 10 || f == 20 ? 250u : 50u; },
         "gpu: longer than its frame (from its start to the next frame's) in 2 of 100 frames: the GPU finished their "
         "work after the next frame began"},
        {[](int) { return 150u; },
         "gpu: longer than its frame (from its start to the next frame's) in 99 of 100 frames: the GPU finished their "
         "work after the next frame began, and its time passes the frames' (150.0%): the GPU ran longer than they"},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        std::string trace = "# velkor frame trace\n# trace_format : 2\n"
                            "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us\n";
        // Frames start 100 us apart and last 100 us, so nothing lies between them and a frame's
        // length is 100 however it is measured. The phases, four of 10 and one of 60, add up to
        // the total, as they must for the row to be used.
        for (int f = 1; f <= 100; ++f)
            trace += std::to_string(f) + "," + std::to_string(100 * (f - 1)) + ",10,10,10,10,60,100," +
                     std::to_string(c.gpu(f)) + "\n";
        writeText(dir.file("gpu.trace.csv"), trace);
        const ReportResult result = runReport(dir, {"gpu.trace.csv", "--skip-seconds", "0", "--json", "gpu.json"});
        EXPECT_EQ(result.status, 0) << result.error;
        EXPECT_TRUE(contains(result.lines, c.line)) << outputText(result);
        const nlohmann::json json = nlohmann::json::parse(readText(dir.file("gpu.json")));
        // Frame 1 speaks for its case, since it is never one of the two long frames: its time is 0
        // only where all are. A timer that measured nothing leaves no gpu phase in the JSON at
        // all, and no row of zeros.
        EXPECT_EQ(json["phases"].contains("gpu"), c.gpu(1) != 0) << c.line;
        // The space after gpu is what tells the row of the table from the note, which begins with
        // gpu and a colon.
        EXPECT_EQ(std::count_if(result.lines.begin(), result.lines.end(),
                                [](const std::string& line) { return line.rfind("gpu ", 0) == 0; }),
                  c.gpu(1) != 0 ? 1 : 0)
            << c.line;
    }
}

// Whose clock the presentation times are, from each shown frame's flags:
// none from the display is a time the compositor made up. A trace from
// before the flags says nothing of it.
TEST(VelkorReport, PresentationSaysWhoseClockStampedIt)
{
    struct Case
    {
        std::vector<std::string> vFlags; // of frames 1 to 3; none: a trace of format 4
        std::string strSaid;             // after the clock's name
        nlohmann::json stamped;
    };
    // Three empty flags and no flags at all are different cases: the first is a trace that says
    // the display had no part, with a count of 0, the second one that cannot say, with a null. One
    // of vsync, hw_clock or hw_completion is enough to count a frame, while zero_copy alone does
    // not.
    const Case cases[] = {
        {{"", "", ""}, ", stamped by the compositor, not by the display (no vsync or hardware flag)", 0},
        {{"vsync", "vsync|hw_clock", "hw_completion"}, ", stamped by the display", 3},
        {{"vsync", "zero_copy", "hw_clock"}, ", 2 of 3 stamped by the display, the rest by the compositor", 2},
        {{}, "", nullptr},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        // Decides the format number, the header and the cells of each row together; a trace in
        // which these disagreed would test something else.
        const bool flags = !c.vFlags.empty();
        std::string trace = std::string("# velkor frame trace\n# trace_format : ") + (flags ? "5" : "4") +
                            "\n# presentation_clock : CLOCK_MONOTONIC\n" +
                            (flags ? velkor::g_strTraceColumns : velkor::g_strTraceColumnsWithoutDisplay) + "\n";
        // The frames follow each other without a gap, with an empty GPU cell and a presentation 12
        // ms after each start. Flags are looked up only in the branch for format 5, as the list is
        // empty for the other and has no element to read.
        for (int f = 1; f <= 3; ++f)
            trace += std::to_string(f) + "," + std::to_string(10000 * f) + ",0,0,0,5000,5000,10000,," +
                     std::to_string(10000 * f + 12000) +
                     (flags ? ",16666666," + std::to_string(f) + "," + c.vFlags[size_t(f - 1)] : "") + "\n";
        writeText(dir.file("shown.trace.csv"), trace);
        const ReportResult result = runReport(dir, {"shown.trace.csv", "--skip-seconds", "0", "--json", "shown.json"});
        EXPECT_EQ(result.status, 0) << result.error;
        EXPECT_TRUE(contains(result.lines, "presented: 3 frames, 0 discarded (0.0%), 0 not reported; the compositor's "
                                           "clock CLOCK_MONOTONIC" + c.strSaid))
            << outputText(result);
        const nlohmann::json json = nlohmann::json::parse(readText(dir.file("shown.json")));
        EXPECT_EQ(json["presentation"]["stamped_by_display"], c.stamped) << c.strSaid;
    }
}

// A trace whose header or rows are damaged still gives its figures; the bad
// lines are named, the Chrome trace is whole.
TEST(VelkorReport, DamagedTraceStillGivesItsFigures)
{
    TempDir dir;
    writeText(dir.file("run.trace.csv"), "# velkor frame trace\n"
                                         "# trace_format : 2\n"
                                         "# startup.window_us : abc\n"
                                         "# startup.shaders_us : 123456789012345678901\n"
                                         "# startup.upload_us : 2500\n"
                                         "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us\n"
                                         "1,0,1,0,0,123456788,0,123456789,\n"
                                         "3,123456789,1,0,0,123456788,0,123456789,\n"
                                         "3,246913578,1,0,0,123456788,0,123456789,\n");
    const ReportResult result =
        runReport(dir, {"run.trace.csv", "--skip-seconds", "0", "--trace-json", "chrome.json", "--csv", "frames.csv"});
    EXPECT_EQ(result.status, 0) << result.error;
    // A start-up time that could not be read keeps its name and shows a dash, so damage looks
    // different from a step that the trace never mentioned, such as the texture here.
    EXPECT_TRUE(contains(result.lines, "start-up: window -, shaders -, upload 2.5 ms"));
    EXPECT_TRUE(contains(result.lines, "malformed lines, not used: 3 (lines 3, 4, 9)"));
    EXPECT_TRUE(contains(result.lines, "frames: 2, from the trace's microseconds"));
    // Wide values widen their columns: every cell stays apart.
    for (const std::string& line : result.lines)
        if (line.rfind("tot ", 0) == 0 || line.rfind("phase ", 0) == 0)
        {
            std::istringstream cells(line);
            // Counts the words of the header and of the tot row: a name and eleven figures. Two
            // cells that touched would be read as one word and bring the count down to 11.
            EXPECT_EQ(std::distance(std::istream_iterator<std::string>(cells), std::istream_iterator<std::string>()),
                      12)
                << line;
        }
    EXPECT_TRUE(contains(result.lines,
                         "tot     123456.789 123456.789     0.000    0% 123456.789    "
                         "    -        -        -        - 123456.789  100.0%"));
    EXPECT_NO_THROW(nlohmann::json::parse(readText(dir.file("chrome.json"))));
    // The number 2 is missing because the trace has no such frame; the writer does not close the
    // gap. The second row ends at 2 x 123456.789 = 246913.578 ms, so the times stay in the trace's
    // microseconds, shown with three decimals.
    EXPECT_EQ(readText(dir.file("frames.csv")), "frame,elapsed_ms,clr,bind,cpu,render,swap,tot,gpu\n"
                                                "1,123456.789,0.001,0.000,0.000,123456.788,0.000,123456.789,\n"
                                                "3,246913.578,0.001,0.000,0.000,123456.788,0.000,123456.789,\n");
}

// A trace that holds no frame (a run killed in its first second leaves it
// empty, or with its header alone) beside a log: the log's frames, said so,
// and the same for the empty file and the header.
TEST(VelkorReport, TraceWithoutFramesLeavesTheLogsFigures)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    writeText(dir.file("empty.csv"), "");
    // This trace has a valid header, a system key and its columns, so it differs from the empty
    // file in all but the one thing that counts: neither holds a frame.
    writeText(dir.file("header.csv"), "# velkor frame trace\n# trace_format : 5\n# gl.renderer : llvmpipe\n"
                                      "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us\n");
    const std::string warning = "warning: the trace holds no frame (a run stopped in its first moments leaves it "
                                "so): the figures are the log's whole milliseconds";
    // The same log without a trace gives the table that both runs below have to repeat.
    const ReportResult alone = runReport(dir, {"run.log", "--skip-seconds", "0"});
    for (const char* trace : {"empty.csv", "header.csv"})
    {
        const ReportResult result = runReport(dir, {"run.log", "--trace", trace, "--skip-seconds", "0", "--json", "r.json"});
        EXPECT_EQ(result.status, 0) << trace << result.error;
        EXPECT_TRUE(contains(result.lines, warning)) << trace << "\n" << outputText(result);
        EXPECT_TRUE(contains(result.lines, "frames: 3")) << trace;
        // The summary's warning has its own key in the JSON, so a program can tell these figures
        // from a trace's without reading the text.
        EXPECT_EQ(nlohmann::json::parse(readText(dir.file("r.json")))["trace_without_frames"], true) << trace;
        // The table is the log's own.
        const auto table = std::find_if(result.lines.begin(), result.lines.end(),
                                        [](const std::string& line) { return line.rfind("tot ", 0) == 0; });
        ASSERT_NE(table, result.lines.end()) << trace;
        // Takes the tot row from the run with the trace and looks for it in the run without one.
        // This holds whatever the numbers are, where a second written-out row would have to be
        // kept up to date.
        EXPECT_TRUE(contains(alone.lines, *table)) << *table;
    }
}

// A stop signal that came while velkor cleaned up is named; the run's
// frames stand as they are.
TEST(VelkorReport, ASignalWhileCleaningIsNamed)
{
    TempDir dir;
    // Two signals with different numbers tell the two moments apart: 2 comes between frames, 15
    // after the line that starts the cleaning, and the note must name the second. The done...
    // above the first frame shows that such a line ends nothing while frames still follow.
    writeText(dir.file("run.log"), "done...\n"
                                   "Times : clr:1, bind:0, cpu:0, render:5, swap:4, tot:10\n"
                                   "Times : clr:0, bind:0, cpu:1, render:10, swap:9, tot:20\n"
                                   "Caught signal 2\n"
                                   "Times : clr:2, bind:0, cpu:0, render:20, swap:8, tot:30\n"
                                   "cleaning...\n"
                                   "Caught signal 15\n"
                                   "done...\n");
    const ReportResult result = runReport(dir, {"run.log", "--skip-seconds", "0"});
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_TRUE(contains(result.lines, "note: stop signal 15 came after cleaning..., while velkor released the GPU "
                                       "and the window: the frames had ended and are whole"))
        << outputText(result);
    EXPECT_TRUE(contains(result.lines, "frames: 3"));
    // The closing lines are there in spite of the signal between them, so the run must not be
    // reported as cut short.
    EXPECT_EQ(std::count_if(result.lines.begin(), result.lines.end(),
                            [](const std::string& line) { return line.rfind("warning: the log ends", 0) == 0; }),
              0);
}

// A log and a trace must be of the same run, and a trace of a newer format
// is not guessed at.
TEST(VelkorReport, TracesThatDoNotBelong)
{
    TempDir dir;
    const std::string fixtures = VELKOR_REPORT_FIXTURES;
    // Frame 3 of another run: 2 ms of its render moved into its clear, the total unchanged.
    std::string trace = readText(fixtures + "/llvmpipe-40s.trace.csv");
    // Finds the row by its number after a newline, so a 3 elsewhere cannot match, and steps past
    // that newline. What lies between row and end is the text of the row without its line end.
    const size_t row = trace.find("\n3,") + 1, end = trace.find('\n', row);
    std::vector<long long> fields;
    std::istringstream cells(trace.substr(row, end - row));
    // Splitting with getline gives no last cell when the row ends in a comma, so a row without a
    // GPU time yields 8 fields and one with it 9. No empty text reaches stoll, which would throw
    // on it.
    for (std::string cell; std::getline(cells, cell, ',');)
        fields.push_back(std::stoll(cell));
    // Field 2 is clr_us and field 5 render_us. Moving 2000 us from one to the other keeps the sum,
    // so the row is valid in itself and only a comparison with the log, phase by phase, can find
    // it.
    fields[2] += 2000, fields[5] -= 2000;
    std::string changed;
    for (size_t i = 0; i < fields.size(); ++i)
        changed += (i ? "," : "") + std::to_string(fields[i]);
    // Eight fields mean that the comma at the end was lost in the split; it is put back so the row
    // has as many cells as the header.
    trace.replace(row, end - row, changed + (fields.size() == 8 ? "," : ""));
    writeText(dir.file("other.trace.csv"), trace);
    const ReportResult other = runReport(dir, {fixtures + "/llvmpipe-40s.log", "--trace", "other.trace.csv"});
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(other.lines.empty());
    // The value in microseconds is taken from the changed field, not written out, so the message
    // is tied to the change made above. It names the first frame and phase that differ, with the
    // value from each side.
    EXPECT_EQ(other.error, "velkor-report: the log " + fixtures + "/llvmpipe-40s.log and the trace other.trace.csv are "
                           "not of the same run: at frame 3, clr is 1 ms in the log but " + std::to_string(fields[2]) +
                           " us in the trace\n");

    // The columns of this file are unknown too, but the message speaks only of the format: the
    // number is judged before anything that depends on it. When the reader learns a newer format,
    // both numbers here have to move.
    writeText(dir.file("newer.trace.csv"), "# velkor frame trace\n# trace_format : 6\nframe,whatever\n1,2\n");
    const ReportResult newer = runReport(dir, {"newer.trace.csv"});
    EXPECT_EQ(newer.status, 1);
    EXPECT_EQ(newer.error, "velkor-report: newer.trace.csv is a frame trace of format 6, newer than this "
                           "velkor-report reads (up to 5); read it with a newer velkor-report\n");
}

// --from and --to write a window of a long run's Chrome trace.
TEST(VelkorReport, ChromeTraceWindow)
{
    TempDir dir;
    const std::string fixtures = VELKOR_REPORT_FIXTURES;
    const ReportResult result = runReport(dir, {fixtures + "/llvmpipe-40s.trace.csv", "--skip-seconds", "0",
                                                "--trace-json", "chrome.json", "--from", "10", "--to", "20"});
    EXPECT_EQ(result.status, 0) << result.error;
    const nlohmann::json chrome = nlohmann::json::parse(readText(dir.file("chrome.json")));
    int frames = 0;
    for (const nlohmann::json& event : chrome["traceEvents"])
        if (event.value("cat", "") == "frame")
        {
            ++frames;
            // Times in the Chrome trace are microseconds, so 10 and 20 seconds are 10e6 and 20e6.
            // The window takes in its start but not its end, which lets windows that touch share
            // no frame.
            EXPECT_GE(event["ts"].get<double>(), 10e6);
            EXPECT_LT(event["ts"].get<double>(), 20e6);
        }
    // The number of frames in the window belongs to the recorded run, so it is only bracketed:
    // clearly more than none and clearly fewer than the 208 of the whole trace.
    EXPECT_GT(frames, 40);
    EXPECT_LT(frames, 65);
    EXPECT_TRUE(contains(result.lines, "frames: 208, from the trace's microseconds")) << "the figures keep every frame";
    // A window without a Chrome trace to apply it to is refused, and so is the one on the next
    // line, which ends where it starts and could hold no frame.
    EXPECT_EQ(runReport(dir, {fixtures + "/llvmpipe-40s.log", "--from", "10"}).status, 2);
    EXPECT_EQ(runReport(dir, {fixtures + "/llvmpipe-40s.log", "--trace-json", "c.json", "--from", "5", "--to", "5"}).status, 2);
}

// Inputs that hold no run are said in one line, before any table.
TEST(VelkorReport, NothingToReadIsSaidFirst)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("empty"));
    // The folder is not empty on disk. A file counts as a run by the end of its name, so this one
    // is passed over, and the message lists the two endings that would have counted.
    writeText(dir.file("empty/notes.txt"), "not a run\n");
    const ReportResult empty = runReport(dir, {"empty"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.error, "velkor-report: no runs in empty: it holds no *.log and no *.trace.csv file\n");

    std::filesystem::create_directory(dir.file("failed"));
    // This folder does hold a run, but one that failed before its first frame. The message must
    // therefore differ from the one above: it names the side, the folder and the number of runs
    // looked at.
    writeText(dir.file("failed/run-01.log"), "X failed to open display.\nError initializing NVidia window system\n");
    std::filesystem::create_directory(dir.file("good"));
    writeText(dir.file("good/run-01.log"), std::string(kSystemBlock) + syntheticLog(150, {200}));
    const ReportResult compare = runReport(dir, {"--baseline", "failed", "--candidate", "good", "--json", "c.json"});
    EXPECT_EQ(compare.status, 1);
    EXPECT_TRUE(compare.lines.empty());
    EXPECT_EQ(compare.error, "velkor-report: a set without frames cannot be compared: the baseline failed has no "
                             "frames in any of its 1 run\n");
}

// An off-screen run says where it ran, in the summary and the JSON; a
// comparison with a windowed run names the difference.
TEST(VelkorReport, OffscreenRunsSayWhereTheyRan)
{
    TempDir dir;
    // The four keys follow the common block, which still speaks of a swap interval and a surface
    // size, so the off-screen log differs from the windowed one in these lines alone.
    const std::string offscreen = std::string(kSystemBlock) + "platform : device\ndevice : 0 (no DRM node, software)\n"
                                                              "surface.kind : pbuffer\nframe_end : glFinish\n";
    writeText(dir.file("run.log"), offscreen + "Times : clr:0, bind:0, cpu:0, render:5, swap:5, tot:10\n");
    const ReportResult result = runReport(dir, {"run.log", "--skip-seconds", "0", "--json", "run.json"});
    EXPECT_EQ(result.status, 0) << result.error;
    ASSERT_GE(result.lines.size(), 6u);
    // The platform's line comes sixth, after the config; three keys and the name in brackets are
    // joined in it. It is absent from a log without these keys, as the exact summary of the
    // hand-worked log shows.
    EXPECT_EQ(result.lines[5], "platform: device 0 (no DRM node, software), pbuffer surface, frame end glFinish");
    EXPECT_EQ(nlohmann::json::parse(readText(dir.file("run.json")))["system"]["frame_end"], "glFinish");

    std::filesystem::create_directory(dir.file("window"));
    std::filesystem::create_directory(dir.file("pbuffer"));
    writeText(dir.file("window/run-01.log"), std::string(kSystemBlock) + syntheticLog(150, {200}));
    writeText(dir.file("pbuffer/run-01.log"), offscreen + syntheticLog(150, {200}));
    const ReportResult compare = runReport(dir, {"--baseline", "window", "--candidate", "pbuffer"});
    // The window's log has no such key at all. A key that only one side has is a difference like
    // any other, and the side without it is shown as (none).
    EXPECT_TRUE(contains(compare.lines, "  platform: (none) | device")) << outputText(compare);
    EXPECT_TRUE(contains(compare.lines, "  frame_end: (none) | glFinish"));
}

// A log says where, when and by which velkor it was measured. A comparison
// names a different CPU or kernel as a different system, but not another
// start time, machine name or velkor: those differ between any two runs.
TEST(VelkorReport, HostAndStartTimeAreShownAndCompared)
{
    TempDir dir;
    // Only the machine's name, its CPU and the start time can be set; the kernel, cores, memory
    // and velkor version are the same in each log. A difference that the comparison reports can
    // then come from these three alone.
    auto host = [](const std::string& name, const std::string& cpu, const std::string& start) {
        return std::string(kSystemBlock) + "host.name : " + name + "\nhost.kernel : Linux 6.1.0\nhost.cpu : " + cpu +
               "\nhost.cores : 2\nhost.memory_mb : 24105\nvelkor.version : 0.4.0\nrun.start : " + start + "\n";
    };
    writeText(dir.file("run.log"), host("vm", "Xeon", "2026-12-16T10:00:00Z") +
                                       "Times : clr:0, bind:0, cpu:0, render:5, swap:5, tot:10\n");
    const ReportResult result = runReport(dir, {"run.log", "--skip-seconds", "0", "--json", "run.json"});
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_TRUE(contains(result.lines, "host: vm, Xeon, 2 cores, 24105 MB, Linux 6.1.0; velkor 0.4.0, started "
                                       "2026-12-16T10:00:00Z"))
        << outputText(result);
    const nlohmann::json json = nlohmann::json::parse(readText(dir.file("run.json")));
    EXPECT_EQ(json["system"]["run.start"], "2026-12-16T10:00:00Z");
    EXPECT_EQ(json["system"]["host.cpu"], "Xeon");

    for (const char* folder : {"a", "b", "c"})
        std::filesystem::create_directory(dir.file(folder));
    // All frames take 200 ms in each folder, so the runs differ in their host lines only. Folder b
    // has another name and another day, folder c another CPU and another hour.
    writeText(dir.file("a/run-01.log"), host("vm", "Xeon", "2026-12-16T10:00:00Z") + syntheticLog(150, {200}));
    writeText(dir.file("b/run-01.log"), host("other-vm", "Xeon", "2026-12-17T09:00:00Z") + syntheticLog(150, {200}));
    writeText(dir.file("c/run-01.log"), host("vm", "EPYC", "2026-12-16T11:00:00Z") + syntheticLog(150, {200}));
    const ReportResult same = runReport(dir, {"--baseline", "a", "--candidate", "b"});
    // The capital letters matter: they begin the alarm about different systems, while ordinary
    // warnings are in small letters and may well appear for folders of a single run.
    EXPECT_EQ(std::count_if(same.lines.begin(), same.lines.end(),
                            [](const std::string& line) { return line.rfind("WARNING", 0) == 0; }),
              0)
        << outputText(same);
    const ReportResult other = runReport(dir, {"--baseline", "a", "--candidate", "c"});
    EXPECT_TRUE(contains(other.lines, "  host.cpu: Xeon | EPYC")) << outputText(other);
}

// The config line says what the swap interval does: nothing for a pbuffer,
// and whether the display paces a window's swaps where velkor says so.
TEST(VelkorReport, SwapIntervalSaysWhetherItPaces)
{
    const std::string frames = "Times : clr:0, bind:0, cpu:0, render:5, swap:5, tot:10\n";
    const std::string config = "config: RGBA 8/8/8/8, depth 16, stencil 0, samples 0; surface 1440 x 540; ";
    // The first case has no swap_paced line, and the report then claims nothing about pacing. In
    // the last one the block still says swap interval 1, but the surface is a pbuffer, and that
    // outweighs the number.
    const std::pair<std::string, std::string> cases[] = {
        {"", "swap interval 1 (allowed 1 to 1)"},
        {"swap_paced : no\n", "swap interval 1 (allowed 1 to 1), not paced by the display"},
        {"swap_paced : yes\n", "swap interval 1 (allowed 1 to 1), paced by the display"},
        {"platform : surfaceless\nsurface.kind : pbuffer\nframe_end : glFinish\n",
         "no swap interval (a pbuffer presents nothing)"},
    };
    for (const auto& [extra, swaps] : cases)
    {
        TempDir dir;
        writeText(dir.file("run.log"), std::string(kSystemBlock) + extra + frames);
        const ReportResult result = runReport(dir, {"run.log", "--skip-seconds", "0"});
        EXPECT_TRUE(contains(result.lines, config + swaps)) << outputText(result);
    }
}

// A fast GPU against a slow one, 12.5 times apart: the change and the ratios
// are a factor, not +1150 %; runs cut to 50 frames by the warm-up are warned
// about.
TEST(VelkorReport, ComparisonsAtTheExtremes)
{
    TempDir dir;
    // 250 ms a frame is 4 frames/s and 20 ms is 50, a factor of 12.5. The 20 ms is also the least
    // value that whole milliseconds can carry, so the median is still compared and its row exists.
    for (const auto& [set, ms] : {std::pair{"slow", 250u}, std::pair{"fast", 20u}})
    {
        std::filesystem::create_directory(dir.file(set));
        // Six runs a side are enough for the test to reach a verdict; the runs are identical, so
        // every resampled ratio is the same as the measured one.
        for (int run = 1; run <= 6; ++run)
            writeText(dir.file(std::string(set) + "/run-0" + std::to_string(run) + ".log"), syntheticLog(300, {ms}));
    }
    // Leaving out 250 of the 300 frames keeps 50 in each run, too few for a p99 and enough for the
    // other figures. Counting frames treats both sets alike, where seconds would take far more
    // frames from the fast one.
    const ReportResult result = runReport(dir, {"--baseline", "slow", "--candidate", "fast", "--skip", "250"});
    EXPECT_EQ(result.status, 0) << result.error;
    for (const std::string& line :
         {std::string("headline, average rate (frames/s): faster (x12.5)"),
          std::string("warning (baseline): every run has fewer than 100 frames after the warm-up: too few for a p99, "
                      "which is left out; measure longer or leave out less")})
        EXPECT_TRUE(contains(result.lines, line)) << line << "\n" << outputText(result);
    const auto row = std::find_if(result.lines.begin(), result.lines.end(),
                                  [](const std::string& line) { return line.rfind("median frame time", 0) == 0; });
    ASSERT_NE(row, result.lines.end()) << outputText(result);
    // The ratio is 20 / 250 = 0.0800, and both ends of its interval equal it, because nothing
    // varies between the runs.
    EXPECT_NE(row->find(" 0.0800  0.0800 to 0.0800 "), std::string::npos) << *row;
    // A shorter time is the better one, so the word is faster while the factor is a fraction:
    // x1/12.5 for the time beside x12.5 for the rate. The text compared is 16 characters long and
    // ends the row.
    EXPECT_EQ(row->substr(row->size() - 16), "faster (x1/12.5)") << *row;
}

// What a person reads off the plots of two folders: each folder's runs under
// their own names, once each, and a comparison's verdict in its title.
TEST(VelkorReport, PlotsOfTwoFoldersNameEachRunOnceAndTheVerdict)
{
    TempDir dir;
    writeTwoFolders(dir, {"base", "cand"}, 6, {200, 300});
    const ReportResult set = runReport(dir, {"base", "cand", "--skip", "0", "--svg", "set.svg"});
    EXPECT_EQ(set.status, 0) << set.error;
    // The space after the name ends it, so this finds the table's row for the run. Six is the last
    // number written, which shows that the second folder was read to its end.
    EXPECT_TRUE(std::any_of(set.lines.begin(), set.lines.end(),
                            [](const std::string& line) { return line.rfind("cand/run-06 ", 0) == 0; }))
        << outputText(set);
    const std::string svg = readText(dir.file("set.svg"));
    // The bracket before the name and the closing tag after it make this a whole label. Both
    // folders have a run-01, so each needs its folder in front; the check that follows uses the
    // same frame to show that the bare name is nowhere.
    for (const char* run : {"base/run-01", "cand/run-01"})
        EXPECT_NE(svg.find(std::string(">") + run + "</text>"), std::string::npos) << run;
    EXPECT_EQ(svg.find(">run-01</text>"), std::string::npos) << "a name that is two runs'";

    const ReportResult compared =
        runReport(dir, {"--baseline", "base", "--candidate", "cand", "--skip", "0", "--svg", "compared.svg"});
    EXPECT_EQ(compared.status, 0) << compared.error;
    const std::string plot = readText(dir.file("compared.svg"));
    // 150 frames of 200 ms give 5 frames/s and of 300 ms 3.33, so the ratio is 0.667 and the
    // change -33.3%. The rate falls as the times grow, and the verdict follows the rate.
    EXPECT_NE(plot.find(">candidate against baseline: slower (-33.3%) in average rate (frames/s), ratio 0.667"),
              std::string::npos)
        << plot.substr(0, 800);
}

// A run whose frames drew nothing says so, and every comparison and set
// that holds one warns: its rates time no drawing.
TEST(VelkorReport, BlankFramesAreSaid)
{
    TempDir dir;
    // The lines about the drawing come after the timing lines, since velkor reads a frame back
    // once the run is over. The blank frames take 1 ms, so they would win any comparison on speed,
    // which is the case the warning exists for.
    writeTwoFolders(dir, {"drawn", "blank"}, 2, {200, 1},
                    {"drawn : yes\ndrawn.coverage : 41.4\n", "drawn : no\ndrawn.coverage : 0.0\n"});
    const ReportResult drawn = runReport(dir, {"drawn/run-01.log", "--skip", "0"});
    EXPECT_TRUE(contains(drawn.lines, "drawn: yes, the scene covers 41.4% of a frame read back after the frames"))
        << outputText(drawn);
    // One text for the single run and for the comparison, so the two outputs cannot drift apart
    // without a failure here.
    const std::string blankText = "a frame read back after its frames held no scene, as from a driver that draws "
                                  "nothing (Mesa's no-op driver): its figures time no drawing";
    const ReportResult blank = runReport(dir, {"blank/run-01.log", "--skip", "0"});
    EXPECT_TRUE(contains(blank.lines, "drawn: no: " + blankText)) << outputText(blank);

    const ReportResult compared = runReport(dir, {"--baseline", "drawn", "--candidate", "blank", "--skip", "0"});
    EXPECT_TRUE(contains(compared.lines, "warning (candidate): every run drew nothing: " + blankText))
        << outputText(compared);
    // What was drawn is also listed among the differences between the two sides, next to the
    // warning about the candidate.
    EXPECT_TRUE(contains(compared.lines, "  drawn: yes | no")) << outputText(compared);
}

// A comparison pasted into a review page: its verdict, its figures as a
// Markdown table (each row a row, no cell that ends another early), and the
// whole text summary, fenced, under it; a run's Markdown is its text fenced.
TEST(VelkorReport, MarkdownForAReviewPage)
{
    TempDir dir;
    // The bar in the folder's name would end a Markdown table cell early. It tests the escaping,
    // while the path on disk and on the command line keeps it as it is.
    writeTwoFolders(dir, {"base", "cand|x"}, 6, {200, 300});
    const ReportResult compared =
        runReport(dir, {"--baseline", "base", "--candidate", "cand|x", "--skip", "0", "--markdown", "review.md"});
    ASSERT_EQ(compared.status, 0) << compared.error;
    const std::string markdown = readText(dir.file("review.md"));
    std::vector<std::string> lines;
    // Split into lines for the checks by position; the text as a whole is kept, as the fence and
    // the end of the file are looked up in it directly.
    std::istringstream stream(markdown);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 8u) << markdown;
    // In the output each bar of a name has one backslash before it; the second one here belongs to
    // the C++ literal. The same goes for the star that marks the headline figure in the row below.
    EXPECT_EQ(lines[0], "### velkor-report: candidate cand\\|x (6 runs) against baseline base (6 runs)");
    EXPECT_EQ(lines[2], "**average rate (frames/s): slower (-33.3%)**");
    EXPECT_EQ(lines[4], "| metric | baseline | candidate | ratio | 95% interval | p | verdict |");
    EXPECT_EQ(lines[5], "|:--|--:|--:|--:|:--|--:|:--|");
    // Compared only as far as the start of the interval: the figures before it follow from the
    // totals of 200 and 300 ms, while the rest depends on the statistics.
    EXPECT_EQ(lines[6].substr(0, 56), "| average rate (frames/s) \\* | 5.00 | 3.33 | 0.667 | 0.6") << lines[6];
    // Every table row has the header's cells: 8 bars that are not escaped.
    const auto bars = [](const std::string& line) {
        size_t count = 0;
        // A backslash makes the loop step over the character after it, so an escaped bar is not
        // counted. Seven columns need a bar before each and one at the end, which makes 8.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '\\')
                ++i;
            else
                count += line[i] == '|';
        return count;
    };
    // The table runs from its header to the first empty line, so the check covers however many
    // figures were compared, and the separator row as well.
    for (size_t i = 4; i < lines.size() && !lines[i].empty(); ++i)
        EXPECT_EQ(bars(lines[i]), 8u) << lines[i];
    const size_t fence = markdown.find("```text\n");
    ASSERT_NE(fence, std::string::npos);
    // The opening of the fence is 8 characters long with its newline; right after it comes the
    // first line that went to standard output, which shows that the text inside is the summary
    // itself.
    EXPECT_EQ(markdown.substr(fence + 8, compared.lines[0].size()), compared.lines[0]);
    EXPECT_EQ(markdown.substr(markdown.size() - 16), "```\n\n</details>\n");

    // A single run has no verdict and no table. The file is compared whole against the standard
    // output of the same call, so the two must match to the last newline.
    const ReportResult run = runReport(dir, {"base/run-01.log", "--skip", "0", "--markdown", "run.md"});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(readText(dir.file("run.md")), "### velkor-report: base/run-01.log\n\n```text\n" + outputText(run) + "```\n");
}
