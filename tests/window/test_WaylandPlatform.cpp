// velkor in a window on a Wayland compositor (a private headless weston), as
// a user meets it, with DISPLAY unset: its system block, the compositor's
// events, the compositor going away, no compositor at all, and the
// presentation of each frame in the trace and the report.
#include "ChildProcess.h"
#include "TempDir.h"
#include "VelkorRun.h"
#include "format/ConsoleLines.h"
#include "format/TraceFormat.h"
#include "GlTestContext.h"
#include "window/WaylandWindow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>
#include <wayland-client.h>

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

// The lines as a log file holds them.
void writeLog(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    writeText(path, text);
}

int exitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}

// A frame count ends the run; the block says where it ran and at which
// size, whatever size the compositor asks for: desktop-shell lets the window
// keep its own; kiosk-shell makes it fullscreen on its output, and velkor
// draws on at 1440 x 540 with a window geometry of at most the output's size
// (on a 1024 x 640 output, a larger one is a protocol error).
TEST(WaylandPlatform, RunsInAWindowOfItsOwnSize)
{
    struct Case
    {
        const char* strShell;
        std::vector<std::string> vArguments;
        std::vector<std::string> vAsked; // the block's lines of what the compositor asked
    };
    const Case cases[] = {
        {"desktop-shell.so", {}, {}},
        {"kiosk-shell.so", {}, {"window.asked : 1920 x 1080 fullscreen", "window.geometry : 1440 x 540"}},
        {"kiosk-shell.so",
         {"--width=1024", "--height=640"},
         {"window.asked : 1024 x 640 fullscreen", "window.geometry : 1024 x 540"}},
    };
    for (const Case& c : cases)
    {
        const std::string name = c.strShell + (c.vArguments.empty() ? std::string() : " " + c.vArguments[0]);
        CPrivateCompositor compositor(serversEndWithTheTest(), c.strShell, c.vArguments);
        ASSERT_TRUE(compositor.ready()) << compositor.log();
        TempDir assets;
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), onWayland(compositor, {"VELKOR_FRAMES=3"}));
        velkor.readToEnd(kVelkorLineTimeoutMs);
        EXPECT_EQ(exitStatus(velkor.wait()), 0) << name << velkor.standardError();
        const std::vector<std::string>& lines = velkor.lines;
        for (const char* line : {"platform : wayland", "compositor : weston", "surface.kind : window",
                                 "surface.width : 1440", "surface.height : 540", "swap_interval : 0"})
            EXPECT_TRUE(has(lines, line)) << name << ": " << line;
        for (const std::string& line : c.vAsked)
            EXPECT_TRUE(has(lines, line)) << name << ": " << line;
        const size_t askedLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("window.", 0) == 0;
        });
        EXPECT_EQ(askedLines, c.vAsked.size()) << name;
        EXPECT_FALSE(has(lines, "frame_end : glFinish")) << name;
        EXPECT_EQ(countTimingLines(lines), 3u) << name;
        EXPECT_EQ(lines.back(), "done...") << name;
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

