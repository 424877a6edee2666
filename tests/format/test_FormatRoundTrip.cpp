// What velkor prints, read back by velkor-report's reader: the real binary and
// the real printers on one side, the report's recognition on the other.
#include "format/ConsoleLines.h"
#include "ChildProcess.h"
#include "GlTestContext.h"
#include "TempDir.h"
#include "VelkorRun.h"
#include "format/FailureLines.h"
#include "format/SystemBlock.h"
#include "report/reading/RunReader.h"
#include "shader/Shader.h"
#include "workloads/cube/Benchmark_0002.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>

using namespace velkor;

namespace
{
// Lines that velkor prints on the way and that name nothing to recognise.
const std::set<std::string> kStatusLines = {"done...", "q to exit, any other key exec next frame", "Caught signal 2",
                                            "cleaning..."};

bool isStatusLine(const std::string& line)
{
    return kStatusLines.count(line) || line.rfind("triangles : ", 0) == 0 || line.rfind("Texture loaded : ", 0) == 0;
}

tagRunContents readBack(const std::vector<std::string>& lines, U64& frames)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    frames = 0;
    CRunReader reader([&](const tagFrame&) { ++frames; });
    FILE* input = fmemopen(text.data(), text.size(), "r");
    EXPECT_FALSE(reader.read(input, nullptr));
    fclose(input);
    return reader.contents();
}

// Every line is a system line, a timing line, a status line or a failure the
// report recognises: a printed text missing from the failure table fails here.
void expectEveryLineKnown(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
    {
        tagSystemValue value;
        tagFrameTimes times;
        const bool known = parseSystemLine(line, value) || isStatusLine(line) ||
                           parseTimingLine(line.data(), line.data() + line.size(), times) == ELineKind::Timing ||
                           problemOf(line).has_value();
        EXPECT_TRUE(known) << "velkor printed a line the report does not know: " << line;
    }
}

std::set<EProblem> kindsOf(const tagRunContents& contents)
{
    std::set<EProblem> kinds;
    for (const tagProblem& problem : contents.vProblems)
        kinds.insert(problem.eKind);
    return kinds;
}
}

// Every entry of the failure table, printed as velkor prints it, is
// recognised under its own kind.
TEST(FormatRoundTrip, EveryFailureLineIsRecognised)
{
    for (int failure = 0; failure < kFailureCount; ++failure)
    {
        const tagFailureLine& entry = g_stFailureLines[failure];
        // The table's values are all text or all numbers.
        const bool numbers = strstr(entry.strFormat, "%d") != nullptr;
        const std::string printed = numbers ? failureLine(EFailure(failure), 16384, 16384)
                                            : failureLine(EFailure(failure), "value", "another value", "a third value");
        const std::optional<EProblem> kind = problemOf(printed);
        ASSERT_TRUE(kind) << printed;
        EXPECT_EQ(*kind, entry.eKind) << printed;
    }
    EXPECT_FALSE(problemOf("Failed to"));
    EXPECT_FALSE(problemOf("Error initializing NVidia window system, or not"));
}

// A real run on a private X server that goes away, without its texture and
// with a trace that cannot be written: the system block, the timing lines and
// every failure it printed are read back.
TEST(FormatRoundTrip, RealRunReadsBack)
{
    TempDir assets, emptyAssets;
    ChildProcess server({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
                        assets.path());
    std::string display;
    ASSERT_TRUE(server.readLine(display, kVelkorLineTimeoutMs)) << server.standardError();
    ChildProcess velkor({VELKOR_BINARY}, emptyAssets.path(),
                        {"DISPLAY=:" + display, "VELKOR_TRACE=" + emptyAssets.file("missing/trace.csv")});
    ASSERT_TRUE(readFrames(velkor, 3));
    server.signal(SIGKILL);
    server.wait();
    velkor.readToEnd(kVelkorLineTimeoutMs);
    velkor.wait();

    expectEveryLineKnown(velkor.lines);
    U64 frames = 0;
    const tagRunContents contents = readBack(velkor.lines, frames);
    EXPECT_EQ(frames, countTimingLines(velkor.lines));
    // Every name printed is read: those of every run in their order, then
    // whether the display paces the swaps where an interval asks for it, then
    // the mark of the texture that was not there.
    const bool interval = velkor.lines.at(kSystemSwapInterval) != "swap_interval : 0";
    ASSERT_EQ(contents.vSystem.size(), size_t(kSystemWindowedNameCount) + interval + 1);
    for (int name = 0; name < kSystemWindowedNameCount; ++name)
        EXPECT_EQ(contents.vSystem[size_t(name)].strName, g_strSystemNames[name]);
    if (interval)
    {
        EXPECT_EQ(contents.vSystem[size_t(kSystemWindowedNameCount)].strName, g_strSystemNames[kSystemSwapPaced]);
    }
    EXPECT_EQ(contents.vSystem.back().strName, g_strSystemNames[kSystemTexture]);
    EXPECT_EQ(contents.vSystem.back().strValue, "missing");
    EXPECT_EQ(kindsOf(contents), (std::set<EProblem>{EProblem::Texture, EProblem::Trace, EProblem::DisplayLost}));
}

TEST(FormatRoundTrip, NoDisplayReadsBack)
{
    TempDir assets;
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"DISPLAY=:99999"});
    velkor.readToEnd(kVelkorLineTimeoutMs);
    velkor.wait();
    expectEveryLineKnown(velkor.lines);
    U64 frames = 0;
    const tagRunContents contents = readBack(velkor.lines, frames);
    EXPECT_EQ(contents.nProblems, 2u);
    EXPECT_EQ(kindsOf(contents), std::set<EProblem>{EProblem::Window});
}

// The printers that only a broken program or bad arguments reach, driven in
// this process.
class FormatRoundTripInProcess : public GlContextTest
{
};

TEST_F(FormatRoundTripInProcess, ShaderAndTessellationFailuresReadBack)
{
    testing::internal::CaptureStdout();
    Shader shader;
    shader.init("#version 300 es\nvoid main() { broken }", "#version 300 es\nvoid main() { broken }");
    CBenchmark_0002 cube;
    int remaining = 0;
    unsigned int triangles = 0;
    cube.tesselateCube(nullptr, remaining, triangles, 1, 1, 1, 1, 1, 0, 5);
    const std::vector<std::string> lines = splitLines(testing::internal::GetCapturedStdout());
    U64 frames = 0;
    const tagRunContents contents = readBack(lines, frames);
    EXPECT_EQ(kindsOf(contents), (std::set<EProblem>{EProblem::Shaders, EProblem::Geometry}));
    EXPECT_EQ(contents.nProblems, 4u) << "vertex, fragment, program and the tessellation";
}
