#include "window/WaylandWindow.h"

#include "clock/TickCount.h"
#include "format/TraceFormat.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

#include "presentation-time-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace velkor
{

namespace
{
// libwayland's last complaint, which alone carries a protocol error's
// message; it still goes to standard error as libwayland would print it.
std::string g_strLastLibraryMessage;

void keepLibraryMessage(const char* format, va_list arguments)
{
    char text[512];
    va_list copy;
    va_copy(copy, arguments);
    vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    fputs(text, stderr);
    g_strLastLibraryMessage = text;
    while (!g_strLastLibraryMessage.empty() && g_strLastLibraryMessage.back() == '\n')
        g_strLastLibraryMessage.pop_back();
}

const int kMinWidth = 320;
const int kMinHeight = 240;
// The interface versions asked for: what this window uses, no more.
const uint32_t kCompositorVersion = 4;
const uint32_t kShellVersion = 2;
const uint32_t kPresentationVersion = 1;
const uint32_t kOutputVersion = 2;
// Reports asked for and not yet given. A compositor answers each frame at
// its next refresh or its next frame; one that gets no frames (Mesa's no-op
// driver never attaches a buffer) would otherwise collect requests without end.
const size_t kMostOutstanding = 1024;

std::string clockName(uint32_t clock)
{
    switch (clock)
    {
    case CLOCK_MONOTONIC: return "CLOCK_MONOTONIC";
    case CLOCK_MONOTONIC_RAW: return "CLOCK_MONOTONIC_RAW";
    case CLOCK_REALTIME: return "CLOCK_REALTIME";
    case CLOCK_BOOTTIME: return "CLOCK_BOOTTIME";
    default: return "clock " + std::to_string(clock);
    }
}
}

tagGeometry windowGeometry(const tagConfigure& asked, int width, int height)
{
    if (!asked.bounds())
        return {0, 0, width, height};
    const int boundedWidth = std::min(asked.nWidth, width), boundedHeight = std::min(asked.nHeight, height);
    return {(width - boundedWidth) / 2, (height - boundedHeight) / 2, boundedWidth, boundedHeight};
}

struct CWaylandWindow::tagState
{
    wl_display* pDisplay = nullptr;
    wl_registry* pRegistry = nullptr;
    wl_compositor* pCompositor = nullptr;
    xdg_wm_base* pShell = nullptr;
    wp_presentation* pPresentation = nullptr;
    uint32_t nPresentationClock = CLOCK_MONOTONIC;
    wl_surface* pSurface = nullptr;
    xdg_surface* pShellSurface = nullptr;
    xdg_toplevel* pToplevel = nullptr;
    wl_egl_window* pEglWindow = nullptr;
    bool bConfigured = false;
    int nWidth = 0; // the surface's size, which stays as created
    int nHeight = 0;
    // The toplevel's last configure, applied at the xdg_surface's that follows it.
    tagConfigure stPending;
    tagConfigure stFirst; // the first one applied: what the compositor asked before any frame
    U64 nLastRead = 0; // coarseMilliseconds() of the last read from the socket
    struct tagOutstanding
    {
        struct wp_presentation_feedback* pFeedback;
        U64 nFrame;
    };
    std::deque<tagOutstanding> dqOutstanding;
    std::vector<tagPresentation> vReports;
    struct tagOutput
    {
        wl_output* pOutput;
        int nRefreshMilliHz; // its current mode's; 0 where it gives none
    };
    std::vector<tagOutput> vOutputs;
    wl_output* pEntered = nullptr; // the output the surface was last shown on

    // `shown` as the compositor said it, for the frame `feedback` was asked for.
    void report(struct wp_presentation_feedback* feedback, tagPresentation shown);
    // Reads what has come, waiting up to `milliseconds` for it, and handles it.
    void readEvents(int milliseconds);
    ~tagState();
};

namespace
{
void answerPing(void*, xdg_wm_base* shell, uint32_t serial)
{
    xdg_wm_base_pong(shell, serial);
}

const xdg_wm_base_listener g_stShellListener = {answerPing};

// Every configure is acknowledged, and the frames go on at the size asked
// for at start: what a run measures does not change under it. Where the
// compositor bounds the window, only the window geometry follows it; the
// surface outside it is still drawn.
void configureSurface(void* data, xdg_surface* surface, uint32_t serial)
{
    auto* state = static_cast<CWaylandWindow::tagState*>(data);
    const tagGeometry geometry = windowGeometry(state->stPending, state->nWidth, state->nHeight);
    xdg_surface_set_window_geometry(surface, geometry.nX, geometry.nY, geometry.nWidth, geometry.nHeight);
    xdg_surface_ack_configure(surface, serial);
    if (!state->bConfigured)
        state->stFirst = state->stPending;
    state->bConfigured = true;
}

const xdg_surface_listener g_stSurfaceListener = {configureSurface};

void configureToplevel(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states)
{
    tagConfigure& asked = static_cast<CWaylandWindow::tagState*>(data)->stPending;
    asked = {width, height, false, false};
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof *state; ++i)
    {
        asked.bFullscreen = asked.bFullscreen || state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN;
        asked.bMaximized = asked.bMaximized || state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED;
    }
}

// As with the X11 window's WM_DELETE_WINDOW: a run ends by a signal or its
// frame count, never by its window.
void ignoreClose(void*, xdg_toplevel*)
{
}

void ignoreBounds(void*, xdg_toplevel*, int32_t, int32_t)
{
}

void ignoreCapabilities(void*, xdg_toplevel*, wl_array*)
{
}

const xdg_toplevel_listener g_stToplevelListener = {configureToplevel, ignoreClose, ignoreBounds, ignoreCapabilities};

void presentationClock(void* data, wp_presentation*, uint32_t clock)
{
    static_cast<CWaylandWindow::tagState*>(data)->nPresentationClock = clock;
}

const wp_presentation_listener g_stPresentationListener = {presentationClock};

void syncOutput(void*, struct wp_presentation_feedback*, wl_output*)
{
}

// The compositor's time moved onto the frames' clock: the two clocks read
// back to back give their offset, within a microsecond.
static_assert(unsigned(kPresentFlagVsync) == WP_PRESENTATION_FEEDBACK_KIND_VSYNC &&
                  unsigned(kPresentFlagHardwareClock) == WP_PRESENTATION_FEEDBACK_KIND_HW_CLOCK &&
                  unsigned(kPresentFlagHardwareCompletion) == WP_PRESENTATION_FEEDBACK_KIND_HW_COMPLETION &&
                  unsigned(kPresentFlagZeroCopy) == WP_PRESENTATION_FEEDBACK_KIND_ZERO_COPY,
              "the trace's flags are the protocol's bits");

void presented(void* data, struct wp_presentation_feedback* feedback, uint32_t secondsHigh, uint32_t secondsLow,
               uint32_t nanosecondsPart, uint32_t refresh, uint32_t sequenceHigh, uint32_t sequenceLow, uint32_t flags)
{
    auto* state = static_cast<CWaylandWindow::tagState*>(data);
    const timespec stamp = {time_t((uint64_t(secondsHigh) << 32) | secondsLow), long(nanosecondsPart)};
    int64_t shown = int64_t(microsecondsFromTimespec(stamp));
    if (state->nPresentationClock != CLOCK_MONOTONIC)
    {
        timespec compositor = {}, frames = {};
        clock_gettime(clockid_t(state->nPresentationClock), &compositor);
        clock_gettime(CLOCK_MONOTONIC, &frames);
        shown += int64_t(microsecondsFromTimespec(frames)) - int64_t(microsecondsFromTimespec(compositor));
    }
    state->report(feedback, {0, true, U64(std::max<int64_t>(shown, 0)), refresh,
                             (U64(sequenceHigh) << 32) | sequenceLow, flags});
}

void discarded(void* data, struct wp_presentation_feedback* feedback)
{
    static_cast<CWaylandWindow::tagState*>(data)->report(feedback, {0, false, 0});
}

const wp_presentation_feedback_listener g_stFeedbackListener = {syncOutput, presented, discarded};

void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t)
{
}

