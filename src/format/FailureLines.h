#pragma once

#include <optional>
#include <string>

namespace velkor
{

// Every line in which velkor reports a failure on its standard output: the
// text it prints and the kind of problem velkor-report files it under come
// from one entry of one table.

enum class EProblem
{
    Window,      // the window system did not start
    Texture,     // an image did not load
    Shaders,     // a shader did not compile or the program did not link
    Geometry,    // the tessellation refused its arguments
    DisplayLost, // the display went away during the run
    Trace,       // the frame trace could not be written
    Settings,    // a setting from the environment was refused
};

enum EFailure
{
    kFailDisplayLayers,
    kFailXOpenDisplay,
    kFailEglDisplay,
    kFailEglInitialize,
    kFailEglBindApi,
    kFailEglConfig,
    kFailXCreateWindow,
    kFailEglSurface,
    kFailEglContext,
    kFailEglMakeCurrent,
    kFailWindowTooLarge,   // %d x %d: the largest viewport
    kFailWindowSystem,
    kFailUnknownPlatform,  // %s: the value asked for
    kFailPlatformMissing,  // %s %s %s: the platform, the extension it needs, the platforms there are
    kFailNoDevice,         // %s: %s: the device asked for and the devices there are
    kFailDeviceList,       // %s: the extension the list needs
    kFailDeviceUnused,     // %s %s: the device asked for and the platform in use
    kFailNoCompositor,     // %s: %s: the compositor's socket and why it was not reached
    kFailNoShell,          // %s: the compositor's socket
    kFailCubeTexture,      // %s: why the image was refused
    kFailTexture,          // %s: the image's path
    kFailAlphaTexture,     // %s: the alpha image's path
    kFailShaderCompile,    // %s: the stage
    kFailProgramLink,      // %s: "PROGRAM"
    kFailTessellation,
    kFailDisplayLost,      // %s: why the frame was not presented
    kFailDisplayLostInSetUp, // %s: the server whose connection failed ("X server", "compositor")
    kFailServerUnanswered, // %s %s: the server that held the run, the seconds it was waited for
    kFailTraceNotWritten,  // %s: %s: the path and the reason
    kFailTraceStopped,     // %s: %s: the path and the reason
    kFailTraceRefused,     // %s %s: the path and what it is
    kFailFrameCount,       // %s: the value given
    kFailureCount
};

struct tagFailureLine
{
    EProblem eKind;
    const char* strFormat; // printf's format of the line, without its newline
};

extern const tagFailureLine g_stFailureLines[kFailureCount];

// The line as velkor prints it (without the newline), the entry's format
// filled with `...`.
std::string failureLine(EFailure failure, ...);

// A value from outside (an environment variable, a path) as a failure line
// shows it: on that one line, whatever it holds. Control characters and the
// backslash are written as C escapes ("\\n", "\\x1b"), so that no value can
// end the line or start one that reads as velkor's own.
std::string echoedValue(const std::string& value);

// The kind of failure a line reports, if it is one of the table's: its text
// up to the first value must match.
std::optional<EProblem> problemOf(const std::string& line);
// A short name of the kind for velkor-report's output.
const char* problemName(EProblem problem);

} // namespace velkor
