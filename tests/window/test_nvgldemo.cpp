/*
 * Checks the window, surface and context that NvGlDemoInitializeParsed sets up and
 * NvGlDemoShutdown releases. Input goes in through the global demoOptions, and the outcome is read
 * from the global demoState, from EGL and GL, and over a separate X connection. Tests that start
 * the window system directly call setBenchmarkWindowOptions first and then override the fields
 * they are about. Refused starts are judged by their console text and by demoState being empty
 * again.
 */
#include "GlTestContext.h"

#include <GLES3/gl3.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

using namespace velkor;

namespace
{
// A second connection, as any other client of the X server would see the window.
class ServerView
{
public:
    // A null name makes Xlib connect to the server named in DISPLAY. The result is null on
    // failure, and display() passes that on to the caller.
    ServerView() : m_pDisplay(XOpenDisplay(nullptr)) {}
    ~ServerView()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    Display* display() const { return m_pDisplay; }

private:
    Display* m_pDisplay;
};

// One leftover handle or size makes this false, so a partial release shows up as well as a missing
// one.
bool stateIsEmpty()
{
    return demoState.nativeDisplay == nullptr && demoState.nativeWindow == 0 &&
           demoState.display == EGL_NO_DISPLAY && demoState.surface == EGL_NO_SURFACE &&
           demoState.context == EGL_NO_CONTEXT && demoState.width == 0 && demoState.height == 0;
}

std::string initializeAndCapture()
{
    testing::internal::CaptureStdout();
    int argc = 1;
    char name[] = "velkor";
    char* argv[] = {name, nullptr};
    const int initialized = NvGlDemoInitializeParsed(&argc, argv, "velkor", 2, 8, 0);
    // The capture ends before the expectation, so that a failure message reaches the console
    // instead of the captured text.
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(initialized, 0);
    return output;
}
}

TEST(WindowSystem, WindowAsTheServerReportsIt)
{
    // The argument with a space shows whether argument boundaries survive: split at spaces, the
    // command read back below would have four parts, not three.
    ASSERT_TRUE(openTestWindow({"velkor", "--frames", "two words"}));
    EXPECT_EQ(demoState.width, 1440);
    EXPECT_EQ(demoState.height, 540);
    EXPECT_EQ(eglGetCurrentContext(), demoState.context);

    ServerView view;
    ASSERT_NE(view.display(), nullptr);
    // Window IDs belong to the server, not to a connection, so the second client can query the
    // window by the same number.
    const Window window = demoState.nativeWindow;

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(view.display(), window, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 1440);
    EXPECT_EQ(attributes.height, 540);
    EXPECT_EQ(attributes.border_width, 0);
    // IsViewable requires the window's ancestors to be mapped too, not just the window itself.
    EXPECT_EQ(attributes.map_state, IsViewable);

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(view.display(), window, &name));
    EXPECT_STREQ(name, "velkor");
    XFree(name);
    char* iconName = nullptr;
    ASSERT_TRUE(XGetIconName(view.display(), window, &iconName));
    EXPECT_STREQ(iconName, "velkor");
    XFree(iconName);

    char** command = nullptr;
    int commandCount = 0;
    ASSERT_TRUE(XGetCommand(view.display(), window, &command, &commandCount));
    ASSERT_EQ(commandCount, 3);
    EXPECT_STREQ(command[0], "velkor");
    EXPECT_STREQ(command[1], "--frames");
    EXPECT_STREQ(command[2], "two words");
    // XGetCommand returns a string list, which needs XFreeStringList; the single strings above go
    // to XFree.
    XFreeStringList(command);

    XSizeHints hints = {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(view.display(), window, &hints, &supplied));
    // The minimum sizes mean something only when this flag is set.
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 320);
    EXPECT_EQ(hints.min_height, 240);

    Atom* protocols = nullptr;
    int protocolCount = 0;
    ASSERT_TRUE(XGetWMProtocols(view.display(), window, &protocols, &protocolCount));
    ASSERT_EQ(protocolCount, 1);
    // The server numbers atoms, so interning the name on this connection gives the same value as
    // on the window owner's.
    EXPECT_EQ(protocols[0], XInternAtom(view.display(), "WM_DELETE_WINDOW", False));
    XFree(protocols);

    NvGlDemoShutdown();
    EXPECT_TRUE(stateIsEmpty());
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST(WindowSystem, SmallWindowGetsItsOwnSizeAsMinimum)
{
    setBenchmarkWindowOptions();
    demoOptions.windowSize[0] = 200;
    demoOptions.windowSize[1] = 100;
    int argc = 0;
    ASSERT_EQ(NvGlDemoInitializeParsed(&argc, nullptr, "velkor", 2, 8, 0), 1);
    ServerView view;
    XSizeHints hints = {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(view.display(), demoState.nativeWindow, &hints, &supplied));
    // The 1440 x 540 window reports a minimum of 320 x 240; 200 x 100 is below that both ways, so
    // the minimum follows the window.
    EXPECT_EQ(hints.min_width, 200);
    EXPECT_EQ(hints.min_height, 100);
    NvGlDemoShutdown();
}