void outputMode(void* data, wl_output* output, uint32_t flags, int32_t, int32_t, int32_t refresh)
{
    if (!(flags & WL_OUTPUT_MODE_CURRENT))
        return;
    for (CWaylandWindow::tagState::tagOutput& known : static_cast<CWaylandWindow::tagState*>(data)->vOutputs)
        if (known.pOutput == output)
            known.nRefreshMilliHz = refresh;
}

void outputDone(void*, wl_output*)
{
}

void outputScale(void*, wl_output*, int32_t)
{
}

const wl_output_listener g_stOutputListener = {outputGeometry, outputMode, outputDone, outputScale, nullptr, nullptr};

void surfaceEnter(void* data, wl_surface*, wl_output* output)
{
    static_cast<CWaylandWindow::tagState*>(data)->pEntered = output;
}

void surfaceLeave(void*, wl_surface*, wl_output*)
{
}

const wl_surface_listener g_stSurfaceOutputListener = {surfaceEnter, surfaceLeave};

void announceGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* state = static_cast<CWaylandWindow::tagState*>(data);
    auto bind = [&](const wl_interface* wanted, uint32_t most) {
        return wl_registry_bind(registry, name, wanted, std::min(version, most));
    };
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        state->pCompositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, kCompositorVersion));
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
    {
        state->pShell = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, kShellVersion));
        xdg_wm_base_add_listener(state->pShell, &g_stShellListener, state);
    }
    else if (strcmp(interface, wp_presentation_interface.name) == 0)
    {
        // Its clock comes as the first event after the bind.
        state->pPresentation = static_cast<wp_presentation*>(bind(&wp_presentation_interface, kPresentationVersion));
        wp_presentation_add_listener(state->pPresentation, &g_stPresentationListener, state);
    }
    else if (strcmp(interface, wl_output_interface.name) == 0)
    {
        auto* output = static_cast<wl_output*>(bind(&wl_output_interface, kOutputVersion));
        state->vOutputs.push_back({output, 0});
        wl_output_add_listener(output, &g_stOutputListener, state);
    }
}

