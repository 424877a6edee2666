// velkor with no X server: its platforms, its devices and their failures, as
// a user meets them, with DISPLAY unset.
#include "format/ConsoleLines.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "VelkorRun.h"
#include "format/FailureLines.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <csignal>

using namespace velkor;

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

// What EGL itself says of the devices here: how many, which are software,
// and their DRM nodes. Nothing about them is the same on every machine.
struct tagDeviceFacts
{
    bool bSoftware;
    std::vector<std::string> vNodes;
};

std::vector<tagDeviceFacts> eglDeviceFacts()
{
    const auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    const auto queryString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLint count = 0;
    if (!queryDevices || !queryString || !queryDevices(0, nullptr, &count))
        return {};
    std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
    queryDevices(count, devices.data(), &count);
    std::vector<tagDeviceFacts> facts;
    for (EGLDeviceEXT device : devices)
    {
        const char* extensions = queryString(device, EGL_EXTENSIONS);
        const std::string list = extensions ? extensions : "";
        tagDeviceFacts fact = {list.find("EGL_MESA_device_software") != std::string::npos, {}};
        for (EGLint name : {EGLint(EGL_DRM_DEVICE_FILE_EXT), EGLint(EGL_DRM_RENDER_NODE_FILE_EXT)})
            if (const char* node = queryString(device, name))
                fact.vNodes.push_back(node);
        facts.push_back(fact);
    }
    return facts;
}

// The devices as velkor lists them, without "device ".
std::vector<std::string> listedDevices()
{
    std::vector<std::string> devices;
    for (const std::string& line : runVelkor({"VELKOR_DEVICE=list"}).lines)
        devices.push_back(line.substr(std::string("device ").size()));
    return devices;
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
        EXPECT_EQ(has("device : " + listedDevices().at(0)), std::string(platform) == "device");
        EXPECT_EQ(lines.back(), "done...");
    }
}

// One line a device, as EGL enumerates them: its index, its DRM node where it
// has one, and whether it renders in software.
TEST(OffscreenPlatforms, DevicesAreListed)
{
    const Result list = runVelkor({"VELKOR_DEVICE=list"});
    EXPECT_EQ(list.status, 0);
    const std::vector<tagDeviceFacts> facts = eglDeviceFacts();
    ASSERT_FALSE(facts.empty()) << "Mesa's EGL enumerates at least its software device";
    ASSERT_EQ(list.lines.size(), facts.size());
    for (size_t i = 0; i < facts.size(); ++i)
    {
        const std::string& line = list.lines[i];
        EXPECT_EQ(line.rfind("device " + std::to_string(i) + " (", 0), 0u) << line;
        EXPECT_EQ(line.back(), ')') << line;
        EXPECT_EQ(line.find(", software") != std::string::npos, facts[i].bSoftware) << line;
        bool named = facts[i].vNodes.empty() && line.find("(no DRM node") != std::string::npos;
        for (const std::string& node : facts[i].vNodes)
            named = named || line.find("(" + node) != std::string::npos;
        EXPECT_TRUE(named) << line;
    }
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
    const std::vector<std::string> listed = listedDevices();
    std::string devices;
    for (const std::string& device : listed)
        devices += (devices.empty() ? "" : ", ") + device;
    const std::string beyond = std::to_string(listed.size());
    const Case cases[] = {
        {{"VELKOR_PLATFORM=nowhere"}, "Unknown platform VELKOR_PLATFORM=nowhere: use x11, wayland, device or surfaceless"},
        {{"VELKOR_PLATFORM=device", "VELKOR_DEVICE=" + beyond}, "No EGL device " + beyond + ": the devices are " + devices},
        {{"VELKOR_PLATFORM=device", "VELKOR_DEVICE=/dev/dri/renderD999"},
         "No EGL device /dev/dri/renderD999: the devices are " + devices},
        {{"VELKOR_PLATFORM=device", "VELKOR_DEVICE=first"}, "No EGL device first: the devices are " + devices},
        // An index is written as every number velkor reads: no leading zero.
        {{"VELKOR_PLATFORM=device", "VELKOR_DEVICE=00"}, "No EGL device 00: the devices are " + devices},
        // A device that the platform would not use is no silent default.
        {{"VELKOR_DEVICE=0"}, "VELKOR_DEVICE=0 applies to VELKOR_PLATFORM=device only, not to x11"},
        {{"VELKOR_PLATFORM=surfaceless", "VELKOR_DEVICE=0"},
         "VELKOR_DEVICE=0 applies to VELKOR_PLATFORM=device only, not to surfaceless"},
        // A value shown back stays on its one line, whatever it holds.
        {{"VELKOR_PLATFORM=x\nTimes : clr:0, bind:0, cpu:0, render:0, swap:0, tot:0\x1b[2J\\"},
         "Unknown platform VELKOR_PLATFORM=x\\nTimes : clr:0, bind:0, cpu:0, render:0, swap:0, tot:0\\x1b[2J\\\\: "
         "use x11, wayland, device or surfaceless"},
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
