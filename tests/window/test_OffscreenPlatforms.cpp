// velkor with no X server: its platforms, its devices and their failures, as
// a user meets them, with DISPLAY unset.
#include "ChildProcess.h"
#include "TempDir.h"
#include "VelkorRun.h"
#include "format/FailureLines.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

namespace
{
struct Result
{
    int status;
    std::vector<std::string> lines;
};

Result runVelkor(const std::vector<std::string>& environment)
{
    TempDir assets;
    std::vector<std::string> overrides = {"DISPLAY"};
    overrides.insert(overrides.end(), environment.begin(), environment.end());
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), overrides);
    velkor.readToEnd(kVelkorLineTimeoutMs);
    const int status = velkor.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, velkor.lines};
}
}

// Each platform runs the cube without a window, says so in its system block,
// and stops on SIGINT as a windowed run does.
TEST(OffscreenPlatforms, RunsWithoutAnXServer)
{
    for (const char* platform : {"device", "surfaceless"})
    {
        TempDir assets;
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"DISPLAY", std::string("VELKOR_PLATFORM=") + platform});
        ASSERT_TRUE(readFrames(velkor, 3)) << platform;
        velkor.signal(SIGINT);
        velkor.readToEnd(kVelkorLineTimeoutMs);
        const int status = velkor.wait();
        ASSERT_TRUE(WIFEXITED(status)) << platform;
        EXPECT_EQ(WEXITSTATUS(status), 0) << platform;
        const std::vector<std::string>& lines = velkor.lines;
        auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        EXPECT_TRUE(has(std::string("platform : ") + platform));
        EXPECT_TRUE(has("surface.kind : pbuffer"));
        EXPECT_TRUE(has("frame_end : glFinish"));
        EXPECT_TRUE(has("surface.width : 1440"));
        EXPECT_TRUE(has("surface.height : 540"));
        EXPECT_EQ(has("device : 0 (no DRM node, software)"), std::string(platform) == "device");
        EXPECT_EQ(lines.back(), "done...");
    }
}

TEST(OffscreenPlatforms, DevicesAreListed)
{
    const Result list = runVelkor({"VELKOR_DEVICE=list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.lines, std::vector<std::string>({"device 0 (no DRM node, software)"}));
}

// A platform or a device that is not there fails start-up with one line that
// names what is there, and status 1.
TEST(OffscreenPlatforms, WhatIsNotThereFails)
{
    struct Case
    {
        std::vector<std::string> environment;
        std::string line;
    };
    const Case cases[] = {
        {{"VELKOR_PLATFORM=wayland"}, "Unknown platform VELKOR_PLATFORM=wayland: use x11, device or surfaceless"},
        {{"VELKOR_PLATFORM=device", "VELKOR_DEVICE=7"}, "No EGL device 7: the devices are 0 (no DRM node, software)"},
        {{"VELKOR_PLATFORM=device", "VELKOR_DEVICE=/dev/dri/renderD128"},
         "No EGL device /dev/dri/renderD128: the devices are 0 (no DRM node, software)"},
        {{"VELKOR_PLATFORM=device", "VELKOR_DEVICE=first"}, "No EGL device first: the devices are 0 (no DRM node, software)"},
    };
    for (const Case& c : cases)
    {
        const Result result = runVelkor(c.environment);
        EXPECT_EQ(result.status, 1) << c.line;
        EXPECT_EQ(result.lines, std::vector<std::string>({c.line, failureLine(kFailWindowSystem)})) << c.line;
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(problemOf(result.lines[0]), EProblem::Window) << "velkor-report files it under the window system";
    }
    // Without the variables and without a display, velkor fails as it always has.
    const Result windowed = runVelkor({});
    EXPECT_EQ(windowed.status, 1);
    EXPECT_EQ(windowed.lines, std::vector<std::string>({"X failed to open display.", failureLine(kFailWindowSystem)}));
}