void removeGlobal(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener g_stRegistryListener = {announceGlobal, removeGlobal};
}

void CWaylandWindow::tagState::report(struct wp_presentation_feedback* feedback, tagPresentation shown)
{
    // Reports come about in the frames' order, so the search ends near the front.
    const auto found = std::find_if(dqOutstanding.begin(), dqOutstanding.end(),
                                    [&](const tagOutstanding& o) { return o.pFeedback == feedback; });
    if (found != dqOutstanding.end())
    {
        shown.nFrame = found->nFrame;
        vReports.push_back(shown);
        dqOutstanding.erase(found);
    }
    wp_presentation_feedback_destroy(feedback);
}

// libwayland's way to read from a thread that shares the connection with
// EGL's own queue: whatever is read goes to the queue of its object.
void CWaylandWindow::tagState::readEvents(int milliseconds)
{
    if (wl_display_get_error(pDisplay))
        return;
    while (wl_display_prepare_read(pDisplay) != 0)
        if (wl_display_dispatch_pending(pDisplay) < 0)
            return;
    wl_display_flush(pDisplay);
    pollfd readable = {wl_display_get_fd(pDisplay), POLLIN, 0};
    if (poll(&readable, 1, milliseconds) > 0)
        wl_display_read_events(pDisplay);
    else
        wl_display_cancel_read(pDisplay);
    wl_display_dispatch_pending(pDisplay);
}

