#pragma once

#include <optional>
#include <string>

// What velkor's console says besides its timing lines: the system block it
// prints at start-up, and the lines in which it reports a failure.

enum class EProblem
{
    Window,      // the window system did not start
    Texture,     // an image did not load
    Shaders,     // a shader did not compile or the program did not link
    Geometry,    // the tessellation refused its arguments
    DisplayLost, // the display went away during the run
    Trace,       // the frame trace could not be written
};

const char* problemName(EProblem problem);

// The names of the system block, in the order velkor prints them.
extern const char* const g_strSystemNames[];
extern const size_t g_nSystemNames;

// A line of the system block ("gl.renderer : llvmpipe ..."): its name and
// value. Only the block's own names count.
bool parseSystemLine(const std::string& line, std::string& name, std::string& value);

// The kind of failure a line reports, if it reports one.
std::optional<EProblem> problemOf(const std::string& line);
