#include "GlTestContext.h"

#include <GLES3/gl3.h>
#include <X11/Xutil.h>

#include <sstream>

void setBenchmarkOptions()
{
    demoOptions = NvGlDemoOptions();
    demoOptions.windowSize[0] = 1440;
    demoOptions.windowSize[1] = 540;
    demoOptions.displayBlend = -1;
    demoOptions.displayAlpha = -1.0f;
    demoOptions.displayColorKey[0] = -1.0f;
    demoOptions.timeout = 16000;
    demoOptions.port = 8888;
    demoOptions.renderAhead = -1;
}

bool openBenchmarkWindow(const std::vector<std::string>& args)
{
    setBenchmarkOptions();
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(copy.size());
    return NvGlDemoInitializeParsed(&argc, argv.data(), "velkor", 2, 8, 0) == 1;
}

void GlContextTest::SetUp()
{
    ASSERT_TRUE(openBenchmarkWindow()) << "these tests need an X display with EGL and OpenGL ES";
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

WindowImage readWindow()
{
    WindowImage image;
    // The driver presents through the layer's own connection; its requests
    // must have reached the server before another connection reads.
    glFinish();
    XSync(demoState.nativeDisplay, False);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return image;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, demoState.nativeWindow, &attributes);
    XImage* x = XGetImage(display, demoState.nativeWindow, 0, 0, attributes.width, attributes.height, AllPlanes,
                          ZPixmap);
    if (x)
    {
        image.width = x->width;
        image.height = x->height;
        image.rgb.resize(size_t(image.width) * image.height * 3);
        for (int y = 0; y < image.height; ++y)
            for (int col = 0; col < image.width; ++col)
            {
                const unsigned long p = XGetPixel(x, col, y);
                unsigned char* out = &image.rgb[(size_t(y) * image.width + col) * 3];
                out[0] = (unsigned char)((p & x->red_mask) >> __builtin_ctzl(x->red_mask));
                out[1] = (unsigned char)((p & x->green_mask) >> __builtin_ctzl(x->green_mask));
                out[2] = (unsigned char)((p & x->blue_mask) >> __builtin_ctzl(x->blue_mask));
            }
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return image;
}
