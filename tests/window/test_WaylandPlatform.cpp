// velkor in a window on a Wayland compositor (a private headless weston), as
// a user meets it, with DISPLAY unset: its system block, the compositor's
// events, the compositor going away, no compositor at all, and the
// presentation of each frame in the trace and the report.
#include "ChildProcess.h"
#include "TempDir.h"
#include "VelkorRun.h"
#include "format/ConsoleLines.h"
#include "format/TraceFormat.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

using velkor::CPrivateCompositor;

namespace
{
// The compositor's environment, VELKOR_PLATFORM=wayland and `more`.
std::vector<std::string> onWayland(const CPrivateCompositor& compositor, const std::vector<std::string>& more = {})
{
    std::vector<std::string> environment = compositor.environment();
    environment.push_back("VELKOR_PLATFORM=wayland");
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

bool has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> fileLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The trace's rows, split at commas, the empty last field kept.
std::vector<std::vector<std::string>> traceRows(const std::vector<std::string>& lines)
{
    std::vector<std::vector<std::string>> rows;
    bool columns = false;
    for (const std::string& line : lines)
    {
        if (line.rfind("# ", 0) == 0)
            continue;
        if (!columns)
        {
            columns = line == velkor::g_strTraceColumns;
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream stream(line + ",");
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

int exitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}

// A frame count ends the run; the block says where it ran and at which
// size, whatever size the compositor asks for: desktop-shell lets the window
// keep its own, kiosk-shell configures it to fill the 1920 x 1080 output, and
// velkor acknowledges that and goes on at 1440 x 540.
TEST(WaylandPlatform, RunsInAWindowOfItsOwnSize)
{
    for (const char* shell : {"desktop-shell.so", "kiosk-shell.so"})
    {
        CPrivateCompositor compositor(serversEndWithTheTest(), shell);
        ASSERT_TRUE(compositor.ready()) << compositor.log();
        TempDir assets;
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets),
                            onWayland(compositor, {"VELKOR_FRAMES=3"}));
        velkor.readToEnd(kVelkorLineTimeoutMs);
        EXPECT_EQ(exitStatus(velkor.wait()), 0) << shell << velkor.standardError();
        const std::vector<std::string>& lines = velkor.lines;
        for (const char* line : {"platform : wayland", "compositor : weston", "surface.kind : window",
                                 "surface.width : 1440", "surface.height : 540", "swap_interval : 0"})
            EXPECT_TRUE(has(lines, line)) << shell << ": " << line;
        EXPECT_FALSE(has(lines, "frame_end : glFinish")) << shell;
        EXPECT_EQ(countTimingLines(lines), 3u) << shell;
        EXPECT_EQ(lines.back(), "done...") << shell;
    }
}

// The compositor goes away under a running velkor: the frame in flight
// finishes, the run says why, cleans up, exits 1, and the trace is finished
// with every frame that printed its line.
TEST(WaylandPlatform, CompositorKilledMidRun)
{
    CPrivateCompositor compositor(serversEndWithTheTest());
    ASSERT_TRUE(compositor.ready()) << compositor.log();
    TempDir assets;
    const std::string trace = assets.file("run.trace.csv");
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), onWayland(compositor, {"VELKOR_TRACE=" + trace}));
    ASSERT_TRUE(readFrames(velkor, 3));
    compositor.stop(SIGKILL);
    velkor.readToEnd(kVelkorLineTimeoutMs);
    EXPECT_EQ(exitStatus(velkor.wait()), 1) << velkor.standardError();

    const std::vector<std::string>& lines = velkor.lines;
    const std::string lost =
        "Display lost: the frame was not presented (the connection to the compositor failed); the run stops";
    const auto at = std::find(lines.begin(), lines.end(), lost);
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(std::vector<std::string>(at, lines.end()), (std::vector<std::string>{lost, "cleaning...", "done..."}));
    const std::vector<std::string> written = fileLines(trace);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), "# trace_end : " + std::to_string(countTimingLines(lines)));
    EXPECT_EQ(traceRows(written).size(), countTimingLines(lines));
}

