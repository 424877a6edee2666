/*
 * Opens and closes the window and OpenGL ES context the benchmarks draw with, leaving the
 * window-system work to a CPlatform chosen by name. Start-up runs in a fixed order: platform,
 * native display, EGL display and config, surface, context, then the facts about the result. Each
 * step leaves its handles in demoState, where later steps and the shutdown find them. A failing
 * step prints one line, tears down what exists and returns 0 up the call chain, so callers pass
 * the 0 on without printing again.
 */
#include "window/nvgldemo.h"

#include "format/FailureLines.h"
#include "window/Platform.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace velkor;

NvGlDemoOptions demoOptions;
NvGlDemoState demoState;

namespace
{
// The platform of the last start-up, kept after shutdown for what it says of
// a failure; and the facts of the window open now.
std::unique_ptr<CPlatform> g_pPlatform;
// Filled as the last step of a successful start-up and emptied by shutdown, so references from
// windowFacts() see it change.
std::vector<tagSystemValue> g_vFacts;

const int kDefaultWidth = 800;
const int kDefaultHeight = 480;

// The line is flushed before the teardown, so it is out even if releasing the display hangs or
// crashes. The 0 is the start-up's own failure result.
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
    return failWith(failureLine(kFailDisplayLostInSetUp, g_pPlatform->serverName()));
}

// A step on a connection the server closed fails for that reason alone.
int failStep(const std::string& line)
{
    // The platform is still null when the options themselves are refused, hence the test before
    // lost().
    return g_pPlatform && g_pPlatform->lost() ? failLost() : failWith(line);
}

template <typename... Values>
int fail(EFailure failure, Values... values)
{
    return failStep(failureLine(failure, values...));
}

// Mesa's EGL crashes when it builds on a connection already known to have
// failed, so the EGL steps of set-up ask first.
bool connectionLost()
{
    return g_pPlatform->connectionLost();
}

// Zero counts as a request in all three fields, so they must be negative for start-up to go on.
bool displayLayersRequested()
{
    return demoOptions.displayBlend >= 0 || demoOptions.displayAlpha >= 0.0f || demoOptions.displayColorKey[0] >= 0.0f;
}

bool chooseConfig(int glversion, int depthbits, int stencilbits, EGLint surfaceType)
{
    std::vector<EGLint> attributes = {
        EGL_SURFACE_TYPE, surfaceType,
        EGL_RENDERABLE_TYPE, glversion == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES_BIT,
        EGL_RED_SIZE, 1, EGL_GREEN_SIZE, 1, EGL_BLUE_SIZE, 1, EGL_ALPHA_SIZE, 1,
        EGL_SAMPLES, demoOptions.msaa,
    };
    // A zero depth or stencil size stays out of the list, which leaves EGL's default minimum of 0.
    if (depthbits)
        attributes.insert(attributes.end(), {EGL_DEPTH_SIZE, depthbits});
    if (stencilbits)
        attributes.insert(attributes.end(), {EGL_STENCIL_SIZE, stencilbits});
    attributes.push_back(EGL_NONE);

    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count decides as well.
    if (surfaceType != EGL_PBUFFER_BIT)
        return eglChooseConfig(demoState.display, attributes.data(), &demoState.config, 1, &count) && count > 0;
    // EGL lists deeper formats first (10 bits a colour, 2 of alpha); a window
    // gets 8 bits a channel, and so does its off-screen stand-in where it can.
    if (!eglChooseConfig(demoState.display, attributes.data(), nullptr, 0, &count) || count <= 0)
        return false;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglChooseConfig(demoState.display, attributes.data(), configs.data(), count, &count);
    // The fallback when no config has exactly 8 bits in each channel: EGL's first choice.
    demoState.config = configs[0];
    for (EGLConfig config : configs)
    {
        EGLint bits[4] = {};
        const EGLint channels[4] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE};
        for (int c = 0; c < 4; ++c)
            eglGetConfigAttrib(demoState.display, config, channels[c], &bits[c]);
        // With 10/10/10/2 listed before 8/8/8/8, the second is taken. Every listed config already
        // meets the depth, stencil and sample minimums, so only the colours need a look.
        if (bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && bits[3] == 8)
        {
            demoState.config = config;
            break;
        }
    }
    return true;
}

// The EGL display opened: initialised, OpenGL ES bound and a config chosen
// for the platform's surface.
int initializeDisplay(int glversion, int depthbits, int stencilbits)
{
    // openDisplay can succeed without an EGL display: the X11 platform returns true whatever EGL
    // answered.
    if (demoState.display == EGL_NO_DISPLAY)
        return fail(kFailEglDisplay);
    if (!eglInitialize(demoState.display, nullptr, nullptr))
        return fail(kFailEglInitialize);
    // eglCreateContext makes a context for the API bound on this thread, so this must come before
    // createContext.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return fail(kFailEglBindApi);
    if (!chooseConfig(glversion, depthbits, stencilbits, g_pPlatform->surfaceType()))
        return fail(kFailEglConfig);
    return 1;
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
    // Where a query fails, its 1 stays.
    tagSwapInterval interval = {1, 1, 1};
    eglGetConfigAttrib(demoState.display, demoState.config, EGL_MIN_SWAP_INTERVAL, &interval.nMin);
    eglGetConfigAttrib(demoState.display, demoState.config, EGL_MAX_SWAP_INTERVAL, &interval.nMax);
    // Acts on the current context's surface, so the context must be current. A range of 0 to 10
    // gives 0, or 1 if EGL refuses the call; a range of 2 to 4 gives 2. The inner max keeps the
    // upper bound from falling below the lower, which std::clamp does not allow.
    if (interval.nMin <= 0 && eglSwapInterval(demoState.display, 0))
        interval.nInForce = 0;
    else
        interval.nInForce = std::clamp<EGLint>(1, interval.nMin, std::max(interval.nMin, interval.nMax));
    return interval;
}

