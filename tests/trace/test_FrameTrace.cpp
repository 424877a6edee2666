// The microsecond frame trace of a real velkor run.
#include "ChildProcess.h"
#include "TempDir.h"
#include "VelkorRun.h"
#include "format/TraceFormat.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>

namespace
{
const int kStages = 6;

struct Trace
{
    std::vector<std::string> header; // the comment lines, without "# "
    std::map<std::string, std::string> values;
    std::string columns;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> result;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');)
        result.push_back(field);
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
        if (line.rfind("# ", 0) == 0)
        {
            trace.header.push_back(line.substr(2));
            const size_t colon = line.find(" : ");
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
    int status;
    std::vector<std::string> lines;
};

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
    EXPECT_EQ("# " + trace.header[0], g_strTraceMarker);
    EXPECT_EQ(trace.header.at(1), std::string(g_strTraceVersionName) + " : " + std::to_string(g_nTraceVersion));
    for (size_t i = 0; i < run.lines.size() && run.lines[i] != "triangles : 500000"; ++i)
        EXPECT_EQ(trace.header.at(i + 2), run.lines[i]);
    EXPECT_EQ(trace.values.at("gpu_timer"), "GL_EXT_disjoint_timer_query");
    EXPECT_EQ(trace.columns, g_strTraceColumns);

    std::vector<std::string> timing;
    for (const std::string& line : run.lines)
        if (isTimingLine(line))
            timing.push_back(line);
    ASSERT_EQ(trace.rows.size(), timing.size());
    ASSERT_GE(timing.size(), 5u);
    for (size_t i = 0; i < timing.size(); ++i)
    {
        const std::vector<std::string>& row = trace.rows[i];
        ASSERT_EQ(row.size(), 9u) << i;
        EXPECT_EQ(std::stoull(row[0]), i + 1);
        const auto milliseconds = timingValues(timing[i]);
        unsigned long long phases = 0;
        for (size_t p = 0; p < 6; ++p)
        {
            const long long us = std::stoll(row[2 + p]), ms = (long long)milliseconds[p];
            // The same clock readings, truncated to milliseconds on the console.
            EXPECT_LT(std::llabs(us - 1000 * ms), 1000) << "frame " << i + 1 << " phase " << p;
            if (p < 5)
                phases += std::stoull(row[2 + p]);
        }
        EXPECT_EQ(phases, std::stoull(row[7])) << "frame " << i + 1;
        if (i > 0)
        {
            EXPECT_GE(std::stoull(row[1]), std::stoull(trace.rows[i - 1][1]) + std::stoull(trace.rows[i - 1][7]));
            ASSERT_FALSE(row[8].empty()) << "frame " << i + 1 << " has no GPU time";
            EXPECT_GT(std::stoull(row[8]), 0u);
        }
    }

    unsigned long long startup = 0;
    for (const char* stage : {"window", "shaders", "tessellation", "upload", "texture", "first_frame"})
    {
        const std::string value = trace.values.at(std::string("startup.") + stage + "_us");
        ASSERT_FALSE(value.empty()) << stage;
        startup += std::stoull(value);
    }
    EXPECT_EQ(trace.values.at("startup.first_frame_us"), trace.rows[0][7]);
    EXPECT_LE(startup, std::stoull(trace.rows[0][1]) + std::stoull(trace.rows[0][7]));
    EXPECT_EQ(std::count_if(trace.header.begin(), trace.header.end(),
                            [](const std::string& line) { return line.rfind("startup.", 0) == 0; }),
              kStages);
}

// A trace that cannot be written costs the run nothing but one line.
TEST(FrameTrace, UnwritableTraceLeavesTheRunGoing)
{
    struct Case
    {
        const char* path;
        const char* line;
    };
    const Case cases[] = {
        {"/nonexistent-dir/trace.csv",
         "Frame trace not written: cannot open /nonexistent-dir/trace.csv: No such file or directory"},
        {"/dev/full", "Frame trace stopped: cannot write /dev/full: No space left on device"},
    };
    for (const Case& c : cases)
    {
        TempDir assets;
        const TracedRun run = runTraced(assets, c.path, 2);
        EXPECT_EQ(run.status, 0) << c.path;
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), c.line), 1) << c.path;
        EXPECT_GE(countTimingLines(run.lines), 2u) << c.path;
        EXPECT_EQ(run.lines.back(), "done...") << c.path;
    }
}
