#include "report/output/SystemText.h"

#include <sstream>

std::vector<std::string> systemLines(const std::vector<tagSystemValue>& system)
{
    if (system.empty())
        return {};
    auto v = [&](ESystemName name) {
        const std::string* value = systemValue(system, name);
        return value ? *value : std::string("?");
    };
    return {
        "renderer: " + v(kSystemGlRenderer) + " (" + v(kSystemGlVendor) + ")",
        "version: " + v(kSystemGlVersion) + ", " + v(kSystemGlShadingLanguageVersion) + "; EGL " +
            v(kSystemEglVersion) + " (" + v(kSystemEglVendor) + ")",
        "config: RGBA " + v(kSystemConfigRedSize) + "/" + v(kSystemConfigGreenSize) + "/" + v(kSystemConfigBlueSize) +
            "/" + v(kSystemConfigAlphaSize) + ", depth " + v(kSystemConfigDepthSize) + ", stencil " +
            v(kSystemConfigStencilSize) + ", samples " + v(kSystemConfigSamples) + "; surface " +
            v(kSystemSurfaceWidth) + " x " + v(kSystemSurfaceHeight) + "; swap interval " + v(kSystemSwapInterval) +
            " (allowed " + v(kSystemSwapIntervalMin) + " to " + v(kSystemSwapIntervalMax) + ")",
    };
}

std::string warmUpText(const tagWarmUp& warmUp, bool eachRun)
{
    std::string text;
    if (warmUp.nFrames)
        text = "the first " + std::to_string(warmUp.nFrames) + " frames";
    if (warmUp.fSeconds > 0)
    {
        std::ostringstream seconds;
        seconds << warmUp.fSeconds;
        text += (text.empty() ? "" : " and ") + std::string("the frames that start in the first ") + seconds.str() + " s";
    }
    return text.empty() ? "nothing left out" : text + (eachRun ? " of each run" : "") + " left out";
}
