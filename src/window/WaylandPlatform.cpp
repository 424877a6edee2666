#include "window/Platform.h"

#include "format/ConsoleLines.h"
#include "format/FailureLines.h"
#include "window/EglPlatforms.h"
#include "window/WaylandWindow.h"

#include <EGL/eglext.h>

#include <cerrno>
#include <cstring>

namespace velkor
{

namespace
{
// A toplevel on the Wayland compositor WAYLAND_DISPLAY names, whose
// presentation reports, where it gives them, say when each frame was shown.
class CWaylandPlatform : public CPlatform
{
public:
    const char* name() const override { return "wayland"; }
    const char* serverName() const override { return "compositor"; }
    EGLint surfaceType() const override { return EGL_WINDOW_BIT; }

    bool openDisplay(NvGlDemoState& state, const tagSurfaceRequest&) override
    {
        if (!m_stWindow.connect())
        {
            const int error = errno;
            m_bNoServer = !m_stWindow.display();
            // A connection that failed on its first round trip names the compositor that closed it.
            if (!m_bNoServer)
                return failLost();
            // libwayland refuses a WAYLAND_SOCKET that is no number with errno 0.
            return fail(failureLine(kFailNoCompositor, echoedValue(m_stWindow.socketName()).c_str(),
                                    error ? strerror(error) : "not a descriptor"));
        }
        if (!m_stWindow.hasShell())
            return fail(failureLine(kFailNoShell, echoedValue(m_stWindow.socketName()).c_str()));
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        const char* extension = hasEglExtension(client, "EGL_EXT_platform_wayland") ? "EGL_EXT_platform_wayland"
                                                                                   : "EGL_KHR_platform_wayland";
        std::string failure;
        if (!eglPlatformOffered(name(), extension, failure))
            return fail(failure);
        state.display = eglPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, m_stWindow.display());
        return true;
    }

    bool createSurface(NvGlDemoState& state, const tagSurfaceRequest& request) override
    {
        if (!m_stWindow.createWindow(request.strTitle, request.nWidth, request.nHeight))
            return failLost();
        const auto createSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
            eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
        state.surface = createSurface ? createSurface(state.display, state.config, m_stWindow.eglWindow(), nullptr)
                                      : EGL_NO_SURFACE;
        return state.surface != EGL_NO_SURFACE || fail(failureLine(kFailEglSurface));
    }

    // After EGL, which drew on its surface and shares its connection.
    void close(NvGlDemoState&) override { m_stWindow.disconnect(); }

    const char* noServerAdvice() const override { return m_bNoServer ? g_strNoCompositorAdvice : nullptr; }

    // Whether the swaps were paced is seen only in the frames: Mesa's
    // Wayland surface waits for the compositor's frame callback at any
    // interval above 0, but only for frames it attached a buffer to (the
    // no-op driver attaches none).
    void describe(std::vector<tagSystemValue>& facts, EGLint) override
    {
        facts.push_back({g_strSystemNames[kSystemPlatform], name()});
        if (const std::string compositor = m_stWindow.compositorName(); !compositor.empty())
            facts.push_back({g_strSystemNames[kSystemCompositor], compositor});
        facts.push_back({g_strSystemNames[kSystemSurfaceKind], "window"});
        if (const tagConfigure& asked = m_stWindow.firstConfigure(); asked.bounds())
        {
            const tagGeometry geometry = m_stWindow.firstGeometry();
            facts.push_back({g_strSystemNames[kSystemWindowAsked],
                             std::to_string(asked.nWidth) + " x " + std::to_string(asked.nHeight) +
                                 (asked.bFullscreen ? " fullscreen" : " maximized")});
            facts.push_back({g_strSystemNames[kSystemWindowGeometry],
                             std::to_string(geometry.nWidth) + " x " + std::to_string(geometry.nHeight)});
        }
    }

    double refreshHz() const override { return m_stWindow.refreshHz(); }

    void handleEvents() override { m_stWindow.handleEvents(); }

    CPresentationSource* presentationSource() override
    {
        return m_stWindow.presentationClock().empty() ? nullptr : &m_stWindow;
    }

    bool lost() const override { return m_stWindow.lost(); }
    bool connectionLost() override { return m_stWindow.connectionLost(); }
    std::string lostDetail() const override { return m_stWindow.protocolError(); }

private:
    CWaylandWindow m_stWindow;
    bool m_bNoServer = false;
};
}

std::unique_ptr<CPlatform> makeWaylandPlatform()
{
    return std::make_unique<CWaylandPlatform>();
}

} // namespace velkor
