#pragma once

#include "format/Types.h"
#include "window/PresentationSource.h"

#include <memory>
#include <string>
#include <vector>

struct wl_display;

namespace velkor
{

// What a compositor's configure asked of a toplevel: a size (0 leaves it to
// the window) and the states that bound the window to it.
struct tagConfigure
{
    int nWidth = 0;
    int nHeight = 0;
    bool bFullscreen = false;
    bool bMaximized = false;

    // Whether the size bounds the window geometry: xdg-shell makes it a
    // protocol error to exceed a fullscreen or maximized state's size.
    bool bounds() const { return (bFullscreen || bMaximized) && nWidth > 0 && nHeight > 0; }
};

// The part of a surface that is the window: a rectangle in its coordinates.
struct tagGeometry
{
    int nX = 0;
    int nY = 0;
    int nWidth = 0;
    int nHeight = 0;
};

// A surface of `width` x `height` under `asked`: all of it, or its centre
// of at most the size asked where that bounds it.
tagGeometry windowGeometry(const tagConfigure& asked, int width, int height);

// A toplevel window on a Wayland compositor (xdg-shell) with an EGL window
// on its surface. The compositor's events are read only between frames
// (handleEvents), never inside one: a configure is acknowledged there, a
// close request ignored, a ping answered, and presentation reports kept.
class CWaylandWindow : public CPresentationSource
{
public:
    CWaylandWindow();
    ~CWaylandWindow() override;
    CWaylandWindow(const CWaylandWindow&) = delete;
    CWaylandWindow& operator=(const CWaylandWindow&) = delete;

    // Connects to the compositor as libwayland chooses it (the socket
    // WAYLAND_SOCKET hands down, else the one WAYLAND_DISPLAY names, else
    // wayland-0) and learns what it offers. False, with errno, without one.
    bool connect();
    // The compositor connect() tried, as libwayland chose it, for a line
    // that says it was not there: libwayland forgets WAYLAND_SOCKET once
    // it takes it, so it is read before.
    const std::string& socketName() const { return m_strSocket; }
    wl_display* display() const;
    bool hasShell() const;
    // A toplevel titled `title` of `width` x `height`, configured once by the
    // compositor, and the wl_egl_window on its surface. False when the
    // connection failed on the way.
    bool createWindow(const char* title, int width, int height);
    void* eglWindow() const;
    // The compositor's configure before the first frame, and the window
    // geometry given in answer.
    const tagConfigure& firstConfigure() const;
    tagGeometry firstGeometry() const;

    // Whether the connection has failed. Reads nothing: cheap before every swap.
    bool lost() const;
    // The same, after a round trip: a compositor that went away since the
    // last event is seen only so.
    bool connectionLost();
    // Why the compositor ended the connection, where it said so: its
    // protocol error's object, code and message; empty otherwise.
    std::string protocolError() const;
    // Reads and handles what the compositor sent, without waiting.
    void handleEvents();

    // The refresh rate of the output the window is shown on, as the
    // compositor gives it; 0 where it gives none.
    double refreshHz() const;

    // The name of the compositor's process, where the system tells it; empty otherwise.
    std::string compositorName() const;

    // Closes the window and the connection; harmless when neither is open.
    void disconnect();

    // Empty where the compositor offers no wp_presentation.
    std::string presentationClock() const override;
    bool requestPresentation(U64 frame) override;
    void takePresentations(std::vector<tagPresentation>& reports) override;
    void awaitPresentations(int milliseconds) override;

    // The connection and its objects, which the compositor's events reach.
    struct tagState;

private:
    static std::string socketChosen();

    std::unique_ptr<tagState> m_pState;
    std::string m_strSocket;
};

} // namespace velkor
