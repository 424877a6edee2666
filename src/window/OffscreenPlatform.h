#pragma once

#include <EGL/egl.h>

#include <string>
#include <vector>

namespace velkor
{

// The EGL platforms velkor draws on: a window on an X server or a Wayland
// compositor, or off-screen with no window system, on an EGL device
// (EGL_EXT_platform_device) or Mesa's surfaceless platform.

enum class EPlatform
{
    X11,
    Wayland,
    Device,
    Surfaceless,
};

// Whether a space-separated EGL extension list names `name` as a whole word.
bool hasEglExtension(const char* extensions, const char* name);

// The platform a VELKOR_PLATFORM value names (none or empty: X11); false for
// an unknown value.
bool platformOf(const char* value, EPlatform& platform);
const char* platformName(EPlatform platform);

// One device that EGL enumerates.
struct tagEglDevice
{
    void* pDevice;            // EGLDeviceEXT
    std::string strDescription; // "0 (no DRM node, software)"
    std::string strDrmNode;     // render or primary node, empty without one
    std::string strRenderNode;
};

// The devices EGL enumerates; false, with the extension that is missing, when
// it cannot enumerate them.
bool eglDevices(std::vector<tagEglDevice>& devices, std::string& missing);

// The EGL display of a Wayland connection (a wl_display); EGL_NO_DISPLAY
// after printing the line that says why.
EGLDisplay openWaylandDisplay(void* compositor);

// The off-screen EGL display of `platform`, the device chosen by `device`
// (an index or a DRM node path; empty: the first) on the device platform.
// EGL_NO_DISPLAY after printing the line that says why; `description` names
// the device chosen.
EGLDisplay openOffscreenDisplay(EPlatform platform, const std::string& device, std::string& description);

} // namespace velkor
