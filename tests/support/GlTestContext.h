#pragma once

#include "window/nvgldemo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/BenchmarkWindow.h"
#include "ChildProcess.h"

// For its lifetime, the benchmarks open no X11 window but draw on `platform`
// ("device" or "surfaceless": off-screen; "wayland"), with DISPLAY unset so
// that nothing can reach an X server.
class ScopedOffscreen
{
public:
    explicit ScopedOffscreen(const char* platform);
    ~ScopedOffscreen();
    ScopedOffscreen(const ScopedOffscreen&) = delete;
    ScopedOffscreen& operator=(const ScopedOffscreen&) = delete;

private:
    std::string m_strDisplay;
    bool m_bHadDisplay;
};

// For its lifetime, the benchmarks draw in a window on a private Wayland
// compositor, with DISPLAY unset so that nothing can reach an X server.
class ScopedWayland
{
public:
    explicit ScopedWayland(const char* shell = "desktop-shell.so");
    ~ScopedWayland();
    ScopedWayland(const ScopedWayland&) = delete;
    ScopedWayland& operator=(const ScopedWayland&) = delete;
    const velkor::CPrivateCompositor& compositor() const { return m_stCompositor; }

private:
    velkor::CPrivateCompositor m_stCompositor;
    ScopedOffscreen m_stPlatform;
    std::vector<std::pair<std::string, std::string>> m_vSaved;
};

// The off-screen platforms, for parameterised tests, and their names in a test's name.
inline const char* const g_strOffscreenPlatforms[] = {"device", "surfaceless"};
inline std::string platformName(const ::testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

// Opens the benchmarks' window and makes its context current, with `args` as
// the command line.
bool openTestWindow(const std::vector<std::string>& args = {"velkor"});

// GL_MAX_TEXTURE_SIZE of the benchmarks' context here, from a window of its
// own when no context is current.
int largestTexture();

// A test with the benchmarks' window and a current context for its duration.
class GlContextTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

std::vector<std::string> splitLines(const std::string& text);

// The lines after the system block that the window-system layer prints first
// at start-up; a test failure when they do not start with that block.
std::vector<std::string> afterSystemBlock(const std::vector<std::string>& lines);

// The last frame that the window presented, 8-bit RGB, top row first.
struct WindowImage
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* pixel(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};
// Keeps the back buffer's contents across buffer swaps, so that the frame just
// presented can be read back with GL whatever covers the window on screen.
void preserveFrames();
WindowImage readWindow();