// No compositor at the socket named, and a compositor without xdg-shell
// (weston's fullscreen shell offers only its own): one line that says which,
// the layer's failure, and status 1 before any frame.
TEST(WaylandPlatform, WhatIsNotThereFails)
{
    TempDir runtime;
    CPrivateCompositor fullscreen(serversEndWithTheTest(), "fullscreen-shell.so");
    ASSERT_TRUE(fullscreen.ready()) << fullscreen.log();
    struct Case
    {
        std::vector<std::string> vEnvironment;
        std::vector<std::string> vLines;
        bool bAdvice; // the way to run with no compositor, on standard error
    };
    const Case cases[] = {
        {{"DISPLAY", "XDG_RUNTIME_DIR=" + runtime.path(), "WAYLAND_DISPLAY=nothing-here", "VELKOR_PLATFORM=wayland"},
         {"Wayland failed to connect to the compositor nothing-here: No such file or directory.",
          "Error initializing NVidia window system"}, true},
        {{"DISPLAY", "XDG_RUNTIME_DIR=" + runtime.path(), "WAYLAND_DISPLAY", "VELKOR_PLATFORM=wayland"},
         {"Wayland failed to connect to the compositor wayland-0: No such file or directory.",
          "Error initializing NVidia window system"}, true},
        // The compositor as libwayland chose it: an empty name, a socket handed down.
        {{"DISPLAY", "XDG_RUNTIME_DIR=" + runtime.path(), "WAYLAND_DISPLAY=", "VELKOR_PLATFORM=wayland"},
         {"Wayland failed to connect to the compositor '' (WAYLAND_DISPLAY is empty): Connection refused.",
          "Error initializing NVidia window system"}, true},
        {{"DISPLAY", "XDG_RUNTIME_DIR=" + runtime.path(), "WAYLAND_SOCKET=abc", "VELKOR_PLATFORM=wayland"},
         {"Wayland failed to connect to the compositor on WAYLAND_SOCKET=abc: not a descriptor.",
          "Error initializing NVidia window system"}, true},
        {{"DISPLAY", "XDG_RUNTIME_DIR=" + runtime.path(), "WAYLAND_SOCKET=987", "VELKOR_PLATFORM=wayland"},
         {"Wayland failed to connect to the compositor on WAYLAND_SOCKET=987: Bad file descriptor.",
          "Error initializing NVidia window system"}, true},
        {onWayland(fullscreen),
         {"The compositor velkor-wayland offers no xdg-shell (xdg_wm_base): velkor needs it for a window.",
          "Error initializing NVidia window system"}, false},
    };
    for (const Case& c : cases)
    {
        TempDir assets;
        std::vector<std::string> environment = c.vEnvironment;
        environment.push_back("VELKOR_TRACE=" + assets.file("run.trace.csv"));
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), environment);
        velkor.readToEnd(kVelkorLineTimeoutMs);
        EXPECT_EQ(exitStatus(velkor.wait()), 1) << c.vLines.front();
        EXPECT_EQ(velkor.lines, c.vLines);
        // A run that could not start leaves no trace where there was none.
        EXPECT_FALSE(std::filesystem::exists(assets.file("run.trace.csv"))) << c.vLines.front();
        EXPECT_EQ(velkor.standardError(), c.bAdvice ? std::string(velkor::g_strNoCompositorAdvice) + "\n" : "")
            << c.vLines.front();
    }
}

