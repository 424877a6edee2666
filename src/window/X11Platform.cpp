#include "window/Platform.h"

#include "format/ConsoleLines.h"
#include "format/FailureLines.h"
#include "window/EglPlatforms.h"

#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace velkor
{

namespace
{
const int kMinWidth = 320;
const int kMinHeight = 240;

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

EGLDisplay openEglDisplay(Display* x11)
{
    if (hasEglExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_base"))
        return eglPlatformDisplay(EGL_PLATFORM_X11_EXT, x11);
    return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x11));
}

// A window on the X server DISPLAY names, with the command line attached to
// it. No X event is read during the run, so closing the window does not end it.
class CX11Platform : public CPlatform
{
public:
    const char* name() const override { return "x11"; }
    const char* serverName() const override { return "X server"; }
    EGLint surfaceType() const override { return EGL_WINDOW_BIT; }

    bool openDisplay(NvGlDemoState& state, const tagSurfaceRequest&) override
    {
        XInitThreads();
        m_pDisplay = state.nativeDisplay = XOpenDisplay(nullptr);
        m_bNoServer = !m_pDisplay;
        if (!m_pDisplay)
            return fail(failureLine(kFailXOpenDisplay));
        reportLostConnection(m_pDisplay);
        state.display = openEglDisplay(m_pDisplay);
        return true;
    }

    bool createSurface(NvGlDemoState& state, const tagSurfaceRequest& request) override
    {
        if (!createWindow(state, request))
            return fail(failureLine(kFailXCreateWindow));
        if (connectionLost())
            return failLost();
        state.surface = eglCreateWindowSurface(state.display, state.config,
                                               static_cast<EGLNativeWindowType>(state.nativeWindow), nullptr);
        return state.surface != EGL_NO_SURFACE || fail(failureLine(kFailEglSurface));
    }

    // Xlib ends the process when a request meets a failed connection; the
    // server's side of the window went with the server anyway.
    void close(NvGlDemoState& state) override
    {
        if (m_pDisplay && !lost())
        {
            if (state.nativeWindow)
                XDestroyWindow(m_pDisplay, state.nativeWindow);
            XCloseDisplay(m_pDisplay);
        }
        m_pDisplay = nullptr;
    }

    const char* noServerAdvice() const override { return m_bNoServer ? g_strNoDisplayAdvice : nullptr; }

    void describe(std::vector<tagSystemValue>& facts, EGLint swapInterval) override
    {
        if (swapInterval > 0)
            facts.push_back({g_strSystemNames[kSystemSwapPaced], displayPacesSwaps() ? "yes" : "no"});
    }

    bool lost() const override { return m_pDisplay && xcb_connection_has_error(XGetXCBConnection(m_pDisplay)); }

    // A round trip through XCB: on a failed connection Xlib's own would print
    // its complaints about the request buffer.
    bool connectionLost() override
    {
        if (m_pDisplay && !lost())
        {
            xcb_connection_t* connection = XGetXCBConnection(m_pDisplay);
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
        return lost();
    }

private:
    bool createWindow(NvGlDemoState& state, const tagSurfaceRequest& request)
    {
        const int screen = DefaultScreen(m_pDisplay);
        state.nativeWindow =
            XCreateSimpleWindow(m_pDisplay, RootWindow(m_pDisplay, screen), request.nX, request.nY, request.nWidth,
                                request.nHeight, 0, BlackPixel(m_pDisplay, screen), BlackPixel(m_pDisplay, screen));
        if (!state.nativeWindow)
            return false;
        XSizeHints hints = {};
        hints.flags = PMinSize;
        hints.min_width = std::min(request.nWidth, kMinWidth);
        hints.min_height = std::min(request.nHeight, kMinHeight);
        XSetStandardProperties(m_pDisplay, state.nativeWindow, request.strTitle, request.strTitle, None, request.pArgv,
                               request.nArgc, &hints);
        Atom deleteWindow = XInternAtom(m_pDisplay, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(m_pDisplay, state.nativeWindow, &deleteWindow, 1);
        XMapWindow(m_pDisplay, state.nativeWindow);
        // A window that the server refused shows up only as an error event; a
        // round trip makes sure it exists before EGL builds on it.
        XSync(m_pDisplay, False);
        return true;
    }

    // Whether the display makes a window's swaps wait, where the interval
    // asks for it: only a driver that renders directly to the server can wait
    // for its refresh. A software renderer presents by copying into the
    // window, and an X server without direct rendering (Xvfb) offers nothing
    // to wait for.
    bool displayPacesSwaps() const
    {
        int opcode = 0, event = 0, error = 0;
        const bool direct = XQueryExtension(m_pDisplay, "DRI3", &opcode, &event, &error) ||
                            XQueryExtension(m_pDisplay, "DRI2", &opcode, &event, &error);
        const GLubyte* renderer = glGetString(GL_RENDERER);
        return direct && !softwareRenderer(renderer ? reinterpret_cast<const char*>(renderer) : "");
    }

    Display* m_pDisplay = nullptr;
    bool m_bNoServer = false;
};
}

std::unique_ptr<CPlatform> makeX11Platform()
{
    return std::make_unique<CX11Platform>();
}

} // namespace velkor
