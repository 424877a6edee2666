/*
 * Reads velkor's console text one line at a time with two tables of literals. parseSystemLine
 * splits a start-up line into name and value if the name is in g_strSystemNames, and problemOf
 * sorts a failure line by its opening words in kProblemLines. problemName gives the short word for
 * such a kind. Nothing is kept between calls, so lines may come in any order.
 */
#include "VelkorLines.h"

#include <cstring>

const char* const g_strSystemNames[] = {
    "gl.vendor",         "gl.renderer",       "gl.version",        "gl.shading_language_version",
    "egl.vendor",        "egl.version",       "config.red_size",   "config.green_size",
    "config.blue_size",  "config.alpha_size", "config.depth_size", "config.stencil_size",
    "config.samples",    "surface.width",     "surface.height",    "swap_interval",
    "swap_interval.min", "swap_interval.max",
};
const size_t g_nSystemNames = sizeof g_strSystemNames / sizeof g_strSystemNames[0];

namespace
{
struct tagProblemLine
{
    const char* strPrefix;
    EProblem eKind;
};
// Matched from the top, the first fitting prefix deciding the kind. A prefix that ends in a blank
// leaves the rest of the message free.
const tagProblemLine kProblemLines[] = {
    {"X failed to ", EProblem::Window},
    {"EGL failed to ", EProblem::Window},
    {"Display layers are not supported", EProblem::Window},
    {"Window size exceeds maximum limit", EProblem::Window},
    {"Error initializing NVidia window system", EProblem::Window},
    {"Failed to load texture", EProblem::Texture},
    {"Failed to load Alpha texture", EProblem::Texture},
    {"ERROR::SHADER_COMPILATION_ERROR", EProblem::Shaders},
    {"ERROR::PROGRAM_LINKING_ERROR", EProblem::Shaders},
    {"tesselateCube - invalid parameters!", EProblem::Geometry},
    {"Display lost:", EProblem::DisplayLost},
    {"Frame trace not written", EProblem::Trace},
    {"Frame trace stopped", EProblem::Trace},
};
}

const char* problemName(EProblem problem)
{
    switch (problem)
    {
    case EProblem::Window: return "window";
    case EProblem::Texture: return "texture";
    case EProblem::Shaders: return "shaders";
    case EProblem::Geometry: return "geometry";
    case EProblem::DisplayLost: return "display";
    case EProblem::Trace: return "trace";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new kind has no name here.
    return "";
}

bool parseSystemLine(const std::string& line, std::string& name, std::string& value)
{
    // The first " : " divides the line, so a value may hold another: "gl.version : 4.6 : x" gives
    // the value "4.6 : x".
    const size_t separator = line.find(" : ");
    if (separator == std::string::npos)
        return false;
    for (size_t i = 0; i < g_nSystemNames; ++i)
    {
        const char* known = g_strSystemNames[i];
        // The whole text before the separator must equal a known name; a longer or shorter one is
        // passed over.
        if (line.compare(0, separator, known) == 0 && strlen(known) == separator)
        {
            name = known;
            value = line.substr(separator + 3);
            return true;
        }
    }
    return false;
}

std::optional<EProblem> problemOf(const std::string& line)
{
    // rfind with position 0 tests the start of the line only, so a prefix quoted further on does
    // not count.
    for (const tagProblemLine& known : kProblemLines)
        if (line.rfind(known.strPrefix, 0) == 0)
            return known.eKind;
    return std::nullopt;
}