CWaylandWindow::tagState::~tagState()
{
    for (const tagOutstanding& outstanding : dqOutstanding)
        wp_presentation_feedback_destroy(outstanding.pFeedback);
    if (pEglWindow)
        wl_egl_window_destroy(pEglWindow);
    if (pToplevel)
        xdg_toplevel_destroy(pToplevel);
    if (pShellSurface)
        xdg_surface_destroy(pShellSurface);
    if (pSurface)
        wl_surface_destroy(pSurface);
    if (pPresentation)
        wp_presentation_destroy(pPresentation);
    for (const tagOutput& output : vOutputs)
        wl_output_destroy(output.pOutput);
    if (pShell)
        xdg_wm_base_destroy(pShell);
    if (pCompositor)
        wl_compositor_destroy(pCompositor);
    if (pRegistry)
        wl_registry_destroy(pRegistry);
    if (pDisplay)
    {
        wl_display_flush(pDisplay);
        wl_display_disconnect(pDisplay);
    }
}

CWaylandWindow::CWaylandWindow() : m_pState(new tagState)
{
}

// Here, where the state is a whole type.
CWaylandWindow::~CWaylandWindow() = default;

bool CWaylandWindow::connect()
{
    tagState& s = *m_pState;
    m_strSocket = socketChosen();
    wl_log_set_handler_client(keepLibraryMessage);
    if (!(s.pDisplay = wl_display_connect(nullptr)))
        return false;
    s.pRegistry = wl_display_get_registry(s.pDisplay);
    wl_registry_add_listener(s.pRegistry, &g_stRegistryListener, &s);
    // The globals, then the events of those bound (the presentation clock).
    if (wl_display_roundtrip(s.pDisplay) < 0 || wl_display_roundtrip(s.pDisplay) < 0)
        return false;
    return s.pCompositor != nullptr;
}

void CWaylandWindow::disconnect()
{
    m_pState = std::make_unique<tagState>();
}

// As libwayland chooses: an empty WAYLAND_DISPLAY is a name too, which
// names no socket.
std::string CWaylandWindow::socketChosen()
{
    if (const char* socket = getenv("WAYLAND_SOCKET"))
        return std::string("on WAYLAND_SOCKET=") + socket;
    const char* name = getenv("WAYLAND_DISPLAY");
    if (name && !*name)
        return "'' (WAYLAND_DISPLAY is empty)";
    return name ? name : "wayland-0";
}

wl_display* CWaylandWindow::display() const
{
    return m_pState->pDisplay;
}

bool CWaylandWindow::hasShell() const
{
    return m_pState->pShell != nullptr;
}

bool CWaylandWindow::createWindow(const char* title, int width, int height)
{
    tagState& s = *m_pState;
    s.pSurface = wl_compositor_create_surface(s.pCompositor);
    wl_surface_add_listener(s.pSurface, &g_stSurfaceOutputListener, &s);
    s.pShellSurface = xdg_wm_base_get_xdg_surface(s.pShell, s.pSurface);
    xdg_surface_add_listener(s.pShellSurface, &g_stSurfaceListener, &s);
    s.pToplevel = xdg_surface_get_toplevel(s.pShellSurface);
    xdg_toplevel_add_listener(s.pToplevel, &g_stToplevelListener, &s);
    xdg_toplevel_set_title(s.pToplevel, title);
    xdg_toplevel_set_app_id(s.pToplevel, title);
    xdg_toplevel_set_min_size(s.pToplevel, std::min(width, kMinWidth), std::min(height, kMinHeight));
    s.nWidth = width;
    s.nHeight = height;
    // xdg-shell: a surface gets its first buffer only after the compositor
    // configured it in answer to a commit without one.
    wl_surface_commit(s.pSurface);
    while (!s.bConfigured)
        if (wl_display_dispatch(s.pDisplay) < 0)
            return false;
    s.pEglWindow = wl_egl_window_create(s.pSurface, width, height);
    return s.pEglWindow != nullptr;
}

const tagConfigure& CWaylandWindow::firstConfigure() const
{
    return m_pState->stFirst;
}

