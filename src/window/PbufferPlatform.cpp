#include "window/Platform.h"

#include "format/FailureLines.h"
#include "format/TimingLine.h"
#include "window/EglPlatforms.h"

#include <EGL/eglext.h>
#include <GLES3/gl3.h>

namespace velkor
{

namespace
{
std::string descriptions(const std::vector<tagEglDevice>& devices)
{
    if (devices.empty())
        return "none";
    std::string text;
    for (const tagEglDevice& device : devices)
        text += (text.empty() ? "" : ", ") + device.strDescription;
    return text;
}

// A device's index, as every number velkor reads is written: no sign, no
// leading zero.
bool deviceIndex(const std::string& text, U64& index)
{
    return readWholeDecimal(text.data(), text.data() + text.size(), index);
}

// The device `asked` chooses: an index or a DRM node path; empty: the first.
const tagEglDevice* deviceAsked(const std::vector<tagEglDevice>& devices, const std::string& asked)
{
    if (asked.empty())
        return devices.empty() ? nullptr : &devices[0];
    if (U64 index = 0; deviceIndex(asked, index))
        return index < devices.size() ? &devices[index] : nullptr;
    for (const tagEglDevice& candidate : devices)
        if (asked == candidate.strDrmNode || asked == candidate.strRenderNode)
            return &candidate;
    return nullptr;
}

// Off-screen, with no window system: a pbuffer of the window's size, with the
// same config attributes, on an EGL device (EGL_EXT_platform_device) or on
// Mesa's surfaceless platform. A swap presents nothing there, so a frame
// ends when its GL work has finished.
class CPbufferPlatform : public CPlatform
{
public:
    explicit CPbufferPlatform(bool onDevice) : m_bOnDevice(onDevice) {}

    const char* name() const override { return m_bOnDevice ? "device" : "surfaceless"; }
    bool takesDevice() const override { return m_bOnDevice; }
    const char* serverName() const override { return "EGL display"; }
    EGLint surfaceType() const override { return EGL_PBUFFER_BIT; }

    bool openDisplay(NvGlDemoState& state, const tagSurfaceRequest& request) override
    {
        std::string failure;
        const char* extension = m_bOnDevice ? "EGL_EXT_platform_device" : "EGL_MESA_platform_surfaceless";
        if (!eglPlatformOffered(name(), extension, failure))
            return fail(failure);
        if (!m_bOnDevice)
        {
            state.display = eglPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
            return true;
        }
        const tagEglDevice* device = chosenDevice(request.strDevice ? request.strDevice : "", failure);
        if (!device)
            return fail(failure);
        state.display = eglPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device->pDevice);
        return true;
    }

    bool createSurface(NvGlDemoState& state, const tagSurfaceRequest& request) override
    {
        const EGLint attributes[] = {EGL_WIDTH, request.nWidth, EGL_HEIGHT, request.nHeight, EGL_NONE};
        state.surface = eglCreatePbufferSurface(state.display, state.config, attributes);
        return state.surface != EGL_NO_SURFACE || fail(failureLine(kFailEglSurface));
    }

    void close(NvGlDemoState&) override {}

    void describe(std::vector<tagSystemValue>& facts, EGLint) override
    {
        facts.push_back({g_strSystemNames[kSystemPlatform], name()});
        if (m_bOnDevice)
            facts.push_back({g_strSystemNames[kSystemDevice], m_strDevice});
        facts.push_back({g_strSystemNames[kSystemSurfaceKind], "pbuffer"});
        facts.push_back({g_strSystemNames[kSystemFrameEnd], "glFinish"});
    }

    void finishFrame() override { glFinish(); }

private:
    // The device `asked` names, among those EGL enumerates; null after the
    // line that says why in `failure`.
    const tagEglDevice* chosenDevice(const std::string& asked, std::string& failure)
    {
        std::string missing;
        if (!eglDevices(m_vDevices, missing))
        {
            failure = failureLine(kFailPlatformMissing, name(), missing.c_str(), availablePlatforms().c_str());
            return nullptr;
        }
        const tagEglDevice* device = deviceAsked(m_vDevices, asked);
        if (!device)
            failure = failureLine(kFailNoDevice, asked.empty() ? "0" : echoedValue(asked).c_str(),
                                  descriptions(m_vDevices).c_str());
        else
            m_strDevice = device->strDescription;
        return device;
    }

    bool m_bOnDevice;
    std::vector<tagEglDevice> m_vDevices;
    std::string m_strDevice; // the chosen device's description
};
}

std::unique_ptr<CPlatform> makeDevicePlatform()
{
    return std::make_unique<CPbufferPlatform>(true);
}

std::unique_ptr<CPlatform> makeSurfacelessPlatform()
{
    return std::make_unique<CPbufferPlatform>(false);
}

} // namespace velkor
