/*
 * Turns the name and value pairs of a system block into lines for a person, and a warm-up into a
 * phrase. A block that is not empty gives the renderer, version and config lines, with "?" for a
 * value it lacks. The host, platform and drawn lines follow only where the value that opens each
 * one is present. Comparisons use the values as logged, while displayText is applied just before a
 * value joins a line.
 */
#include "report/output/SystemText.h"

#include "report/reading/DisplayText.h"

#include <sstream>

namespace velkor
{

std::vector<std::string> systemLines(const std::vector<tagSystemValue>& system)
{
    if (system.empty())
        return {};
    // Values are kept as given; a person sees each byte that is not text as U+FFFD.
    auto v = [&](ESystemName name) {
        const std::string* value = systemValue(system, name);
        return value ? displayText(*value) : std::string("?");
    };
    // A pbuffer presents nothing, so no interval can pace it; a window's
    // interval paces nothing where no display waits.
    const std::string* kind = systemValue(system, kSystemSurfaceKind);
    // Null where the block does not say; the text then makes no claim about pacing.
    const std::string* paced = systemValue(system, kSystemSwapPaced);
    std::string swaps = "swap interval " + v(kSystemSwapInterval) + " (allowed " + v(kSystemSwapIntervalMin) + " to " +
                        v(kSystemSwapIntervalMax) + ")";
    // A pbuffer replaces the whole text, whatever interval was logged. Otherwise only the exact
    // value "no" reads as not paced: interval 1, allowed 0 to 4, with "no" gives "swap interval 1
    // (allowed 0 to 4), not paced by the display".
    if (kind && *kind == "pbuffer")
        swaps = "no swap interval (a pbuffer presents nothing)";
    else if (paced)
        swaps += *paced == "no" ? ", not paced by the display" : ", paced by the display";
    std::vector<std::string> lines = {
        "renderer: " + v(kSystemGlRenderer) + " (" + v(kSystemGlVendor) + ")",
        "version: " + v(kSystemGlVersion) + ", " + v(kSystemGlShadingLanguageVersion) + "; EGL " +
            v(kSystemEglVersion) + " (" + v(kSystemEglVendor) + ")",
        "config: RGBA " + v(kSystemConfigRedSize) + "/" + v(kSystemConfigGreenSize) + "/" + v(kSystemConfigBlueSize) +
            "/" + v(kSystemConfigAlphaSize) + ", depth " + v(kSystemConfigDepthSize) + ", stencil " +
            v(kSystemConfigStencilSize) + ", samples " + v(kSystemConfigSamples) + "; surface " +
            v(kSystemSurfaceWidth) + " x " + v(kSystemSurfaceHeight) + "; " + swaps,
    };
    // Where and when, for a log that says so; an older log has no such line.
    if (const std::string* name = systemValue(system, kSystemHostName))
        lines.push_back("host: " + displayText(*name) + ", " + v(kSystemHostCpu) + ", " + v(kSystemHostCores) + " cores, " +
                        v(kSystemHostMemoryMb) + " MB, " + v(kSystemHostKernel) + "; velkor " +
                        v(kSystemVelkorVersion) + ", started " + v(kSystemRunStart));
    // A run off the X server says where it ran; a run in an X11 window prints no such line.
    if (const std::string* platform = systemValue(system, kSystemPlatform))
    {
        // These three are optional and vanish together with their punctuation, while a missing
        // surface kind shows as "?". Platform P with device D alone and a pbuffer gives "platform:
        // P D, pbuffer surface".
        const std::string* device = systemValue(system, kSystemDevice);
        const std::string* compositor = systemValue(system, kSystemCompositor);
        const std::string* frameEnd = systemValue(system, kSystemFrameEnd);
        lines.push_back("platform: " + displayText(*platform) + (device ? " " + displayText(*device) : std::string()) +
                        (compositor ? " (" + displayText(*compositor) + ")" : std::string()) + ", " +
                        v(kSystemSurfaceKind) + " surface" +
                        (frameEnd ? ", frame end " + displayText(*frameEnd) : std::string()));
    }
    if (const std::string* drawn = systemValue(system, kSystemDrawn))
    {
        const std::string* coverage = systemValue(system, kSystemDrawnCoverage);
        // When drewNothing holds, the fixed explanation replaces both the logged value and the
        // coverage. The first literal is made a std::string because two character arrays cannot be
        // added.
        lines.push_back(drewNothing(system) ? std::string("drawn: no: ") + g_strBlankFramesText
                                       : "drawn: " + displayText(*drawn) +
                                             (coverage ? ", the scene covers " + displayText(*coverage) +
                                                             "% of a frame read back after the frames"
                                                       : std::string()));
    }
    return lines;
}

// Both limits can apply at once and are then joined: 1 frame and 0.5 seconds with `eachRun` give
// "the first frame and the frames that start in the first 0.5 s of each run left out".
std::string warmUpText(const tagWarmUp& warmUp, bool eachRun)
{
    std::string text;
    if (warmUp.nFrames)
        text = warmUp.nFrames == 1 ? "the first frame" : "the first " + std::to_string(warmUp.nFrames) + " frames";
    if (warmUp.fSeconds > 0)
    {
        std::ostringstream seconds;
        // A stream prints 0.5 as "0.5", where std::to_string would write "0.500000".
        seconds << warmUp.fSeconds;
        text += (text.empty() ? "" : " and ") + std::string("the frames that start in the first ") + seconds.str() + " s";
    }
    // With neither limit set, `eachRun` has no effect.
    return text.empty() ? "nothing left out" : text + (eachRun ? " of each run" : "") + " left out";
}

} // namespace velkor
