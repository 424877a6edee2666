/*
 * Opens the benchmarks' window by filling the global demoOptions and handing them to the
 * window-system layer. openBenchmarkWindow resets those options itself, so values placed in them
 * beforehand are lost. Failures are printed to standard output, and the caller sees only false.
 */
#include "window/BenchmarkWindow.h"

#include "window/nvgldemo.h"
#include "format/ConsoleLines.h"
#include "format/FailureLines.h"
#include "window/OffscreenPlatform.h"

#include <cstdlib>
#include <iostream>

namespace velkor
{

const char* const g_strPlatformVariable = "VELKOR_PLATFORM";
const char* const g_strDeviceVariable = "VELKOR_DEVICE";

void setBenchmarkWindowOptions()
{
    demoOptions = NvGlDemoOptions();
    // getenv returns null for an unset variable, which is passed on as it is.
    demoOptions.platform = getenv(g_strPlatformVariable);
    demoOptions.device = getenv(g_strDeviceVariable);
    demoOptions.windowSize[0] = 1440;
    demoOptions.windowSize[1] = 540;
    demoOptions.displayBlend = -1;
    demoOptions.displayAlpha = -1.0f;
    demoOptions.displayColorKey[0] = -1.0f;
    demoOptions.timeout = 16000;
    demoOptions.port = 8888;
    demoOptions.renderAhead = -1;
}

bool openBenchmarkWindow(int argc, char** argv)
{
    setBenchmarkWindowOptions();
    int argcCopy = argc;
    if (NvGlDemoInitializeParsed(&argcCopy, argv, "velkor", 2, 8, 0))
    {
        // The scene takes frames' worth of time to build: not for a display that is gone.
        if (!NvGlDemoConnectionLost())
            return true;
        std::cout << failureLine(kFailDisplayLostInSetUp, NvGlDemoServerName()) << std::endl;
        // Initialisation succeeded on this path, so the window has to be released here. Control
        // then falls through to the general failure line.
        NvGlDemoShutdown();
    }
    std::cout << failureLine(kFailWindowSystem) << std::endl;
    if (NvGlDemoNoDisplay())
        std::cout << (NvGlDemoPlatform() == EPlatform::Wayland ? g_strNoCompositorAdvice : g_strNoDisplayAdvice)
                  << std::endl;
    return false;
}

} // namespace velkor
