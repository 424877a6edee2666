#include "window/nvgldemo.h"

#include "format/FailureLines.h"
#include "host/HostDescription.h"
#include "window/OffscreenPlatform.h"
#include "window/WaylandWindow.h"

#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace velkor;

NvGlDemoOptions demoOptions;
NvGlDemoState demoState;

namespace
{
std::vector<tagSystemValue> g_vSystemBlock;
EPlatform g_ePlatform = EPlatform::X11;
// The window on a Wayland compositor; null on every other platform.
std::unique_ptr<CWaylandWindow> g_pWayland;

// Xlib's default answer to a lost connection prints one line and exits the
// process from inside whatever call met it, before any failure is named or
// anything cleaned up. Here the call returns instead, the connection is left
// marked as failed, and the step that follows sees it.
int quietIoError(Display*)
{
    return 0;
}

void keepRunningOnIoError(Display*, void*)
{
}

void reportLostConnection(Display* x11)
{
    XSetIOErrorHandler(quietIoError);
    XSetIOErrorExitHandler(x11, keepRunningOnIoError, nullptr);
}

const int kDefaultWidth = 800;
const int kDefaultHeight = 480;
const int kMinWidth = 320;
const int kMinHeight = 240;

int failWith(const std::string& line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
    NvGlDemoShutdown();
    return 0;
}

// A connection lost while the window was set up, naming its server.
int failLost()
{
    return failWith(failureLine(kFailDisplayLostInSetUp, NvGlDemoServerName()));
}

// A step on a connection the server closed fails for that reason alone.
template <typename... Values>
int fail(EFailure failure, Values... values)
{
    return NvGlDemoDisplayLost() ? failLost() : failWith(failureLine(failure, values...));
}

bool displayLayersRequested()
{
    return demoOptions.displayBlend >= 0 || demoOptions.displayAlpha >= 0.0f || demoOptions.displayColorKey[0] >= 0.0f;
}

EGLDisplay openEglDisplay(Display* x11)
{
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasEglExtension(clientExtensions, "EGL_EXT_platform_base"))
    {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            return getPlatformDisplay(EGL_PLATFORM_X11_EXT, x11, nullptr);
    }
    return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x11));
}

bool chooseConfig(int glversion, int depthbits, int stencilbits, EGLint surfaceType)
{
    std::vector<EGLint> attributes = {
        EGL_SURFACE_TYPE, surfaceType,
        EGL_RENDERABLE_TYPE, glversion == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES_BIT,
        EGL_RED_SIZE, 1, EGL_GREEN_SIZE, 1, EGL_BLUE_SIZE, 1, EGL_ALPHA_SIZE, 1,
        EGL_SAMPLES, demoOptions.msaa,
    };
    if (depthbits)
        attributes.insert(attributes.end(), {EGL_DEPTH_SIZE, depthbits});
    if (stencilbits)
        attributes.insert(attributes.end(), {EGL_STENCIL_SIZE, stencilbits});
    attributes.push_back(EGL_NONE);

    EGLint count = 0;
    if (surfaceType != EGL_PBUFFER_BIT)
        return eglChooseConfig(demoState.display, attributes.data(), &demoState.config, 1, &count) && count > 0;
    // EGL lists deeper formats first (10 bits a colour, 2 of alpha); a window
    // gets 8 bits a channel, and so does its off-screen stand-in where it can.
    if (!eglChooseConfig(demoState.display, attributes.data(), nullptr, 0, &count) || count <= 0)
        return false;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglChooseConfig(demoState.display, attributes.data(), configs.data(), count, &count);
    demoState.config = configs[0];
    for (EGLConfig config : configs)
    {
        EGLint bits[4] = {};
        const EGLint channels[4] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE};
        for (int c = 0; c < 4; ++c)
            eglGetConfigAttrib(demoState.display, config, channels[c], &bits[c]);
        if (bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && bits[3] == 8)
        {
            demoState.config = config;
            break;
        }
    }
    return true;
}

