/*
 * Answers what EGL can do before a display exists, by reading the client extension string of
 * EGL_NO_DISPLAY and looking entry points up at run time. A caller checks a platform with
 * eglPlatformOffered and then gets its display from eglPlatformDisplay. Device enumeration stands
 * apart and feeds the printed list. No state is kept, so each call queries EGL again.
 */
#include "window/EglPlatforms.h"

#include "format/FailureLines.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

namespace velkor
{

// A hit counts only when a space or an end of the list bounds it on both sides. Searching for
// EGL_EXT_device_query skips the hit inside EGL_EXT_device_query_name, because '_' follows it, and
// goes on to the next. A null list has no extensions. The name must not be empty, since the search
// advances by its length.
bool hasEglExtension(const char* extensions, const char* name)
{
    if (!extensions)
        return false;
    const size_t length = strlen(name);
    for (const char* p = extensions; (p = strstr(p, name)) != nullptr; p += length)
        if ((p == extensions || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

namespace
{
template <typename Function>
Function eglFunction(const char* name)
{
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// The extension guards the query, as EGL raises an error for a string name that the device does
// not support. An unsupported or null string comes back empty.
std::string deviceString(PFNEGLQUERYDEVICESTRINGEXTPROC query, EGLDeviceEXT device, const char* extensions,
                         const char* extension, EGLint name)
{
    if (!query || !hasEglExtension(extensions, extension))
        return "";
    const char* value = query(device, name);
    return value ? value : "";
}
}

// x11 is listed without asking EGL. A client list with EGL_KHR_platform_wayland and
// EGL_MESA_platform_surfaceless gives "x11, wayland, surfaceless".
std::string availablePlatforms()
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    std::string text = "x11";
    if (hasEglExtension(client, "EGL_KHR_platform_wayland") || hasEglExtension(client, "EGL_EXT_platform_wayland"))
        text += ", wayland";
    if (hasEglExtension(client, "EGL_EXT_platform_device"))
        text += ", device";
    if (hasEglExtension(client, "EGL_MESA_platform_surfaceless"))
        text += ", surfaceless";
    return text;
}

bool eglDevices(std::vector<tagEglDevice>& devices, std::string& missing)
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // EGL_EXT_device_base covers both extensions, so either one may be absent when it is present.
    for (const char* needed : {"EGL_EXT_device_enumeration", "EGL_EXT_device_query"})
        if (!hasEglExtension(client, needed) && !hasEglExtension(client, "EGL_EXT_device_base"))
        {
            missing = needed;
            return false;
        }
    const auto queryDevices = eglFunction<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    EGLint count = 0;
    // With a null array the call only reports how many devices there are; the second call fills an
    // array of that size.
    if (!queryDevices || !queryDevices(0, nullptr, &count))
    {
        missing = "EGL_EXT_device_enumeration";
        return false;
    }
    std::vector<EGLDeviceEXT> found(size_t(count > 0 ? count : 0));
    // A failed second call counts as no devices, and the function still returns true. Otherwise
    // count now holds the number really filled in, to which the resize trims the array.
    if (count > 0 && !queryDevices(count, found.data(), &count))
        count = 0;
    found.resize(size_t(count));
    const auto query = eglFunction<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    for (size_t i = 0; i < found.size(); ++i)
    {
        tagEglDevice device = {found[i], "", "", ""};
        const char* extensions = query ? query(found[i], EGL_EXTENSIONS) : nullptr;
        device.strDrmNode = deviceString(query, found[i], extensions, "EGL_EXT_device_drm", EGL_DRM_DEVICE_FILE_EXT);
        device.strRenderNode = deviceString(query, found[i], extensions, "EGL_EXT_device_drm_render_node",
                                            EGL_DRM_RENDER_NODE_FILE_EXT);
        // The render node is preferred over the primary node. Device 1 with neither node, on a
        // software renderer that reports no names, becomes "1 (no DRM node, software)".
        std::string parts = !device.strRenderNode.empty() ? device.strRenderNode
                            : !device.strDrmNode.empty()  ? device.strDrmNode
                                                          : "no DRM node";
        if (hasEglExtension(extensions, "EGL_MESA_device_software"))
            parts += ", software";
        for (const EGLint name : {EGLint(EGL_VENDOR), EGLint(EGL_RENDERER_EXT)})
        {
            const std::string value = deviceString(query, found[i], extensions, "EGL_EXT_device_query_name", name);
            if (!value.empty())
                parts += ", " + value;
        }
        device.strDescription = std::to_string(i) + " (" + parts + ")";
        devices.push_back(device);
    }
    return true;
}

bool printEglDevices()
{
    std::vector<tagEglDevice> devices;
    std::string missing;
    if (!eglDevices(devices, missing))
    {
        printf("%s\n", failureLine(kFailDeviceList, missing.c_str()).c_str());
        return false;
    }
    for (const tagEglDevice& device : devices)
        printf("device %s\n", device.strDescription.c_str());
    return true;
}

bool eglPlatformOffered(const char* platform, const char* extension, std::string& failure)
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The base extension is tested first, so it is the one named when both are missing.
    for (const char* needed : {"EGL_EXT_platform_base", extension})
        if (!hasEglExtension(client, needed))
        {
            failure = failureLine(kFailPlatformMissing, platform, needed, availablePlatforms().c_str());
            return false;
        }
    return true;
}

// Call this only after eglPlatformOffered has returned true: the looked-up pointer is called
// without a test.
EGLDisplay eglPlatformDisplay(EGLenum eglPlatform, void* native)
{
    return eglFunction<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT")(eglPlatform, native, nullptr);
}

} // namespace velkor
