#include "format/SystemBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velkor
{

const char* const g_strSystemNames[kSystemNameCount] = {
    "gl.vendor",         "gl.renderer",       "gl.version",        "gl.shading_language_version",
    "egl.vendor",        "egl.version",       "config.red_size",   "config.green_size",
    "config.blue_size",  "config.alpha_size", "config.depth_size", "config.stencil_size",
    "config.samples",    "surface.width",     "surface.height",    "swap_interval",
    "swap_interval.min", "swap_interval.max", "host.name",         "host.kernel",
    "host.cpu",          "host.cores",        "host.memory_mb",    "velkor.version",
    "run.start",         "platform",          "device",            "compositor",
    "surface.kind",      "window.asked",      "window.geometry",   "frame_end",
    "swap_paced",        "texture",           "drawn",             "drawn.coverage",
};

bool systemNameCompared(const std::string& name)
{
    for (const ESystemName circumstance : {kSystemHostName, kSystemHostCores, kSystemHostMemoryMb,
                                           kSystemVelkorVersion, kSystemRunStart, kSystemDrawnCoverage})
        if (name == g_strSystemNames[circumstance])
            return false;
    return true;
}

bool systemNameVersioned(const std::string& name)
{
    // Whether swaps are paced follows from the rest of the block; a velkor
    // that says so must not start a new history of the same setup, nor one
    // that says whether its frames were drawn (a blank run shows in its
    // figures, and comparisons warn of it). The scene's coverage follows the
    // cube's angle when the run stopped.
    for (const ESystemName version :
         {kSystemGlVersion, kSystemGlShadingLanguageVersion, kSystemEglVersion, kSystemHostKernel,
          kSystemVelkorVersion, kSystemRunStart, kSystemSwapPaced, kSystemDrawn, kSystemDrawnCoverage})
        if (name == g_strSystemNames[version])
            return true;
    return false;
}

std::string systemLine(const tagSystemValue& value)
{
    return value.strName + g_strSystemSeparator + value.strValue;
}

bool parseSystemLine(const std::string& line, tagSystemValue& value)
{
    const size_t separator = line.find(g_strSystemSeparator);
    if (separator == std::string::npos)
        return false;
    for (const char* known : g_strSystemNames)
        if (strlen(known) == separator && line.compare(0, separator, known) == 0)
        {
            value.strName = known;
            value.strValue = line.substr(separator + strlen(g_strSystemSeparator));
            return true;
        }
    return false;
}

const char* softwareRenderer(const std::string& renderer)
{
    for (const char* software : {"llvmpipe", "softpipe", "swrast"})
        if (renderer.find(software) != std::string::npos)
            return software;
    return nullptr;
}

bool drewNothing(const std::vector<tagSystemValue>& block)
{
    const std::string* drawn = systemValue(block, kSystemDrawn);
    return drawn && *drawn == "no";
}

bool swapsPaced(const std::vector<tagSystemValue>& block)
{
    const std::string* interval = systemValue(block, kSystemSwapInterval);
    const std::string* kind = systemValue(block, kSystemSurfaceKind);
    const std::string* paced = systemValue(block, kSystemSwapPaced);
    // A log from before swap_paced was printed, which only X11 windows
    // were, counts its interval as paced; elsewhere it is said or unknown.
    const bool saidOrAssumed = paced ? *paced == "yes" : !systemValue(block, kSystemPlatform);
    return interval && std::strtol(interval->c_str(), nullptr, 10) > 0 && (!kind || *kind == "window") &&
           saidOrAssumed;
}

std::vector<tagSystemValue> inBlockOrder(std::vector<tagSystemValue> values)
{
    auto position = [](const tagSystemValue& value) {
        return std::find(std::begin(g_strSystemNames), std::end(g_strSystemNames), value.strName) -
               std::begin(g_strSystemNames);
    };
    std::stable_sort(values.begin(), values.end(),
                     [&](const tagSystemValue& a, const tagSystemValue& b) { return position(a) < position(b); });
    return values;
}

const std::string* systemValue(const std::vector<tagSystemValue>& block, ESystemName name)
{
    for (const tagSystemValue& value : block)
        if (value.strName == g_strSystemNames[name])
            return &value.strValue;
    return nullptr;
}

} // namespace velkor