void setWindowProperties(const char* appName, int argc, char** argv, int width, int height)
{
    XSizeHints hints = {};
    hints.flags = PMinSize;
    hints.min_width = std::min(width, kMinWidth);
    hints.min_height = std::min(height, kMinHeight);
    XSetStandardProperties(demoState.nativeDisplay, demoState.nativeWindow, appName, appName, None, argv, argc,
                           &hints);

    Atom deleteWindow = XInternAtom(demoState.nativeDisplay, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(demoState.nativeDisplay, demoState.nativeWindow, &deleteWindow, 1);
}

bool createWindow(const char* appName, int argc, char** argv, int width, int height)
{
    Display* x11 = demoState.nativeDisplay;
    const int screen = DefaultScreen(x11);
    demoState.nativeWindow =
        XCreateSimpleWindow(x11, RootWindow(x11, screen), demoOptions.windowOffset[0], demoOptions.windowOffset[1],
                            width, height, 0, BlackPixel(x11, screen), BlackPixel(x11, screen));
    if (!demoState.nativeWindow)
        return false;
    setWindowProperties(appName, argc, argv, width, height);
    XMapWindow(x11, demoState.nativeWindow);
    // A window that the server refused shows up only as an error event; a
    // round trip makes sure it exists before EGL builds on it.
    XSync(x11, False);
    return true;
}

struct tagSwapInterval
{
    EGLint nInForce;
    EGLint nMin;
    EGLint nMax;
};

// EGL's initial interval is 1; 0 lets frames follow each other as fast as the
// GPU finishes them, where the config allows it. EGL clamps every interval
// into the config's range.
tagSwapInterval requestUnpacedSwaps()
{
    tagSwapInterval interval = {1, 1, 1};
    eglGetConfigAttrib(demoState.display, demoState.config, EGL_MIN_SWAP_INTERVAL, &interval.nMin);
    eglGetConfigAttrib(demoState.display, demoState.config, EGL_MAX_SWAP_INTERVAL, &interval.nMax);
    if (interval.nMin <= 0 && eglSwapInterval(demoState.display, 0))
        interval.nInForce = 0;
    else
        interval.nInForce = std::clamp<EGLint>(1, interval.nMin, std::max(interval.nMin, interval.nMax));
    return interval;
}

std::string glString(GLenum name)
{
    const GLubyte* value = glGetString(name);
    return value ? reinterpret_cast<const char*>(value) : "";
}

std::string eglString(EGLint name)
{
    const char* value = eglQueryString(demoState.display, name);
    return value ? value : "";
}

std::string configValue(EGLint attribute)
{
    EGLint value = 0;
    eglGetConfigAttrib(demoState.display, demoState.config, attribute, &value);
    return std::to_string(value);
}

std::string measuredValue(ESystemName name, const tagSwapInterval& swapInterval)
{
    switch (name)
    {
    case kSystemGlVendor: return glString(GL_VENDOR);
    case kSystemGlRenderer: return glString(GL_RENDERER);
    case kSystemGlVersion: return glString(GL_VERSION);
    case kSystemGlShadingLanguageVersion: return glString(GL_SHADING_LANGUAGE_VERSION);
    case kSystemEglVendor: return eglString(EGL_VENDOR);
    case kSystemEglVersion: return eglString(EGL_VERSION);
    case kSystemConfigRedSize: return configValue(EGL_RED_SIZE);
    case kSystemConfigGreenSize: return configValue(EGL_GREEN_SIZE);
    case kSystemConfigBlueSize: return configValue(EGL_BLUE_SIZE);
    case kSystemConfigAlphaSize: return configValue(EGL_ALPHA_SIZE);
    case kSystemConfigDepthSize: return configValue(EGL_DEPTH_SIZE);
    case kSystemConfigStencilSize: return configValue(EGL_STENCIL_SIZE);
    case kSystemConfigSamples: return configValue(EGL_SAMPLES);
    case kSystemSurfaceWidth: return std::to_string(demoState.width);
    case kSystemSurfaceHeight: return std::to_string(demoState.height);
    case kSystemSwapInterval: return std::to_string(swapInterval.nInForce);
    case kSystemSwapIntervalMin: return std::to_string(swapInterval.nMin);
    case kSystemSwapIntervalMax: return std::to_string(swapInterval.nMax);
    case kSystemHostName: return hostName();
    case kSystemHostKernel: return hostKernel();
    case kSystemHostCpu: return hostCpu();
    case kSystemHostCores: return std::to_string(hostCores());
    case kSystemHostMemoryMb: return std::to_string(hostMemoryMb());
    case kSystemVelkorVersion: return VELKOR_VERSION;
    case kSystemRunStart: return utcNow();
    default: break;
    }
    return "";
}

std::vector<tagSystemValue> describeSystem(const tagSwapInterval& swapInterval)
{
    std::vector<tagSystemValue> block;
    for (int name = 0; name < kSystemWindowedNameCount; ++name)
        block.push_back({g_strSystemNames[name], measuredValue(ESystemName(name), swapInterval)});
    return block;
}

void printSystemBlock()
{
    for (const tagSystemValue& value : g_vSystemBlock)
        printf("%s\n", systemLine(value).c_str());
    fflush(stdout);
}

bool createContext(int glversion)
{
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, glversion, EGL_NONE};
    demoState.context = eglCreateContext(demoState.display, demoState.config, EGL_NO_CONTEXT, attributes);
    return demoState.context != EGL_NO_CONTEXT;
}

}

