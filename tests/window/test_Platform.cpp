/*
 * Tests the opening of the benchmarks' window with a platform that is added by name at run time
 * and can be told to fail. The fixture registers the factory, sets the step that is to fail, opens
 * the window and captures what was printed. The platform forwards its real work to an inner
 * surfaceless one, so a successful open gives a context that can draw. One test walks through the
 * failing steps and checks the output and the release; the other checks the system block and a
 * drawn pixel.
 */
#include "GlTestContext.h"

#include "window/Platform.h"

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

using namespace velkor;

namespace
{
// The step at which the made-up platform fails, and what it did.
enum class EStep
{
    None,
    Display,
    Surface,
    Connection, // the server goes away once the surface exists
};
// The factory takes no arguments and the platform is created during the open, so tests reach it
// through these globals: the step is set before opening, the count read afterwards.
EStep g_eFailAt = EStep::None;
int g_nClosed = 0;

// A platform made up for these tests, as a new one would be added: it draws
// on Mesa's surfaceless platform and fails at the step it is told to.
class CMadeUpPlatform : public CPlatform
{
public:
    CMadeUpPlatform() : m_pInner(makePlatform("surfaceless")) {}
    const char* name() const override { return "made-up"; }
    const char* serverName() const override { return "made-up server"; }
    EGLint surfaceType() const override { return m_pInner->surfaceType(); }

    bool openDisplay(NvGlDemoState& state, const tagSurfaceRequest& request) override
    {
        // Returns before the inner platform is opened. The test still expects one close() in this
        // case, so m_pInner->close() must cope with a display that was never opened.
        if (g_eFailAt == EStep::Display)
            return fail("made-up: no display here");
        return m_pInner->openDisplay(state, request);
    }

    bool createSurface(NvGlDemoState& state, const tagSurfaceRequest& request) override
    {
        if (g_eFailAt == EStep::Surface)
            return fail("made-up: no surface here");
        // Remembered for lost(), which must stay false until a surface exists.
        m_bSurface = m_pInner->createSurface(state, request);
        return m_bSurface;
    }

    void close(NvGlDemoState& state) override
    {
        ++g_nClosed;
        m_pInner->close(state);
    }

    const char* noServerAdvice() const override
    {
        return g_eFailAt == EStep::Display ? "made-up: start a made-up server first" : nullptr;
    }

    void describe(std::vector<tagSystemValue>& facts, EGLint) override
    {
        // These two facts are the "+ 2" in the block size that the drawing test expects.
        facts.push_back({g_strSystemNames[kSystemPlatform], name()});
        facts.push_back({g_strSystemNames[kSystemSurfaceKind], "made-up"});
    }

    // With EStep::Connection both opening steps succeed and the loss shows only afterwards, so the
    // set-up has to ask for it.
    bool lost() const override { return g_eFailAt == EStep::Connection && m_bSurface; }

private:
    std::unique_ptr<CPlatform> m_pInner;
    bool m_bSurface = false;
};

std::unique_ptr<CPlatform> makeMadeUpPlatform()
{
    return std::make_unique<CMadeUpPlatform>();
}

class MadeUpPlatform : public ::testing::Test
{
protected:
    // Runs once, before the first fixture object and its m_stPlatform are built, so the name is
    // already registered by then.
    static void SetUpTestSuite() { addPlatform("made-up", makeMadeUpPlatform); }
    void SetUp() override { g_nClosed = 0; }
    void TearDown() override
    {
        // Runs even when an ASSERT has left the test early, so no window or failing step carries
        // over to the next test.
        NvGlDemoShutdown();
        g_eFailAt = EStep::None;
    }

    // What opening the benchmarks' window on the platform printed.
    std::vector<std::string> open(EStep failAt, CPlatform*& platform)
    {
        g_eFailAt = failAt;
        char name[] = "velkor";
        char* argv[] = {name, nullptr};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        platform = openBenchmarkWindow(1, argv);
        m_strError = testing::internal::GetCapturedStderr();
        return splitLines(testing::internal::GetCapturedStdout());
    }

    std::string m_strError; // of the last open: advice for the person

    const ScopedOffscreen m_stPlatform{"made-up"};
};
}

TEST_F(MadeUpPlatform, EachFailedStepIsNamedAndEverythingReleased)
{
    struct tagCase
    {
        EStep eStep;
        std::vector<std::string> vLines;
        std::string strAdvice; // on standard error
    };
    const tagCase cases[] = {
        {EStep::Display,
         {"made-up: no display here", "Error initializing NVidia window system"},
         "made-up: start a made-up server first\n"},
        {EStep::Surface, {"made-up: no surface here", "Error initializing NVidia window system"}, ""},
        {EStep::Connection,
         {"Display lost during set-up: the connection to the made-up server failed",
          "Error initializing NVidia window system"},
         ""},
    };
    for (const tagCase& c : cases)
    {
        // SetUp() resets the count once per test, not once per case; without this the second case
        // would see 2.
        g_nClosed = 0;
        CPlatform* platform = nullptr;
        EXPECT_EQ(open(c.eStep, platform), c.vLines) << int(c.eStep);
        EXPECT_EQ(m_strError, c.strAdvice) << int(c.eStep);
        EXPECT_EQ(platform, nullptr);
        EXPECT_EQ(g_nClosed, 1) << int(c.eStep);
        EXPECT_EQ(demoState.display, EGL_NO_DISPLAY);
        EXPECT_EQ(demoState.surface, EGL_NO_SURFACE);
        EXPECT_EQ(demoState.context, EGL_NO_CONTEXT);
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    }
}

// The block is the window's facts and the run's, in the block's order: the
// platform's own come after the machine's, whatever order they were given in.
TEST_F(MadeUpPlatform, DrawsAndNamesItselfInTheSystemBlock)
{
    CPlatform* platform = nullptr;
    const std::vector<std::string> lines = open(EStep::None, platform);
    ASSERT_NE(platform, nullptr);
    EXPECT_STREQ(platform->name(), "made-up");
    const std::vector<tagSystemValue>& block = benchmarkSystemBlock();
    // An ASSERT, because the loop below indexes the block up to kSystemWindowedNameCount.
    ASSERT_EQ(block.size(), size_t(kSystemWindowedNameCount) + 2);
    for (size_t i = 0; i < size_t(kSystemWindowedNameCount); ++i)
        EXPECT_EQ(block[i].strName, g_strSystemNames[i]);
    EXPECT_EQ(afterSystemBlock(lines), std::vector<std::string>());
    EXPECT_EQ(lines[lines.size() - 2], "platform : made-up");
    EXPECT_EQ(lines.back(), "surface.kind : made-up");
    EXPECT_EQ(*systemValue(block, kSystemSurfaceWidth), "1440");

    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    // The middle of the 1440 x 540 surface: 1440 / 2 = 720 and 540 / 2 = 270. The clear's green of
    // 1.0 reads back as 255.
    glReadPixels(720, 270, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    // Shut down here so that the close can be counted; TearDown() calls it again, which must do no
    // harm.
    NvGlDemoShutdown();
    EXPECT_EQ(g_nClosed, 1);
    EXPECT_EQ(demoState.display, EGL_NO_DISPLAY);
}
