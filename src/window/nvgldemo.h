#pragma once

#include <EGL/egl.h>

// Xlib's macros (None, Bool, Status...) would leak into every user of this
// header, so only the two handle types are named here.
typedef struct _XDisplay Display;
typedef unsigned long Window;

// Options the benchmarks fill before NvGlDemoInitializeParsed. A zeroed
// record asks for an 800 x 480 window at 0, 0 without multisampling.
struct NvGlDemoOptions
{
    int windowSize[2];
    int windowOffset[2];
    int displayBlend;         // < 0: no display-layer blending
    float displayAlpha;       // < 0: no display-layer alpha
    float displayColorKey[8]; // first value < 0: no colour key
    int renderAhead;          // < 0: no limit on frames queued ahead
    int timeout;              // stream time-out, microseconds
    int port;                 // stream socket port
    int msaa;                 // samples per pixel, 0: none
    const char* platform;     // null or "x11", "wayland": a window; "device", "surfaceless": off-screen
    const char* device;       // on the device platform: an index or a DRM node path; null: the first
};

struct NvGlDemoState
{
    Display* nativeDisplay;
    Window nativeWindow;
    EGLDisplay display;
    EGLConfig config;
    EGLSurface surface;
    EGLContext context;
    int width;
    int height;
};

extern NvGlDemoOptions demoOptions;
extern NvGlDemoState demoState;

// The window-system layer, as the benchmarks see it: the options they fill,
// the handles they present with, and two entry points. The platform that
// options.platform names does the work behind them (window/Platform.h).

// Opens the platform's display and a window (or a pbuffer off-screen),
// creates the EGL display, surface and context and makes the context current
// on the calling thread. Returns 1 on success; on failure prints the failed
// step, releases what it made and returns 0.
int NvGlDemoInitializeParsed(int* argc, char** argv, const char* appName, int glversion, int depthbits, int stencilbits);

// Releases whatever exists: context, surface, window, EGL display and thread,
// X display. Harmless when nothing does.
void NvGlDemoShutdown();
