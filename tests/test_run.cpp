// The real velkor binary, run as a user runs it and stopped with SIGINT.
#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace
{
const int kLineTimeoutMs = 60000;
// Groups 1 to 5 are the phases and group 6 is tot, which the sum check in the first test relies
// on.
const std::regex kTimingLine(R"(Times : clr:(\d+), bind:(\d+), cpu:(\d+), render:(\d+), swap:(\d+), tot:(\d+))");

bool isTimingLine(const std::string& line)
{
    return std::regex_match(line, kTimingLine);
}

std::string withTexture(const TempDir& dir)
{
    std::filesystem::copy_file(VELKOR_ASSETS_DIR "/texture.jpg", dir.file("texture.jpg"));
    return dir.path();
}

// Gives lines.size() when `wanted` is not found. `from` must not be greater than lines.size().
size_t indexOf(const std::vector<std::string>& lines, const std::string& wanted, size_t from = 0)
{
    return size_t(std::find(lines.begin() + long(from), lines.end(), wanted) - lines.begin());
}
}

TEST(Run, SigintEndsTheRunCleanly)
{
    TempDir assets;
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets));
    ASSERT_TRUE(velkor.readUntil("q to exit, any other key exec next frame", kLineTimeoutMs));
    std::string line;
    // Three frames show that the run is under way, and goes on without a key press, before it is
    // interrupted.
    for (int frames = 0; frames < 3;)
    {
        ASSERT_TRUE(velkor.readLine(line, kLineTimeoutMs));
        velkor.lines.push_back(line);
        frames += isTimingLine(line);
    }
    velkor.signal(SIGINT);
    // A second interrupt while the run winds down prints again and changes nothing.
    ASSERT_TRUE(velkor.readUntil("Caught signal 2", kLineTimeoutMs));
    velkor.signal(SIGINT);
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::vector<std::string>& lines = velkor.lines;
    const size_t triangles = indexOf(lines, "triangles : 500000");
    const size_t texture = indexOf(lines, "Texture loaded : Color channels = 3, w = 512, h = 512");
    const size_t done = indexOf(lines, "done...");
    const size_t banner = indexOf(lines, "q to exit, any other key exec next frame");
    const size_t caught = indexOf(lines, "Caught signal 2");
    const size_t cleaning = indexOf(lines, "cleaning...");
    // A line that was not found has the index lines.size(). With `cleaning` known to be found, the
    // chain of comparisons below therefore also proves that the others were.
    ASSERT_LT(cleaning, lines.size());
    EXPECT_LT(triangles, texture);
    EXPECT_EQ(texture + 1, done);
    EXPECT_EQ(done + 1, banner);
    EXPECT_LT(banner, caught);
    EXPECT_LT(caught, cleaning);
    // "done..." is printed twice, after the texture and at the very end; `done` above is the first
    // of them.
    EXPECT_EQ(lines.back(), "done...");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Caught signal 2"), 2);
    // The second interrupt's line must come before the closing "done...", so the handler still
    // answered during the wind-down.
    EXPECT_LT(indexOf(lines, "Caught signal 2", caught + 1), lines.size() - 1);

    // Frames run only between the banner and the interrupt, at most the one
    // in progress finishes after it.
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (!isTimingLine(lines[i]))
            continue;
        EXPECT_GT(i, banner);
        EXPECT_LT(i, cleaning);
        std::smatch m;
        std::regex_match(lines[i], m, kTimingLine);
        unsigned long long phases = 0;
        for (int p = 1; p <= 5; ++p)
            phases += std::stoull(m[p]);
        // The printed phases must add up to tot exactly, in whole milliseconds.
        EXPECT_EQ(phases, std::stoull(m[6])) << lines[i];
    }
    // Counts the timing lines from the first "Caught signal 2" to the end.
    EXPECT_LE(std::count_if(lines.begin() + long(caught), lines.end(), isTimingLine), 1);
}

TEST(Run, UnreachableDisplayFailsWithStatusOne)
{
    // The directory gets no texture, as the run is expected to end at the display, before it needs
    // one.
    TempDir assets;
    ChildProcess velkor({VELKOR_BINARY}, assets.path(), {"DISPLAY=:65000"});
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(velkor.lines,
              (std::vector<std::string>{"X failed to open display.", "Error initializing NVidia window system"}));
}

// A clock that cannot be read must stop the run even in a Release build, and
// say where.
TEST(Run, FailedClockAbortsNamingTheSource)
{
    TempDir assets;
    // LD_PRELOAD has the loader take this library's functions ahead of the C library's. The
    // texture is supplied, so that its absence cannot be what ends the run.
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"LD_PRELOAD=" VELKOR_FAILCLOCK});
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    // A failed assertion calls abort, so the process ends by SIGABRT and has no exit status.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(std::count_if(velkor.lines.begin(), velkor.lines.end(), isTimingLine), 0);
    const std::string error = velkor.standardError();
    EXPECT_NE(error.find("Benchmark_0002.cpp"), std::string::npos) << error;
    // The message has the C library's assert form, with the function's signature in it, so
    // renaming GetTickCount or changing its return type breaks this check.
    EXPECT_NE(error.find("U64 GetTickCount(): Assertion `false' failed."), std::string::npos) << error;
}
