/*
 * Turns a platform name and an optional device choice into an EGL display. platformOf maps the
 * name to an EPlatform, and openWaylandDisplay or openOffscreenDisplay then checks the client
 * extensions before calling the entry point they provide. On the device platform the enumerated
 * devices are matched against the caller's text. Refusals found before the display call print one
 * line and return EGL_NO_DISPLAY. The displays are returned uninitialised, so eglInitialize is
 * left to the caller.
 */
#include "window/OffscreenPlatform.h"

#include "format/FailureLines.h"
#include "format/TimingLine.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

namespace velkor
{

// Plain strstr would find EGL_EXT_device_drm inside EGL_EXT_device_drm_render_node and claim a
// primary node string that the device may not have. Checking the characters on both sides of each
// hit prevents that.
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
// The caller names the function type, which nothing checks against the name. A null result passes
// through.
template <typename Function>
Function eglFunction(const char* name)
{
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

void printFailure(const std::string& line)
{
    printf("%s\n", line.c_str());
    // Standard output is buffered in full when it goes to a pipe or a file, so the flush gets the
    // line out even if the process then ends abruptly.
    fflush(stdout);
}

// Returns a copy, empty when the device lacks the extension or EGL gives null, so callers test
// only for emptiness.
std::string deviceString(PFNEGLQUERYDEVICESTRINGEXTPROC query, EGLDeviceEXT device, const char* extensions,
                         const char* extension, EGLint name)
{
    if (!query || !hasEglExtension(extensions, extension))
        return "";
    const char* value = query(device, name);
    return value ? value : "";
}

// Joins the descriptions for the failure line, so that the user can see which choices would have
// worked.
std::string descriptions(const std::vector<tagEglDevice>& devices)
{
    if (devices.empty())
        return "none";
    std::string text;
    for (const tagEglDevice& device : devices)
        text += (text.empty() ? "" : ", ") + device.strDescription;
    return text;
}

// The platforms this EGL offers, for a line that says one is missing.
std::string availablePlatforms(const char* client)
{
    // Every EGL is credited with x11; the others need their client extension, and either Wayland
    // extension is enough.
    std::string text = "x11";
    if (hasEglExtension(client, "EGL_KHR_platform_wayland") || hasEglExtension(client, "EGL_EXT_platform_wayland"))
        text += ", wayland";
    if (hasEglExtension(client, "EGL_EXT_platform_device"))
        text += ", device";
    if (hasEglExtension(client, "EGL_MESA_platform_surfaceless"))
        text += ", surfaceless";
    return text;
}

// A device's index, as every number velkor reads is written: no sign, no
// leading zero.
bool deviceIndex(const std::string& text, U64& index)
{
    return readWholeDecimal(text.data(), text.data() + text.size(), index);
}
}

// Null and "" both choose X11. The comparison is exact, so "X11" in capitals is unknown, and an
// unknown name leaves `platform` untouched.
bool platformOf(const char* value, EPlatform& platform)
{
    const std::string name = value ? value : "";
    for (EPlatform known : {EPlatform::X11, EPlatform::Wayland, EPlatform::Device, EPlatform::Surfaceless})
        if (name == platformName(known) || (name.empty() && known == EPlatform::X11))
        {
            platform = known;
            return true;
        }
    return false;
}

const char* platformName(EPlatform platform)
{
    switch (platform)
    {
    case EPlatform::X11: return "x11";
    case EPlatform::Wayland: return "wayland";
    case EPlatform::Device: return "device";
    case EPlatform::Surfaceless: return "surfaceless";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

// Appends to `devices` without clearing it. The number in each description is EGL's own index,
// which equals the vector position only when the vector starts empty, and the choice by index
// relies on that.
bool eglDevices(std::vector<tagEglDevice>& devices, std::string& missing)
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    for (const char* needed : {"EGL_EXT_device_enumeration", "EGL_EXT_device_query"})
        if (!hasEglExtension(client, needed) && !hasEglExtension(client, "EGL_EXT_device_base"))
        {
            missing = needed;
            return false;
        }
    const auto queryDevices = eglFunction<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    EGLint count = 0;
    // This first call asks only for the count, which sizes the array for the second.
    if (!queryDevices || !queryDevices(0, nullptr, &count))
    {
        missing = "EGL_EXT_device_enumeration";
        return false;
    }
    std::vector<EGLDeviceEXT> found(size_t(count > 0 ? count : 0));
    // Failure here leaves an empty list and not an error. If EGL reported 3 devices and then fills
    // in 2, count becomes 2 and the resize drops the unused entry.
    if (count > 0 && !queryDevices(count, found.data(), &count))
        count = 0;
    found.resize(size_t(count));
    const auto query = eglFunction<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    for (size_t i = 0; i < found.size(); ++i)
    {
        tagEglDevice device = {found[i], "", "", ""};
        // Each device has its own extension list, apart from the client list above, and it decides
        // which strings may be asked for.
        const char* extensions = query ? query(found[i], EGL_EXTENSIONS) : nullptr;
        device.strDrmNode = deviceString(query, found[i], extensions, "EGL_EXT_device_drm", EGL_DRM_DEVICE_FILE_EXT);
        device.strRenderNode = deviceString(query, found[i], extensions, "EGL_EXT_device_drm_render_node",
                                            EGL_DRM_RENDER_NODE_FILE_EXT);
        std::string parts = !device.strRenderNode.empty() ? device.strRenderNode
                            : !device.strDrmNode.empty()  ? device.strDrmNode
                                                          : "no DRM node";
        if (hasEglExtension(extensions, "EGL_MESA_device_software"))
            parts += ", software";
        // Vendor and renderer are added only where the device reports them, in that order, after
        // the node and the software mark.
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

EGLDisplay openWaylandDisplay(void* compositor)
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // When neither Wayland extension is offered this settles on the KHR name, which the loop below
    // then reports as missing.
    const char* wayland = hasEglExtension(client, "EGL_EXT_platform_wayland") ? "EGL_EXT_platform_wayland"
                                                                             : "EGL_KHR_platform_wayland";
    for (const char* extension : {"EGL_EXT_platform_base", wayland})
        if (!hasEglExtension(client, extension))
        {
            printFailure(failureLine(kFailPlatformMissing, platformName(EPlatform::Wayland), extension,
                                     availablePlatforms(client).c_str()));
            return EGL_NO_DISPLAY;
        }
    const auto getPlatformDisplay = eglFunction<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    // The KHR constant serves both extensions, as the EXT one has the same value. The pointer
    // needs no test because EGL_EXT_platform_base was found above.
    return getPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, compositor, nullptr);
}

// Checks the extensions, picks a device where the platform has them, then asks for the display.
// `description` is left as it was when a check or the choice fails.
EGLDisplay openOffscreenDisplay(EPlatform platform, const std::string& device, std::string& description)
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const char* name = platformName(platform);
    const char* needed = platform == EPlatform::Device ? "EGL_EXT_platform_device" : "EGL_MESA_platform_surfaceless";
    for (const char* extension : {"EGL_EXT_platform_base", needed})
        if (!hasEglExtension(client, extension))
        {
            printFailure(failureLine(kFailPlatformMissing, name, extension, availablePlatforms(client).c_str()));
            return EGL_NO_DISPLAY;
        }
    const auto getPlatformDisplay = eglFunction<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (platform == EPlatform::Surfaceless)
    {
        // There is no device to name here, so text left from an earlier call must not remain.
        description.clear();
        return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    std::vector<tagEglDevice> devices;
    std::string missing;
    if (!eglDevices(devices, missing))
    {
        printFailure(failureLine(kFailPlatformMissing, name, missing.c_str(), availablePlatforms(client).c_str()));
        return EGL_NO_DISPLAY;
    }
    const tagEglDevice* chosen = nullptr;
    // An empty choice takes the first device. Otherwise the text is tried as an index and then as
    // a node path: with two devices "1" picks the second, while "2" is out of range, is compared
    // with the node paths, and ends in the failure line. `chosen` points into the local vector, so
    // it is valid only within this call.
    if (device.empty() && !devices.empty())
        chosen = &devices[0];
    else if (U64 index = 0; deviceIndex(device, index) && index < devices.size())
        chosen = &devices[index];
    else
        for (const tagEglDevice& candidate : devices)
            if (!device.empty() && (device == candidate.strDrmNode || device == candidate.strRenderNode))
                chosen = &candidate;
    if (!chosen)
    {
        // An empty choice meant the first device, so the line names it as 0.
        printFailure(
            failureLine(kFailNoDevice, device.empty() ? "0" : echoedValue(device).c_str(), descriptions(devices).c_str()));
        return EGL_NO_DISPLAY;
    }
    description = chosen->strDescription;
    return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, chosen->pDevice, nullptr);
}

} // namespace velkor