namespace
{
// The EGL display opened: initialised, OpenGL ES bound and a config chosen
// for `surfaceType`.
int initializeDisplay(int glversion, int depthbits, int stencilbits, EGLint surfaceType)
{
    if (!eglInitialize(demoState.display, nullptr, nullptr))
        return fail(kFailEglInitialize);
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return fail(kFailEglBindApi);
    if (!chooseConfig(glversion, depthbits, stencilbits, surfaceType))
        return fail(kFailEglConfig);
    return 1;
}

bool g_bNoDisplay = false;

// The X display, the window and its surface.
int openWindowSurface(const char* appName, int argc, char** argv, int glversion, int depthbits, int stencilbits,
                      int width, int height)
{
    XInitThreads();
    demoState.nativeDisplay = XOpenDisplay(nullptr);
    g_bNoDisplay = !demoState.nativeDisplay;
    if (!demoState.nativeDisplay)
        return fail(kFailXOpenDisplay);
    reportLostConnection(demoState.nativeDisplay);

    demoState.display = openEglDisplay(demoState.nativeDisplay);
    if (demoState.display == EGL_NO_DISPLAY)
        return fail(kFailEglDisplay);
    if (!initializeDisplay(glversion, depthbits, stencilbits, EGL_WINDOW_BIT))
        return 0;

    if (!createWindow(appName, argc, argv, width, height))
        return fail(kFailXCreateWindow);
    if (NvGlDemoConnectionLost())
        return failLost();

    demoState.surface = eglCreateWindowSurface(demoState.display, demoState.config,
                                               static_cast<EGLNativeWindowType>(demoState.nativeWindow), nullptr);
    if (demoState.surface == EGL_NO_SURFACE)
        return fail(kFailEglSurface);
    return 1;
}

// The connection to the compositor, its toplevel and the surface on it.
int openWaylandSurface(const char* appName, int glversion, int depthbits, int stencilbits, int width, int height)
{
    g_pWayland.reset(new CWaylandWindow);
    if (!g_pWayland->connect())
    {
        const int error = errno;
        g_bNoDisplay = !g_pWayland->display();
        // A connection that failed on its first round trip names the compositor that closed it.
        if (!g_bNoDisplay)
            return failLost();
        return failWith(failureLine(kFailNoCompositor, echoedValue(CWaylandWindow::socketName()).c_str(),
                                    strerror(error)));
    }
    if (!g_pWayland->hasShell())
        return fail(kFailNoShell, echoedValue(CWaylandWindow::socketName()).c_str());

    demoState.display = openWaylandDisplay(g_pWayland->display());
    if (demoState.display == EGL_NO_DISPLAY)
    {
        NvGlDemoShutdown();
        return 0;
    }
    if (!initializeDisplay(glversion, depthbits, stencilbits, EGL_WINDOW_BIT))
        return 0;
    if (!g_pWayland->createWindow(appName, width, height))
        return failLost();

    const auto createSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    demoState.surface = createSurface ? createSurface(demoState.display, demoState.config, g_pWayland->eglWindow(), nullptr)
                                      : EGL_NO_SURFACE;
    if (demoState.surface == EGL_NO_SURFACE)
        return fail(kFailEglSurface);
    return 1;
}

// A pbuffer of the window's size, with the same config attributes, on a
// platform without a window system.
int openPbufferSurface(EPlatform platform, int glversion, int depthbits, int stencilbits, int width, int height,
                       std::string& device)
{
    demoState.display = openOffscreenDisplay(platform, demoOptions.device ? demoOptions.device : "", device);
    if (demoState.display == EGL_NO_DISPLAY)
    {
        NvGlDemoShutdown();
        return 0;
    }
    if (!initializeDisplay(glversion, depthbits, stencilbits, EGL_PBUFFER_BIT))
        return 0;
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    demoState.surface = eglCreatePbufferSurface(demoState.display, demoState.config, attributes);
    if (demoState.surface == EGL_NO_SURFACE)
        return fail(kFailEglSurface);
    return 1;
}

// Whether a display makes a window's swaps wait, where the interval asks for
// it: only a driver that renders directly to the server can wait for its
// refresh. A software renderer presents by copying into the window, and an X
// server without direct rendering (Xvfb) offers nothing to wait for.
bool displayPacesSwaps()
{
    int opcode = 0, event = 0, error = 0;
    const bool direct = XQueryExtension(demoState.nativeDisplay, "DRI3", &opcode, &event, &error) ||
                        XQueryExtension(demoState.nativeDisplay, "DRI2", &opcode, &event, &error);
    return direct && !softwareRenderer(glString(GL_RENDERER));
}

// What a run off the X server adds to the system block: where it ran, and
// off-screen how a frame ends there.
void describePlatform(EPlatform platform, const std::string& device)
{
    g_vSystemBlock.push_back({g_strSystemNames[kSystemPlatform], platformName(platform)});
    if (platform == EPlatform::Device)
        g_vSystemBlock.push_back({g_strSystemNames[kSystemDevice], device});
    if (platform == EPlatform::Wayland)
    {
        if (const std::string name = g_pWayland->compositorName(); !name.empty())
            g_vSystemBlock.push_back({g_strSystemNames[kSystemCompositor], name});
        g_vSystemBlock.push_back({g_strSystemNames[kSystemSurfaceKind], "window"});
        return;
    }
    g_vSystemBlock.push_back({g_strSystemNames[kSystemSurfaceKind], "pbuffer"});
    g_vSystemBlock.push_back({g_strSystemNames[kSystemFrameEnd], "glFinish"});
}

bool offscreen()
{
    return g_ePlatform == EPlatform::Device || g_ePlatform == EPlatform::Surfaceless;
}
}

