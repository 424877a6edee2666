/*
 * Writes velkor's failure lines and recognises them again. One table, indexed by EFailure, serves
 * both directions: failureLine fills an entry's format with values, and problemOf compares a line
 * from a log with the fixed start of each format to find its kind. echoedValue makes outside text
 * fit for such a line, and the caller has to apply it before passing the value, since failureLine
 * escapes nothing.
 */
#include "format/FailureLines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velkor
{

// The entries stand in the order of EFailure, which indexes them, and their placeholders must
// agree in number and type with what callers pass. An entry left out would shift those after it
// and leave the last format null.
const tagFailureLine g_stFailureLines[kFailureCount] = {
    {EProblem::Window, "Display layers are not supported. Exiting."},
    {EProblem::Window, "X failed to open display."},
    {EProblem::Window, "EGL failed to obtain display."},
    {EProblem::Window, "EGL failed to initialize."},
    {EProblem::Window, "EGL failed to bind the OpenGL ES API."},
    {EProblem::Window, "EGL failed to find a matching config."},
    {EProblem::Window, "X failed to create window."},
    {EProblem::Window, "EGL failed to create window surface."},
    {EProblem::Window, "EGL failed to create context."},
    {EProblem::Window, "EGL failed to make context current."},
    {EProblem::Window, "Window size exceeds maximum limit of %d x %d."},
    {EProblem::Window, "Error initializing NVidia window system"},
    {EProblem::Window, "Unknown platform VELKOR_PLATFORM=%s: use x11, wayland, device or surfaceless"},
    {EProblem::Window, "Platform %s not available: EGL lacks %s (platforms here: %s)"},
    {EProblem::Window, "No EGL device %s: the devices are %s"},
    {EProblem::Window, "EGL devices cannot be listed: EGL lacks %s"},
    {EProblem::Window, "VELKOR_DEVICE=%s applies to VELKOR_PLATFORM=device only, not to %s"},
    {EProblem::Window, "Wayland failed to connect to the compositor %s: %s."},
    {EProblem::Window, "The compositor %s offers no xdg-shell (xdg_wm_base): velkor needs it for a window."},
    {EProblem::Texture, "Failed to load texture : %s"},
    {EProblem::Texture, "Failed to load texture: %s"},
    {EProblem::Texture, "Failed to load Alpha texture: %s"},
    {EProblem::Shaders, "ERROR::SHADER_COMPILATION_ERROR of type: %s"},
    {EProblem::Shaders, "ERROR::PROGRAM_LINKING_ERROR of type: %s"},
    {EProblem::Geometry, "tesselateCube - invalid parameters!"},
    {EProblem::DisplayLost, "Display lost: the frame was not presented (%s); the run stops"},
    {EProblem::DisplayLost, "Display lost during set-up: the connection to the %s failed"},
    {EProblem::DisplayLost, "No answer from the %s for %s s after the stop signal: the run ends without closing its window"},
    {EProblem::Trace, "Frame trace not written: cannot open %s: %s"},
    {EProblem::Trace, "Frame trace stopped: cannot write %s: %s"},
    {EProblem::Trace, "Frame trace not written: %s is %s"},
    {EProblem::Settings, "VELKOR_FRAMES=%s: the number of frames must be a whole number from 1 to 18446744073709551615"},
};

std::string failureLine(EFailure failure, ...)
{
    const char* format = g_stFailureLines[failure].strFormat;
    va_list arguments, again;
    va_start(arguments, failure);
    // The measuring pass uses up the first argument list, so the writing pass needs a copy of its
    // own.
    va_copy(again, arguments);
    const int length = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // One byte more than the text, for the terminator vsnprintf writes. A formatting error gives a
    // negative length, which is taken as 0 and yields an empty line.
    std::vector<char> text(size_t(length > 0 ? length : 0) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return std::string(text.data(), text.size() - 1);
}

std::string echoedValue(const std::string& value)
{
    std::string shown;
    for (const char c : value)
    {
        // Plain char may be signed; without the cast a UTF-8 byte such as 0xc3 would be negative,
        // pass for a control character and be escaped.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        // Doubled so that the output stays unambiguous: a real newline shows as one backslash and
        // n, a typed backslash and n as two backslashes and n.
        case '\\': shown += "\\\\"; break;
        default:
            if (byte < 0x20 || byte == 0x7f)
            {
                // Room for four characters, as in \x1b, and the terminator.
                char escape[5];
                snprintf(escape, sizeof escape, "\\x%02x", byte);
                shown += escape;
            }
            else
                shown += c;
        }
    }
    return shown;
}

std::optional<EProblem> problemOf(const std::string& line)
{
    for (const tagFailureLine& known : g_stFailureLines)
    {
        // The length of the text before the first placeholder, or of the whole format when it has
        // none.
        const size_t fixed = strcspn(known.strFormat, "%");
        // A format with a value needs only its start to match: "Failed to load texture: a.png"
        // matches on the 24 characters before the %s. One without a value must match to the end,
        // so "X failed to open display." with more text after it is not recognised.
        if (line.compare(0, fixed, known.strFormat, fixed) == 0 && (known.strFormat[fixed] || line.size() == fixed))
            return known.eKind;
    }
    return std::nullopt;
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
    case EProblem::Settings: return "settings";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

} // namespace velkor
