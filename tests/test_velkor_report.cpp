// The real velkor-report binary on logs that the tests write.
#include "ChildProcess.h"
#include "GlTestContext.h"
#include "HandWorkedLog.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace
{
const int kTimeoutMs = 60000;

struct Result
{
    // The exit status, or -1 when a signal ended the process, which no expected status equals.
    int status;
    std::vector<std::string> lines;
    std::string error;
};

// Runs velkor-report in `dir`, so file names in `args` can be relative to it. Standard output
// arrives as lines and standard error as one text.
Result run(const TempDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), VELKOR_REPORT_BINARY);
    ChildProcess report(args, dir.path());
    report.readToEnd(kTimeoutMs);
    const int status = report.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, report.lines, report.standardError()};
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Gives the tool's output with its lines joined, or a text starting with "failed: ". The prefix
// keeps a failure apart from the empty output that --noout gives for a well-formed file.
std::string xmllint(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"/usr/bin/xmllint"};
    command.insert(command.end(), args.begin(), args.end());
    ChildProcess tool(command, dir.path());
    tool.readToEnd(kTimeoutMs);
    const int status = tool.wait();
    std::string output;
    for (const std::string& line : tool.lines)
        output += line;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : "failed: " + tool.standardError();
}
}

TEST(VelkorReport, SummaryOfAHandWorkedLog)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    const Result result = run(dir, {"run.log"});
    EXPECT_EQ(result.status, 0);
    // The three usable frames take 10, 20 and 30 ms: 60 ms in all, so 3 / 0.060 = 50 frames/s.
    // Their clr values 1, 0 and 2 give a mean of 1.00 and a share of 3 / 60 = 5.0%; their swap
    // values 4, 8 and 9 give the median 8. Figures that need more frames show as "-".
    EXPECT_EQ(result.lines, std::vector<std::string>({
                                "velkor-report: run.log",
                                "frames: 3",
                                "time: 0.060 s",
                                "average: 50.0 frames/s",
                                "phase        mean  median     p95     p99     max   share",
                                "clr          1.00       1       -       -       2    5.0%",
                                "bind         0.00       0       -       -       0    0.0%",
                                "cpu          0.33       0       -       -       1    1.7%",
                                "render      11.67      10       -       -      20   58.3%",
                                "swap         7.00       8       -       -       9   35.0%",
                                "tot         20.00      20       -       -      30  100.0%",
                                "p95 needs at least 20 frames, p99 at least 100 (-: too few frames)",
                                "1% low: needs at least 100 frames",
                                "0.1% low: needs at least 1000 frames",
                                "malformed timing lines, not used: 1 (line 8)",
                                "timing lines whose phases do not add up to tot, not used: 1 (line 7)",
                                "other lines passed over: 4",
                            }));
}

TEST(VelkorReport, SkipJsonAndCsv)
{
    TempDir dir;
    writeText(dir.file("run.log"), g_strHandWorkedLog);
    const Result result = run(dir, {"--skip", "1", "--json", "summary.json", "--csv", "frames.csv", "run.log"});
    ASSERT_EQ(result.status, 0) << result.error;
    // Without the first frame, 20 + 30 = 50 ms remain for two frames, which makes 40 frames/s.
    EXPECT_EQ(result.lines[1], "frames: 2 (first 1 skipped)");
    EXPECT_EQ(result.lines[3], "average: 40.0 frames/s");
    // Frames keep their numbers from the log, so the first row is frame 2, but elapsed time starts
    // afresh after the skipped frame.
    EXPECT_EQ(readText(dir.file("frames.csv")), "frame,elapsed_ms,clr,bind,cpu,render,swap,tot\n"
                                                "2,20,0,0,1,10,9,20\n"
                                                "3,50,2,0,0,20,8,30\n");
    const std::string json = readText(dir.file("summary.json"));
    // Figures with too few frames are null in the JSON, not 0. The median of 20 and 30 is 20, as
    // rank ceil(0.5 x 2) = 1.
    for (const char* expected : {"\"frames\": 2", "\"skipped\": 1", "\"total_ms\": 50", "\"average_fps\": 40.0",
                                 "\"low_1_percent_fps\": null", "\"p95\": null", "\"median\": 20"})
        EXPECT_NE(json.find(expected), std::string::npos) << expected << " in " << json;
}