TEST(WindowSystem, ZeroSizeMeansDefaultWindow)
{
    setBenchmarkWindowOptions();
    demoOptions.windowSize[0] = 0;
    demoOptions.windowSize[1] = 0;
    int argc = 0;
    ASSERT_EQ(NvGlDemoInitializeParsed(&argc, nullptr, "velkor", 2, 8, 0), 1);
    EXPECT_EQ(demoState.width, 800);
    EXPECT_EQ(demoState.height, 480);
    NvGlDemoShutdown();
}

TEST(WindowSystem, ContextRunsEs3AlthoughVersion2IsAsked)
{
    ASSERT_TRUE(openTestWindow());
    EGLint version = 0;
    eglQueryContext(demoState.display, demoState.context, EGL_CONTEXT_CLIENT_VERSION, &version);
    EXPECT_EQ(version, 2);
    const std::string glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(glVersion.rfind("OpenGL ES 3", 0), 0u) << glVersion;
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GE(depthBits, 8);
    NvGlDemoShutdown();
}

TEST(WindowSystem, DisplayLayersAreRefused)
{
    struct Case
    {
        const char* what;
        void (*set)();
    };
    const Case cases[] = {
        {"blend", [] { demoOptions.displayBlend = 0; }},
        {"alpha", [] { demoOptions.displayAlpha = 0.5f; }},
        {"colour key", [] { demoOptions.displayColorKey[0] = 0.0f; }},
    };
    for (const Case& c : cases)
    {
        // Called again for each case, so that a refusal comes from that case's option and not from
        // the one changed before it.
        setBenchmarkWindowOptions();
        c.set();
        EXPECT_EQ(initializeAndCapture(), "Display layers are not supported. Exiting.\n") << c.what;
        EXPECT_TRUE(stateIsEmpty()) << c.what;
    }
}

TEST(WindowSystem, UnreachableDisplayIsReported)
{
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", ":65000", 1);
    setBenchmarkWindowOptions();
    const std::string output = initializeAndCapture();
    // Restored before the checks, so that later code in this process can reach the real server
    // again.
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(output, "X failed to open display.\n");
    EXPECT_TRUE(stateIsEmpty());
}

TEST(WindowSystem, WindowBeyondTheViewportLimitIsReleased)
{
    setBenchmarkWindowOptions();
    demoOptions.windowSize[0] = 20000;
    demoOptions.windowSize[1] = 64;
    const std::string output = initializeAndCapture();
    // The limit depends on the driver, so only the text before the number is compared.
    EXPECT_EQ(output.rfind("Window size exceeds maximum limit of ", 0), 0u) << output;
    EXPECT_TRUE(stateIsEmpty());
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST(WindowSystem, ShutdownWithNothingOpenIsHarmless)
{
    NvGlDemoShutdown();
    NvGlDemoShutdown();
    EXPECT_TRUE(stateIsEmpty());
    // Opening a window after two empty shutdowns shows that they do not spoil a later start.
    ASSERT_TRUE(openTestWindow());
    NvGlDemoShutdown();
    NvGlDemoShutdown();
    EXPECT_TRUE(stateIsEmpty());
}