std::string glString(GLenum name)
{
    // Null without a current context, and a std::string must not be built from null.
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
    default: break;
    }
    return "";
}

// What the context, its config and its surface say of themselves, then what
// the platform adds.
std::vector<tagSystemValue> describeWindow(const tagSwapInterval& swapInterval)
{
    std::vector<tagSystemValue> facts;
    // Relies on the measured names coming before kSystemHostName in the enum, in the order of
    // g_strSystemNames. A name added there without a case in measuredValue gets an empty value.
    for (int name = 0; name < kSystemHostName; ++name)
        facts.push_back({g_strSystemNames[name], measuredValue(ESystemName(name), swapInterval)});
    g_pPlatform->describe(facts, swapInterval.nInForce);
    return facts;
}

bool createContext(int glversion)
{
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, glversion, EGL_NONE};
    demoState.context = eglCreateContext(demoState.display, demoState.config, EGL_NO_CONTEXT, attributes);
    return demoState.context != EGL_NO_CONTEXT;
}

// The platform, its display and its surface.
int openSurface(const tagSurfaceRequest& request, int glversion, int depthbits, int stencilbits)
{
    if (!g_pPlatform->openDisplay(demoState, request))
        return failStep(g_pPlatform->failure());
    // Has printed its failure and shut down already, unlike the platform's steps, which only leave
    // their text in failure().
    if (!initializeDisplay(glversion, depthbits, stencilbits))
        return 0;
    if (!g_pPlatform->createSurface(demoState, request))
        return failStep(g_pPlatform->failure());
    return 1;
}
}

namespace velkor
{
// Null before the first start-up and after one refused for its display layers or platform name;
// still set after a shutdown.
CPlatform* windowPlatform()
{
    return g_pPlatform.get();
}

const std::vector<tagSystemValue>& windowFacts()
{
    return g_vFacts;
}
}

int NvGlDemoInitializeParsed(int* argc, char** argv, const char* appName, int glversion, int depthbits, int stencilbits)
{
    // The earlier platform is dropped without a call to its close(), so NvGlDemoShutdown belongs
    // between two start-ups.
    g_pPlatform.reset();
    if (displayLayersRequested())
        return fail(kFailDisplayLayers);
    g_pPlatform = makePlatform(demoOptions.platform);
    if (!g_pPlatform)
        return fail(kFailUnknownPlatform, echoedValue(demoOptions.platform).c_str());
    // A device asked for and not used would leave the run measuring another.
    if (demoOptions.device && *demoOptions.device && !g_pPlatform->takesDevice())
        return fail(kFailDeviceUnused, echoedValue(demoOptions.device).c_str(), g_pPlatform->name());

    // Each dimension falls back alone: 1024 x 0 becomes 1024 x 480.
    const int width = demoOptions.windowSize[0] > 0 ? demoOptions.windowSize[0] : kDefaultWidth;
    const int height = demoOptions.windowSize[1] > 0 ? demoOptions.windowSize[1] : kDefaultHeight;
    const tagSurfaceRequest request = {appName,          argc ? *argc : 0, argv,  demoOptions.windowOffset[0],
                                       demoOptions.windowOffset[1], width, height, demoOptions.device};
    if (!openSurface(request, glversion, depthbits, stencilbits))
        return 0;

    // On a lost connection the context is not attempted, and failStep names the lost server
    // instead of the context.
    if (connectionLost() || !createContext(glversion))
        return fail(kFailEglContext);
    if (connectionLost() || !eglMakeCurrent(demoState.display, demoState.surface, demoState.surface, demoState.context))
        return fail(kFailEglMakeCurrent);

    // The surface's real size, which may differ from the size requested; the facts report this
    // one.
    eglQuerySurface(demoState.display, demoState.surface, EGL_WIDTH, &demoState.width);
    eglQuerySurface(demoState.display, demoState.surface, EGL_HEIGHT, &demoState.height);
    if (connectionLost())
        return failLost();
    const tagSwapInterval swapInterval = requestUnpacedSwaps();

    GLint maxViewport[2] = {};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    // GL limits can be read only once a context is current, so an oversized request is refused
    // this late.
    if (width > maxViewport[0] || height > maxViewport[1])
        return fail(kFailWindowTooLarge, maxViewport[0], maxViewport[1]);
    if (connectionLost())
        return failLost();
    g_vFacts = describeWindow(swapInterval);
    return 1;
}

void NvGlDemoShutdown()
{
    if (demoState.display != EGL_NO_DISPLAY)
    {
        // EGL puts off destroying a context or surface while it is current, so both are unbound
        // first.
        eglMakeCurrent(demoState.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (demoState.context != EGL_NO_CONTEXT)
            eglDestroyContext(demoState.display, demoState.context);
        if (demoState.surface != EGL_NO_SURFACE)
            eglDestroySurface(demoState.display, demoState.surface);
        eglTerminate(demoState.display);
        eglReleaseThread();
    }
    // Closed after EGL, which was built on the native connection, and before demoState is reset,
    // since close() reads the window handle from it.
    if (g_pPlatform)
        g_pPlatform->close(demoState);
    g_vFacts.clear();
    // With the handles cleared, a second shutdown skips the EGL part.
    demoState = NvGlDemoState();
}
