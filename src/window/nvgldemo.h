#pragma once

#include "format/SystemBlock.h"

#include <EGL/egl.h>

#include <string>
#include <vector>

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

// Opens the X display and a window, creates the EGL display, surface and
// context and makes the context current on the calling thread. Returns 1 on
// success; on failure prints the failed step, releases what it made and
// returns 0.
int NvGlDemoInitializeParsed(int* argc, char** argv, const char* appName, int glversion, int depthbits, int stencilbits);

// Off-screen, where a swap presents nothing: waits for the frame's GL work to
// finish, so that the swap phase holds the frame's end. Nothing in a window.
void NvGlDemoFinishFrame();

// Between frames, never inside one: reads and answers what the window system
// sent, without waiting. On Wayland a configure is acknowledged, a ping
// answered, a close request ignored and presentation reports kept; X11
// events are not read at all, so closing that window does not end a run.
void NvGlDemoHandleEvents();

namespace velkor
{
class CWaylandWindow;
enum class EPlatform;
}
// The platform of the last start-up, once VELKOR_PLATFORM was understood.
velkor::EPlatform NvGlDemoPlatform();
// The window on a Wayland compositor, for its presentation reports; null on
// every other platform.
velkor::CWaylandWindow* NvGlDemoWaylandWindow();

// The server whose connection a lost display lost: "X server" or "compositor".
const char* NvGlDemoServerName();

// Prints the EGL devices, one line each; false, after a line saying why, when
// EGL cannot enumerate them.
bool NvGlDemoListDevices();

// Releases whatever exists: context, surface, window, EGL display and thread,
// X display. Harmless when nothing does.
void NvGlDemoShutdown();

// The system block that the last successful NvGlDemoInitializeParsed
// printed: GL and EGL identity, the chosen config, the surface size and the
// swap interval in force. Empty before the first success.
const std::vector<velkor::tagSystemValue>& NvGlDemoSystemBlock();

// True once the connection to the X server or the compositor has failed (the server went away).
// Reads no event and makes no request, so it is safe, and cheap, before every
// swap: a swap on a failed connection would spin inside the driver.
bool NvGlDemoDisplayLost();
// The same, asked of the X server with a round trip: a server that died since
// the last request is seen only so. Off-screen there is no connection to lose.
bool NvGlDemoConnectionLost();
// Whether the last start-up found no X display or compositor to open.
bool NvGlDemoNoDisplay();