// A compositor that ends the connection for a protocol error: the line that
// says the display was lost names the error's object, code and message, as
// the compositor sent them. weston's kiosk shell makes one: it asks for its
// whole output of 1024 x 640, which a window of 1440 x 540 does not fit.
TEST(WaylandPlatform, AProtocolErrorIsNamed)
{
    CPrivateCompositor kiosk(serversEndWithTheTest(), "kiosk-shell.so", {"--width=1024", "--height=640"});
    ASSERT_TRUE(kiosk.ready()) << kiosk.log();
    TempDir assets;
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), onWayland(kiosk, {"VELKOR_FRAMES=1000"}));
    velkor.readToEnd(kVelkorLineTimeoutMs);
    EXPECT_EQ(exitStatus(velkor.wait()), 1) << velkor.standardError();
    const auto lost = std::find_if(velkor.lines.begin(), velkor.lines.end(), [](const std::string& line) {
        return line.rfind("Display lost: ", 0) == 0;
    });
    ASSERT_NE(lost, velkor.lines.end()) << velkor.standardError();
    EXPECT_EQ(lost->rfind("Display lost: the frame was not presented (the connection to the compositor failed: the "
                          "compositor's protocol error 4 on xdg_wm_base@",
                          0),
              0u)
        << *lost;
    EXPECT_NE(lost->find(": xdg_surface geometry (1440 x 540) is larger than the configured fullscreen state"),
              std::string::npos)
        << *lost;
}

// weston reports each frame shown or discarded: the trace has when, after
// the frame began, and velkor-report gives the presented-frame figures.
TEST(WaylandPlatform, TraceHasEachFramesPresentation)
{
    CPrivateCompositor compositor(serversEndWithTheTest());
    ASSERT_TRUE(compositor.ready()) << compositor.log();
    TempDir assets;
    const std::string trace = assets.file("run.trace.csv"), log = assets.file("run.log");
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), onWayland(compositor, {"VELKOR_TRACE=" + trace, "VELKOR_FRAMES=8"}));
    velkor.readToEnd(kVelkorLineTimeoutMs);
    ASSERT_EQ(exitStatus(velkor.wait()), 0) << velkor.standardError();
    std::ofstream(log) << [&] {
        std::string text;
        for (const std::string& line : velkor.lines)
            text += line + "\n";
        return text;
    }();

    const std::vector<std::string> written = fileLines(trace);
    EXPECT_TRUE(has(written, "# trace_format : 4"));
    const auto clock = std::find_if(written.begin(), written.end(), [](const std::string& line) {
        return line.rfind("# presentation_clock : CLOCK_", 0) == 0;
    });
    ASSERT_NE(clock, written.end()) << "weston names its presentation clock";
    const std::vector<std::vector<std::string>> rows = traceRows(written);
    ASSERT_EQ(rows.size(), 8u);
    size_t presented = 0;
    for (const std::vector<std::string>& row : rows)
    {
        ASSERT_EQ(row.size(), 10u);
        const std::string& shown = row[velkor::kColumnPresent];
        if (shown.empty() || shown == velkor::g_strPresentationDiscarded)
            continue;
        ++presented;
        EXPECT_GT(std::stoull(shown), std::stoull(row[velkor::kColumnStart])) << "frame " << row[0];
    }
    // A frame at a few a second is shown at weston's next repaint; the last
    // ones may still be waited for when the run ends.
    EXPECT_GE(presented, 6u);

    ChildProcess report({VELKOR_REPORT_BINARY, log, "--trace", trace, "--skip", "1"}, assets.path());
    report.readToEnd(kVelkorLineTimeoutMs);
    EXPECT_EQ(exitStatus(report.wait()), 0) << report.standardError();
    const auto line = std::find_if(report.lines.begin(), report.lines.end(),
                                   [](const std::string& l) { return l.rfind("presented: ", 0) == 0; });
    ASSERT_NE(line, report.lines.end());
    EXPECT_NE(line->find("the compositor's clock " + clock->substr(std::string("# presentation_clock : ").size())),
              std::string::npos)
        << *line;
    for (const char* row : {"interval ", "swap to shown "})
        EXPECT_TRUE(std::any_of(report.lines.begin(), report.lines.end(),
                                [&](const std::string& l) { return l.rfind(row, 0) == 0; }))
            << row;
}
