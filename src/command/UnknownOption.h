#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace velkor
{

// What a command line CLI11 could not parse says to a person: for an option
// the program does not have, the one it most likely misspells ("unknown
// option --block: did you mean --blocks?"); otherwise CLI11's own text.
std::string parseErrorText(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv);

} // namespace velkor
