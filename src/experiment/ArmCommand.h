#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkor
{

// What one arm of an experiment runs: `[VAR=VALUE ...] [PROGRAM [ARG ...]]`,
// split as a shell splits words (quotes, no command substitution), PROGRAM
// defaulting to the velkor built beside the runner.
struct tagArmCommand
{
    std::string strText; // as given
    std::vector<std::pair<std::string, std::string>> vEnvironment;
    std::string strProgram; // absolute
    std::vector<std::string> vArguments;
    std::string strAssets; // where the program's runs start: its assets folder
};

// The command, or why it cannot be run (an empty optional and `error`).
std::optional<tagArmCommand> parseArmCommand(const std::string& text, const std::string& defaultProgram,
                                             std::string& error);

} // namespace velkor
