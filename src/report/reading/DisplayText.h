#pragma once

#include <string>

namespace velkor
{

// `text` with every byte that is not part of valid UTF-8, every control
// character and every non-character replaced by U+FFFD, and each invisible
// character that changes how text shows (a right-to-left override, a
// zero-width space) written as its number, "<U+202E>": safe on a terminal,
// in JSON and in XML whatever a path or a log line holds, and read as it is.
std::string displayText(const std::string& text);

// displayText, with the characters that XML gives a meaning escaped.
std::string xmlText(const std::string& text);

} // namespace velkor
