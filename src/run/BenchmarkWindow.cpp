/*
 * Opens the benchmarks' window and keeps the system block that describes the run.
 * openBenchmarkWindow sets the options, starts the window system, then gathers, orders and prints
 * the facts by way of g_vSystemBlock. benchmarkSystemBlock and observedSwapPacing read that stored
 * block later, so they have something to work on only once a window has opened. Calls that may
 * wait on the display server sit inside a CServerCall, so that a stop signal can still end the run
 * while one hangs.
 */
#include "run/BenchmarkWindow.h"

#include "format/FailureLines.h"
#include "format/Variables.h"
#include "host/HostDescription.h"
#include "run/ServerCalls.h"
#include "window/nvgldemo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <unistd.h>

namespace velkor
{

namespace
{
// Replaced whole each time the window system starts, and kept even when the display then proves to
// be gone.
std::vector<tagSystemValue> g_vSystemBlock;
// The frames a pace is judged from, and how far from the display's it may be.
const U64 kPacingFrames = 10;
const double kPacingTolerance = 0.05;

// Where and when: the machine, the velkor that measures, the run's start.
std::vector<tagSystemValue> runFacts()
{
    auto fact = [](ESystemName name, const std::string& value) {
        return tagSystemValue{g_strSystemNames[name], value};
    };
    return {
        fact(kSystemHostName, hostName()),
        fact(kSystemHostKernel, hostKernel()),
        fact(kSystemHostCpu, hostCpu()),
        fact(kSystemHostCores, std::to_string(hostCores())),
        fact(kSystemHostMemoryMb, std::to_string(hostMemoryMb())),
        fact(kSystemVelkorVersion, VELKOR_VERSION),
        fact(kSystemRunStart, utcNow()),
    };
}

bool initializeWindowSystem(int& argc, char** argv)
{
    // Lives until the return, so the whole initialization counts as one server call.
    const CServerCall serverCall;
    return NvGlDemoInitializeParsed(&argc, argv, "velkor", 2, 8, 0);
}

bool displayGone()
{
    const CServerCall serverCall;
    return windowPlatform()->connectionLost();
}

void printSystemBlock(const std::vector<tagSystemValue>& workloadFacts)
{
    std::vector<tagSystemValue> block = windowFacts();
    const std::vector<tagSystemValue> run = runFacts();
    block.insert(block.end(), run.begin(), run.end());
    block.insert(block.end(), workloadFacts.begin(), workloadFacts.end());
    // Printing goes through the stored copy, so later lookups see exactly the lines that were
    // printed.
    g_vSystemBlock = inBlockOrder(block);
    for (const tagSystemValue& value : g_vSystemBlock)
        printf("%s\n", systemLine(value).c_str());
    // A piped stdout is buffered in full: without the flush the block could stay unseen until much
    // later output.
    fflush(stdout);
}
}

void setBenchmarkWindowOptions()
{
    demoOptions = NvGlDemoOptions();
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

std::vector<tagSystemValue> textureFacts(const std::string& path)
{
    // A file that exists but cannot be read counts as missing too; a relative path is tried from
    // the current folder.
    if (access(path.c_str(), R_OK) == 0)
        return {};
    return {{g_strSystemNames[kSystemTexture], "missing"}};
}

void adviseOnMissingTexture(const std::string& path)
{
    std::error_code error;
    // With an error code passed in, a failing path lookup does not throw a filesystem error, so
    // the advice is still printed, if need be with an empty folder.
    const std::string folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, error).parent_path(), error).string();
    std::cerr << "velkor: no readable " << std::filesystem::path(path).filename().string() << " in " << folder
              << ": velkor reads it from the folder it runs in; run it in build/assets (cd build/assets && "
                 "../velkor), or with scripts/run; this run draws the cube without it and is marked so"
              << std::endl;
}

CPlatform* openBenchmarkWindow(int argc, char** argv, const std::vector<tagSystemValue>& workloadFacts)
{
    setBenchmarkWindowOptions();
    int argcCopy = argc;
    if (initializeWindowSystem(argcCopy, argv))
    {
        printSystemBlock(workloadFacts);
        // The scene takes frames' worth of time to build: not for a display that is gone.
        if (!displayGone())
            return windowPlatform();
        std::cout << failureLine(kFailDisplayLostInSetUp, windowPlatform()->serverName()) << std::endl;
        // The window system did start on this path, so it is shut down here, after the server's
        // name was read for the message. Control then falls through to the general failure line
        // and the null return.
        NvGlDemoShutdown();
    }
    std::cout << failureLine(kFailWindowSystem) << std::endl;
    // Advice is for the person, not for whatever reads the timing lines
    // (velkor | velkor-report would pass it over as another line).
    if (const char* advice = windowPlatform() ? windowPlatform()->noServerAdvice() : nullptr)
        std::cerr << advice << std::endl;
    return nullptr;
}

const std::vector<tagSystemValue>& benchmarkSystemBlock()
{
    return g_vSystemBlock;
}

const char* observedPace(double framesPerSecond, double refreshHz, long swapInterval)
{
    // Without a positive refresh and interval there is no pace to compare with, and the division
    // below relies on this check.
    if (refreshHz <= 0 || swapInterval <= 0)
        return nullptr;
    // At 60 Hz and interval 1 the pace allowed is 60: above 63 frames a second gives "no", 28.5 to
    // 63 gives "yes", less gives null. At interval 2 it is 30, so 40 frames a second is already
    // "no".
    const double allowed = refreshHz / double(swapInterval);
    if (framesPerSecond > allowed * (1 + kPacingTolerance))
        return "no";
    return framesPerSecond >= allowed / 2 * (1 - kPacingTolerance) ? "yes" : nullptr;
}

std::optional<tagSystemValue> observedSwapPacing(U64 frames, double seconds)
{
    const std::string* interval = systemValue(g_vSystemBlock, kSystemSwapInterval);
    // A block that has its own swap_paced line is not second-guessed; the check on seconds
    // protects the division below.
    if (systemValue(g_vSystemBlock, kSystemSwapPaced) || !interval || frames < kPacingFrames || seconds <= 0)
        return std::nullopt;
    // A missing platform gives a refresh of 0, and an interval that is not a number parses as 0:
    // observedPace answers null to both.
    const char* paced = observedPace(double(frames) / seconds, windowPlatform() ? windowPlatform()->refreshHz() : 0,
                                     std::strtol(interval->c_str(), nullptr, 10));
    if (!paced)
        return std::nullopt;
    return tagSystemValue{g_strSystemNames[kSystemSwapPaced], paced};
}

} // namespace velkor
