/*
 * Sets up the surroundings of a drawing test and reads back what it drew. The scoped types change
 * environment variables of the whole process and put them back when destroyed, so they belong
 * around the opening of a window. Every window here comes from openTestWindow and is closed with
 * NvGlDemoShutdown; between the two, preserveFrames and readWindow work on the shared demoState.
 */
#include "GlTestContext.h"

#include "format/Variables.h"
#include "run/BenchmarkWindow.h"

#include <GLES3/gl3.h>

#include <cstdlib>
#include <sstream>

using namespace velkor;

ScopedOffscreen::ScopedOffscreen(const char* platform)
{
    // An unset DISPLAY and an empty one are told apart by the flag, so the destructor never sets a
    // variable that was absent before.
    const char* display = getenv("DISPLAY");
    m_bHadDisplay = display != nullptr;
    m_strDisplay = display ? display : "";
    unsetenv("DISPLAY");
    setenv(g_strPlatformVariable, platform, 1);
}

ScopedOffscreen::~ScopedOffscreen()
{
    unsetenv(g_strPlatformVariable);
    if (m_bHadDisplay)
        setenv("DISPLAY", m_strDisplay.c_str(), 1);
}

ScopedWayland::ScopedWayland(const char* shell)
    : m_stCompositor(serversEndWithTheTest(), shell), m_stPlatform("wayland")
{
    // Saved before the compositor's values overwrite them; a variable that was unset gets no entry
    // and so stays unset afterwards.
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        if (const char* value = getenv(name))
            m_vSaved.emplace_back(name, value);
    for (const std::string& variable : m_stCompositor.environment())
        if (const size_t equals = variable.find('='); equals != std::string::npos)
            setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
}

ScopedWayland::~ScopedWayland()
{
    // This body runs before the members are destroyed, so the old Wayland variables are back
    // before m_stPlatform restores DISPLAY and, last, m_stCompositor goes.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : m_vSaved)
        setenv(name.c_str(), value.c_str(), 1);
}

bool openTestWindow(const std::vector<std::string>& args)
{
    setBenchmarkWindowOptions();
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    // Ends the array as main's argv ends; argc leaves it out, so one argument gives argc 1 and two
    // pointers.
    argv.push_back(nullptr);
    int argc = int(copy.size());
    return NvGlDemoInitializeParsed(&argc, argv.data(), "velkor", 2, 8, 0) == 1;
}

int largestTexture()
{
    // A context that is already current is used and left open; only a window opened here is shut
    // down.
    const bool opened = eglGetCurrentContext() == EGL_NO_CONTEXT && openTestWindow();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (opened)
        NvGlDemoShutdown();
    return largest;
}

void GlContextTest::SetUp()
{
    ASSERT_TRUE(openTestWindow()) << "these tests need an X display with EGL and OpenGL ES";
}

void GlContextTest::TearDown()
{
    NvGlDemoShutdown();
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> afterSystemBlock(const std::vector<std::string>& lines)
{
    const std::vector<tagSystemValue>& block = benchmarkSystemBlock();
    EXPECT_FALSE(block.empty());
    EXPECT_GE(lines.size(), block.size());
    for (size_t i = 0; i < block.size() && i < lines.size(); ++i)
        EXPECT_EQ(lines[i], block[i].strName + " : " + block[i].strValue);
    // The smaller count keeps the start within the vector: 3 lines against a block of 5 give an
    // empty result, beside the failed expectation.
    return std::vector<std::string>(lines.begin() + long(std::min(block.size(), lines.size())), lines.end());
}

void preserveFrames()
{
    eglSurfaceAttrib(demoState.display, demoState.surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
}

WindowImage readWindow()
{
    WindowImage image;
    image.width = demoState.width;
    image.height = demoState.height;
    std::vector<unsigned char> rgba(size_t(image.width) * image.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    image.rgb.resize(size_t(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            // GL returns the bottom row first, so in an image 4 rows high, y = 0 takes row 3.
            const unsigned char* in = &rgba[(size_t(image.height - 1 - y) * image.width + x) * 4];
            std::copy(in, in + 3, &image.rgb[(size_t(y) * image.width + x) * 3]);
        }
    return image;
}
