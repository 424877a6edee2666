#pragma once

#include <EGL/egl.h>

#include <string>
#include <vector>

namespace velkor
{

// What EGL offers the platforms: its extensions, the displays of the
// platforms it names, and the devices it enumerates.

// Whether a space-separated EGL extension list names `name` as a whole word.
bool hasEglExtension(const char* extensions, const char* name);

// Whether EGL offers the platform velkor calls `platform`, which needs the
// client extension `extension`; false, with the line that names what is
// missing in `failure`, where it does not.
bool eglPlatformOffered(const char* platform, const char* extension, std::string& failure);
// The EGL display of `eglPlatform` (EGL_PLATFORM_WAYLAND_KHR, ...) on
// `native`, on a platform that EGL offers.
EGLDisplay eglPlatformDisplay(EGLenum eglPlatform, void* native);

// One device that EGL enumerates.
struct tagEglDevice
{
    void* pDevice;              // EGLDeviceEXT
    std::string strDescription; // "0 (no DRM node, software)"
    std::string strDrmNode;     // render or primary node, empty without one
    std::string strRenderNode;
};

// The devices EGL enumerates; false, with the extension that is missing, when
// it cannot enumerate them.
bool eglDevices(std::vector<tagEglDevice>& devices, std::string& missing);

// Prints the EGL devices, one line each; false, after a line saying why, when
// EGL cannot enumerate them.
bool printEglDevices();

// The platforms this EGL offers, for a line that says one is missing.
std::string availablePlatforms();

} // namespace velkor
