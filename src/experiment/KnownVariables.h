#pragma once

#include <optional>
#include <string>

namespace velkor
{

// The documented variable (velkor's, its scripts', the display's, Mesa's,
// EGL's and GL's) that `name` misspells: one that differs from it by case,
// or by one letter added, dropped, changed or swapped with its neighbour.
// Empty where `name` is itself documented or near none: a variable no
// program reads cannot be known, but a misspelt one runs an arm unchanged
// and turns a real difference into "no difference".
std::optional<std::string> misspeltVariable(const std::string& name);

} // namespace velkor