int NvGlDemoInitializeParsed(int* argc, char** argv, const char* appName, int glversion, int depthbits, int stencilbits)
{
    if (displayLayersRequested())
        return fail(kFailDisplayLayers);
    EPlatform platform = EPlatform::X11;
    if (!platformOf(demoOptions.platform, platform))
        return fail(kFailUnknownPlatform, echoedValue(demoOptions.platform).c_str());
    // A device asked for and not used would leave the run measuring another.
    if (demoOptions.device && *demoOptions.device && platform != EPlatform::Device)
        return fail(kFailDeviceUnused, echoedValue(demoOptions.device).c_str(), platformName(platform));

    const int width = demoOptions.windowSize[0] > 0 ? demoOptions.windowSize[0] : kDefaultWidth;
    const int height = demoOptions.windowSize[1] > 0 ? demoOptions.windowSize[1] : kDefaultHeight;
    std::string device;
    g_ePlatform = platform;
    int opened = 0;
    if (platform == EPlatform::X11)
        opened = openWindowSurface(appName, argc ? *argc : 0, argv, glversion, depthbits, stencilbits, width, height);
    else if (platform == EPlatform::Wayland)
        opened = openWaylandSurface(appName, glversion, depthbits, stencilbits, width, height);
    else
        opened = openPbufferSurface(platform, glversion, depthbits, stencilbits, width, height, device);
    if (!opened)
        return 0;

    if (NvGlDemoConnectionLost() || !createContext(glversion))
        return fail(kFailEglContext);
    if (NvGlDemoConnectionLost() || !eglMakeCurrent(demoState.display, demoState.surface, demoState.surface, demoState.context))
        return fail(kFailEglMakeCurrent);

    eglQuerySurface(demoState.display, demoState.surface, EGL_WIDTH, &demoState.width);
    eglQuerySurface(demoState.display, demoState.surface, EGL_HEIGHT, &demoState.height);
    if (NvGlDemoConnectionLost())
        return failLost();
    const tagSwapInterval swapInterval = requestUnpacedSwaps();

    GLint maxViewport[2] = {};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    if (width > maxViewport[0] || height > maxViewport[1])
        return fail(kFailWindowTooLarge, maxViewport[0], maxViewport[1]);
    if (NvGlDemoConnectionLost())
        return failLost();
    g_vSystemBlock = describeSystem(swapInterval);
    if (platform != EPlatform::X11)
        describePlatform(platform, device);
    // Mesa's Wayland surface waits for the compositor's frame callback at
    // any interval above 0, whatever draws the frames.
    if (!offscreen() && swapInterval.nInForce > 0)
        g_vSystemBlock.push_back({g_strSystemNames[kSystemSwapPaced],
                                  platform == EPlatform::Wayland || displayPacesSwaps() ? "yes" : "no"});
    printSystemBlock();
    return 1;
}

