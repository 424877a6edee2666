#pragma once

#include "format/FailureLines.h"
#include "format/SystemBlock.h"
#include "window/PresentationSource.h"
#include "window/nvgldemo.h"

#include <EGL/egl.h>

#include <memory>
#include <string>
#include <vector>

namespace velkor
{

// What the window layer asks a platform to make, from its options.
struct tagSurfaceRequest
{
    const char* strTitle; // the application's name
    int nArgc;            // the command line, handed on to a window
    char** pArgv;
    int nX;
    int nY;
    int nWidth;
    int nHeight;
    const char* strDevice; // the device asked for (an index or a DRM node path); null or empty: the first
};

// One place velkor draws: a window on an X server or a Wayland compositor, or
// a pbuffer with no window system. The window layer drives every platform
// through the same steps: open the display, initialise EGL there and choose a
// config for `surfaceType`, create the surface, then the context, which is
// the layer's own. A step that fails returns false after `fail` named it.
class CPlatform
{
public:
    virtual ~CPlatform() = default;

    // The name VELKOR_PLATFORM gives it ("x11").
    virtual const char* name() const = 0;
    // Whether it draws on an EGL device that VELKOR_DEVICE chooses.
    virtual bool takesDevice() const { return false; }
    // Its connection, if it has one, and the EGL display on it, into `state`.
    virtual bool openDisplay(NvGlDemoState& state, const tagSurfaceRequest& request) = 0;
    // EGL_WINDOW_BIT or EGL_PBUFFER_BIT: what the config must serve.
    virtual EGLint surfaceType() const = 0;
    // The window, if any, and the EGL surface, into `state`.
    virtual bool createSurface(NvGlDemoState& state, const tagSurfaceRequest& request) = 0;
    // Releases what is its own, after EGL let go of the display and surface.
    virtual void close(NvGlDemoState& state) = 0;
    // The line of the step that failed.
    const std::string& failure() const { return m_strFailure; }
    // Whether the step failed for want of a server to connect to, and then
    // the line that tells a person what to do instead; null otherwise.
    virtual const char* noServerAdvice() const { return nullptr; }

    // What it adds to the system block (its name, its device or server, the
    // kind of surface, how a frame ends, whether the swaps at `swapInterval`
    // wait for a display), once the context is current.
    virtual void describe(std::vector<tagSystemValue>& facts, EGLint swapInterval) = 0;
    // After a swap, for a surface whose swap presents nothing.
    virtual void finishFrame() {}
    // Between frames, never inside one: reads and answers what the server
    // sent, without waiting.
    virtual void handleEvents() {}
    // The reports of when frames were shown; null where nothing reports that.
    virtual CPresentationSource* presentationSource() { return nullptr; }
    // The refresh rate of the display the window is shown on, where the
    // server says it; 0 otherwise.
    virtual double refreshHz() const { return 0; }

    // The server a lost connection lost, for the line that says so ("X server").
    virtual const char* serverName() const = 0;
    // Whether the connection has failed. Reads nothing and makes no request:
    // cheap, and safe before every swap, where a swap on a failed connection
    // would spin inside the driver.
    virtual bool lost() const { return false; }
    // The same after a round trip: a server that went away since the last
    // request is seen only so.
    virtual bool connectionLost() { return lost(); }
    // What the server said when it ended the connection (a protocol error),
    // for the line that says it was lost; empty where it said nothing.
    virtual std::string lostDetail() const { return ""; }

protected:
    bool fail(const std::string& line)
    {
        m_strFailure = line;
        return false;
    }
    // A step that failed because the server went away during set-up.
    bool failLost() { return fail(failureLine(kFailDisplayLostInSetUp, serverName())); }

private:
    std::string m_strFailure;
};

using PlatformMaker = std::unique_ptr<CPlatform> (*)();

// The platform VELKOR_PLATFORM's value names (null or empty: x11); null for
// a name no platform has.
std::unique_ptr<CPlatform> makePlatform(const char* name);
// Adds a platform under `name`, after those built in.
void addPlatform(const char* name, PlatformMaker maker);

// What the window open now gives the system block: the GL and EGL identity,
// the chosen config, the surface's size and the swap interval in force, then
// the platform's facts. Empty while no window is open.
const std::vector<tagSystemValue>& windowFacts();

// The platform of the last start-up: the window open now, or the step that
// failed. Null before the first.
CPlatform* windowPlatform();

} // namespace velkor