tagGeometry CWaylandWindow::firstGeometry() const
{
    return windowGeometry(m_pState->stFirst, m_pState->nWidth, m_pState->nHeight);
}

void* CWaylandWindow::eglWindow() const
{
    return m_pState->pEglWindow;
}

bool CWaylandWindow::lost() const
{
    return m_pState->pDisplay && wl_display_get_error(m_pState->pDisplay) != 0;
}

std::string CWaylandWindow::protocolError() const
{
    wl_display* display = m_pState->pDisplay;
    if (!display || wl_display_get_error(display) != EPROTO)
        return "";
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    const uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
    const std::string object = std::string(interface ? interface->name : "an object") + "@" + std::to_string(id);
    const std::string said = object + ": error " + std::to_string(code) + ": ";
    // libwayland's line has the message: "xdg_wm_base@6: error 4: ...".
    const std::string message = g_strLastLibraryMessage.rfind(said, 0) == 0 ? g_strLastLibraryMessage.substr(said.size())
                                                                            : "";
    return "the compositor's protocol error " + std::to_string(code) + " on " + object +
           (message.empty() ? "" : ": " + message);
}

bool CWaylandWindow::connectionLost()
{
    if (m_pState->pDisplay && !lost())
        wl_display_roundtrip(m_pState->pDisplay);
    return lost();
}

// What EGL's swaps read from the socket is handled every frame; the socket
// itself is read at most once a clock tick (a few milliseconds), since at
// thousands of frames a second a read each frame would cost a system call a frame.
void CWaylandWindow::handleEvents()
{
    tagState& s = *m_pState;
    if (!s.pDisplay)
        return;
    const U64 now = coarseMilliseconds();
    if (now == s.nLastRead)
    {
        wl_display_dispatch_pending(s.pDisplay);
        return;
    }
    s.nLastRead = now;
    s.readEvents(0);
}

// The compositor's own name for itself is no part of the protocol: the
// process at the other end of the socket is asked instead.
std::string CWaylandWindow::compositorName() const
{
    ucred peer = {};
    socklen_t length = sizeof peer;
    if (!m_pState->pDisplay ||
        getsockopt(wl_display_get_fd(m_pState->pDisplay), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0)
        return "";
    std::ifstream command("/proc/" + std::to_string(peer.pid) + "/comm");
    std::string name;
    std::getline(command, name);
    return name;
}

// The output the surface is on, or the only one there is.
double CWaylandWindow::refreshHz() const
{
    const tagState& s = *m_pState;
    for (const tagState::tagOutput& output : s.vOutputs)
        if (output.pOutput == s.pEntered || (!s.pEntered && s.vOutputs.size() == 1))
            return output.nRefreshMilliHz / 1000.0;
    return 0;
}

std::string CWaylandWindow::presentationClock() const
{
    return m_pState->pPresentation ? clockName(m_pState->nPresentationClock) : "";
}

bool CWaylandWindow::requestPresentation(U64 frame)
{
    tagState& s = *m_pState;
    if (!s.pPresentation || !s.pSurface || lost() || s.dqOutstanding.size() >= kMostOutstanding)
        return false;
    struct wp_presentation_feedback* feedback = wp_presentation_feedback(s.pPresentation, s.pSurface);
    wp_presentation_feedback_add_listener(feedback, &g_stFeedbackListener, &s);
    s.dqOutstanding.push_back({feedback, frame});
    return true;
}

// The two vectors trade storage: no allocation a frame.
void CWaylandWindow::takePresentations(std::vector<tagPresentation>& reports)
{
    reports.clear();
    reports.swap(m_pState->vReports);
}

void CWaylandWindow::awaitPresentations(int milliseconds)
{
    const U64 deadline = monotonicMilliseconds() + U64(milliseconds);
    for (U64 now = monotonicMilliseconds(); !m_pState->dqOutstanding.empty() && !lost() && now < deadline;
         now = monotonicMilliseconds())
        m_pState->readEvents(int(deadline - now));
}

} // namespace velkor