TEST(VelkorReport, EmptyLogAndOneFrame)
{
    TempDir dir;
    writeText(dir.file("empty.log"), "");
    // Options may also follow the log's name. An empty log is no error: the status is 0 and the
    // JSON and SVG files are still written.
    const Result empty = run(dir, {"empty.log", "--json", "empty.json", "--svg", "empty.svg"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.lines, std::vector<std::string>({"velkor-report: empty.log", "frames: 0", "no frames to summarise",
                                                     "other lines passed over: 0"}));
    EXPECT_NE(readText(dir.file("empty.json")).find("\"average_fps\": null"), std::string::npos);
    EXPECT_EQ(xmllint(dir, {"--noout", "empty.svg"}), "");

    writeText(dir.file("one.log"), "Times : clr:0, bind:0, cpu:0, render:0, swap:0, tot:0\n");
    const Result one = run(dir, {"one.log"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.lines[1], "frames: 1");
    // One frame of 0 ms would mean dividing by zero, so the average is put into words.
    EXPECT_EQ(one.lines[3], "average: unbounded (frames under 1 ms)");
}

TEST(VelkorReport, MissingInputFileIsAnError)
{
    TempDir dir;
    const Result result = run(dir, {"no-such.log"});
    EXPECT_EQ(result.status, 1);
    // Nothing goes to standard output, so a reader of the report cannot take the error for part of
    // it.
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.error, "velkor-report: cannot open no-such.log: No such file or directory\n");
}

TEST(VelkorReport, PlotIsWellFormedAndCoversEveryFrame)
{
    TempDir dir;
    std::string log = "triangles : 500000\n";
    // Render runs from 100 to 136 ms and tot is always 1 + 3 = 4 more, so the phases add up and no
    // frame is rejected.
    for (int frame = 0; frame < 4321; ++frame)
        log += "Times : clr:1, bind:0, cpu:0, render:" + std::to_string(100 + frame % 37) + ", swap:3, tot:" +
               std::to_string(104 + frame % 37) + "\n";
    writeText(dir.file("run.log"), log);
    ASSERT_EQ(run(dir, {"run.log", "--svg", "plot.svg"}).status, 0);
    EXPECT_EQ(xmllint(dir, {"--noout", "plot.svg"}), "");
    // SVG elements are in a namespace, where a plain XPath name such as `g` would match nothing;
    // local-name() compares the name alone.
    const std::string timeline = "//*[local-name()='g'][@class='range']/*[local-name()='line']";
    // The marks carry the number of frames they stand for, so a frame left out or drawn twice
    // would change the sum. The next check does the same for the rectangles.
    EXPECT_EQ(xmllint(dir, {"--xpath", "sum(" + timeline + "/@data-frames)", "plot.svg"}), "4321");
    EXPECT_EQ(xmllint(dir, {"--xpath", "sum(//*[local-name()='rect']/@data-frames)", "plot.svg"}), "4321");
    EXPECT_EQ(xmllint(dir, {"--xpath", "string(//*[@class='timeline']/@data-last-frame)", "plot.svg"}), "4321");
    EXPECT_EQ(xmllint(dir, {"--xpath", "count(//*[local-name()='polygon'])", "plot.svg"}), "5");
}

TEST(VelkorReport, HelpExplainsTheFigures)
{
    TempDir dir;
    const Result result = run(dir, {"--help"});
    EXPECT_EQ(result.status, 0);
    std::string text;
    for (const std::string& line : result.lines)
        text += line + "\n";
    // Lines were joined with newlines, so a phrase is found only if the help text keeps it on one
    // line.
    for (const char* expected : {"--skip", "--csv", "--json", "--svg", "nearest rank", "slowest 1% of frames",
                                 "0.1% low", "standard input"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
}