// Pacing is claimed only where the frames showed it, after them: with an
// interval of 1 forced, the no-op driver's frames (which reach no display)
// run far past weston's 60 Hz, and llvmpipe's come slower than the display,
// which says nothing of it. The block itself claims nothing.
TEST(WaylandPlatform, PacingIsClaimedOnlyWhereSeen)
{
    struct Case
    {
        const char* strDriver;
        std::vector<std::string> vEnvironment;
        std::vector<std::string> vPaced; // the lines after the last frame's
        const char* strSummary;          // velkor-report's config line ends so
    };
    const Case cases[] = {
        {"no-op", {"GALLIUM_NOOP=1", "VELKOR_FRAMES=3000"}, {"swap_paced : no"}, "(allowed 1 to 1), not paced by the display"},
        {"llvmpipe", {"VELKOR_FRAMES=12"}, {}, "(allowed 1 to 1)"},
    };
    for (const Case& c : cases)
    {
        CPrivateCompositor compositor(serversEndWithTheTest());
        ASSERT_TRUE(compositor.ready()) << compositor.log();
        TempDir assets;
        std::vector<std::string> environment = c.vEnvironment;
        environment.push_back("vblank_mode=3");
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), onWayland(compositor, environment));
        velkor.readToEnd(kVelkorLineTimeoutMs);
        ASSERT_EQ(exitStatus(velkor.wait()), 0) << c.strDriver << velkor.standardError();
        const std::vector<std::string>& lines = velkor.lines;
        EXPECT_TRUE(has(lines, "swap_interval : 1")) << c.strDriver;
        const auto lastFrame = std::find_if(lines.rbegin(), lines.rend(), isTimingLine).base();
        // Whether the frames drew follows, whose coverage is the cube's angle's.
        std::vector<std::string> after;
        for (auto line = lastFrame; line != lines.end(); ++line)
            if (line->rfind("drawn", 0) != 0)
                after.push_back(*line);
        std::vector<std::string> closing = c.vPaced;
        closing.insert(closing.end(), {"cleaning...", "done..."});
        EXPECT_EQ(after, closing) << c.strDriver;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("swap_paced", 0) == 0; }),
                  long(c.vPaced.size()))
            << c.strDriver;

        const std::string log = assets.file("run.log");
        writeLog(log, lines);
        ChildProcess report({VELKOR_REPORT_BINARY, log, "--skip", "1"}, assets.path());
        report.readToEnd(kVelkorLineTimeoutMs);
        const auto config = std::find_if(report.lines.begin(), report.lines.end(),
                                         [](const std::string& l) { return l.rfind("config: ", 0) == 0; });
        ASSERT_NE(config, report.lines.end()) << c.strDriver << report.standardError();
        const std::string summary = c.strSummary;
        EXPECT_EQ(config->substr(config->size() - std::min(config->size(), summary.size())), summary) << *config;
        report.wait();
    }
}

// A compositor that stops answering, as a hung or debugged one does, mid-run
// (velkor waits in its swap) and before velkor starts (it waits in its first
// round trip): the stop signal still ends the run.
TEST(WaylandPlatform, AStoppedCompositorDoesNotHoldTheRun)
{
    for (const bool midRun : {true, false})
    {
        CPrivateCompositor compositor(serversEndWithTheTest());
        ASSERT_TRUE(compositor.ready()) << compositor.log();
        TempDir assets;
        const std::string trace = assets.file("run.trace.csv");
        if (!midRun)
            compositor.signal(SIGSTOP);
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), onWayland(compositor, {"VELKOR_TRACE=" + trace}));
        if (midRun)
        {
            ASSERT_TRUE(readFrames(velkor, 2));
            compositor.signal(SIGSTOP);
        }
        expectEndsWithoutAnswer(velkor, "compositor", trace, midRun);
    }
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
        std::string strLine; // the failed step's, before the layer's failure
        bool bAdvice;        // the way to run with no compositor, on standard error
    };
    // No compositor where `socket` ("WAYLAND_DISPLAY=...", "WAYLAND_SOCKET=...") leads.
    auto nowhere = [&](const std::string& socket) {
        return std::vector<std::string>{"DISPLAY", "XDG_RUNTIME_DIR=" + runtime.path(), socket, "VELKOR_PLATFORM=wayland"};
    };
    const Case cases[] = {
        {nowhere("WAYLAND_DISPLAY=nothing-here"),
         "Wayland failed to connect to the compositor nothing-here: No such file or directory.", true},
        {nowhere("WAYLAND_DISPLAY"), "Wayland failed to connect to the compositor wayland-0: No such file or directory.",
         true},
        // The compositor as libwayland chose it: an empty name, a socket handed down.
        {nowhere("WAYLAND_DISPLAY="),
         "Wayland failed to connect to the compositor '' (WAYLAND_DISPLAY is empty): Connection refused.", true},
        {nowhere("WAYLAND_SOCKET=abc"),
         "Wayland failed to connect to the compositor on WAYLAND_SOCKET=abc: not a descriptor.", true},
        {nowhere("WAYLAND_SOCKET=987"),
         "Wayland failed to connect to the compositor on WAYLAND_SOCKET=987: Bad file descriptor.", true},
        {onWayland(fullscreen),
         "The compositor velkor-wayland offers no xdg-shell (xdg_wm_base): velkor needs it for a window.", false},
    };
    for (const Case& c : cases)
    {
        TempDir assets;
        std::vector<std::string> environment = c.vEnvironment;
        environment.push_back("VELKOR_TRACE=" + assets.file("run.trace.csv"));
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), environment);
        velkor.readToEnd(kVelkorLineTimeoutMs);
        EXPECT_EQ(exitStatus(velkor.wait()), 1) << c.strLine;
        EXPECT_EQ(velkor.lines, (std::vector<std::string>{c.strLine, "Error initializing NVidia window system"}));
        // A run that could not start leaves no trace where there was none.
        EXPECT_FALSE(std::filesystem::exists(assets.file("run.trace.csv"))) << c.strLine;
        EXPECT_EQ(velkor.standardError(), c.bAdvice ? std::string(velkor::g_strNoCompositorAdvice) + "\n" : "")
            << c.strLine;
    }
}