void NvGlDemoFinishFrame()
{
    if (offscreen() && demoState.context != EGL_NO_CONTEXT)
        glFinish();
}

void NvGlDemoHandleEvents()
{
    if (g_pWayland)
        g_pWayland->handleEvents();
}

CWaylandWindow* NvGlDemoWaylandWindow()
{
    return g_pWayland.get();
}

EPlatform NvGlDemoPlatform()
{
    return g_ePlatform;
}

const char* NvGlDemoServerName()
{
    return g_ePlatform == EPlatform::Wayland ? "compositor" : "X server";
}

bool NvGlDemoListDevices()
{
    std::vector<tagEglDevice> devices;
    std::string missing;
    if (!eglDevices(devices, missing))
    {
        printf("%s\n", failureLine(kFailDeviceList, missing.c_str()).c_str());
        return false;
    }
    for (const tagEglDevice& device : devices)
        printf("device %s\n", device.strDescription.c_str());
    return true;
}

const std::vector<tagSystemValue>& NvGlDemoSystemBlock()
{
    return g_vSystemBlock;
}

// Mesa's EGL crashes when it builds on a connection already known to have
// failed, so each EGL step of set-up asks first.
bool NvGlDemoNoDisplay()
{
    return g_bNoDisplay;
}

bool NvGlDemoConnectionLost()
{
    if (g_pWayland)
        return g_pWayland->connectionLost();
    // A round trip through XCB: on a failed connection Xlib's own would print
    // its complaints about the request buffer.
    if (demoState.nativeDisplay && !NvGlDemoDisplayLost())
    {
        xcb_connection_t* connection = XGetXCBConnection(demoState.nativeDisplay);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    return NvGlDemoDisplayLost();
}

bool NvGlDemoDisplayLost()
{
    if (g_pWayland)
        return g_pWayland->lost();
    return demoState.nativeDisplay && xcb_connection_has_error(XGetXCBConnection(demoState.nativeDisplay));
}

void NvGlDemoShutdown()
{
    if (demoState.display != EGL_NO_DISPLAY)
    {
        eglMakeCurrent(demoState.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (demoState.context != EGL_NO_CONTEXT)
            eglDestroyContext(demoState.display, demoState.context);
        if (demoState.surface != EGL_NO_SURFACE)
            eglDestroySurface(demoState.display, demoState.surface);
        eglTerminate(demoState.display);
        eglReleaseThread();
    }
    // Xlib ends the process when a request meets a failed connection; the
    // server's side of the window went with the server anyway.
    if (demoState.nativeDisplay && !NvGlDemoDisplayLost())
    {
        if (demoState.nativeWindow)
            XDestroyWindow(demoState.nativeDisplay, demoState.nativeWindow);
        XCloseDisplay(demoState.nativeDisplay);
    }
    // After EGL, which drew on its surface and shares its connection.
    g_pWayland.reset();
    demoState = NvGlDemoState();
}