// A compositor that ends the connection for a protocol error: what the line
// that says the display was lost adds names the error's object, code and
// message, as the compositor sent them.
TEST(WaylandPlatform, AProtocolErrorIsNamed)
{
    ScopedWayland wayland;
    velkor::CWaylandWindow window;
    ASSERT_TRUE(window.connect());
    ASSERT_TRUE(window.createWindow("velkor", 1440, 540));
    EXPECT_EQ(window.protocolError(), "");
    // A bind of a global the compositor never announced: it ends the
    // connection with an error on the registry.
    wl_registry* registry = wl_display_get_registry(window.display());
    const std::string object = "wl_registry@" + std::to_string(wl_proxy_get_id(reinterpret_cast<wl_proxy*>(registry)));
    auto* bound = static_cast<wl_proxy*>(wl_registry_bind(registry, 999999, &wl_compositor_interface, 1));
    EXPECT_TRUE(window.connectionLost());
    EXPECT_EQ(window.protocolError(),
              "the compositor's protocol error 0 on " + object + ": invalid global wl_compositor (999999)");
    wl_proxy_destroy(bound);
    wl_registry_destroy(registry);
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
    writeLog(log, velkor.lines);

    const std::vector<std::string> written = fileLines(trace);
    EXPECT_TRUE(has(written, "# trace_format : 5"));
    const auto clock = std::find_if(written.begin(), written.end(), [](const std::string& line) {
        return line.rfind("# presentation_clock : CLOCK_", 0) == 0;
    });
    ASSERT_NE(clock, written.end()) << "weston names its presentation clock";
    const std::vector<std::vector<std::string>> rows = traceRows(written);
    ASSERT_EQ(rows.size(), 8u);
    size_t presented = 0;
    bool displayStamped = false;
    for (const std::vector<std::string>& row : rows)
    {
        ASSERT_EQ(row.size(), size_t(velkor::kColumnCount));
        const std::string& shown = row[velkor::kColumnPresent];
        if (shown.empty() || shown == velkor::g_strPresentationDiscarded)
        {
            for (size_t column = velkor::kColumnRefresh; column < velkor::kColumnCount; ++column)
                EXPECT_EQ(row[column], "") << "frame " << row[0];
            continue;
        }
        ++presented;
        EXPECT_GT(std::stoull(shown), std::stoull(row[velkor::kColumnStart])) << "frame " << row[0];
        // The compositor's numbers as it sent them; flags are the display's or none.
        EXPECT_NO_THROW((void)std::stoull(row[velkor::kColumnRefresh])) << "frame " << row[0];
        EXPECT_NO_THROW((void)std::stoull(row[velkor::kColumnSequence])) << "frame " << row[0];
        const std::string& flags = row[velkor::kColumnPresentFlags];
        displayStamped = displayStamped || flags.find("vsync") != std::string::npos ||
                         flags.find("hw_") != std::string::npos;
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
    // weston's headless output has no display to stamp a frame: whichever it
    // is, the line says what the trace's flags say.
    EXPECT_EQ(line->find("stamped by the compositor, not by the display") != std::string::npos, !displayStamped)
        << *line;
    for (const char* row : {"interval ", "swap to shown "})
        EXPECT_TRUE(std::any_of(report.lines.begin(), report.lines.end(),
                                [&](const std::string& l) { return l.rfind(row, 0) == 0; }))
            << row;
}
