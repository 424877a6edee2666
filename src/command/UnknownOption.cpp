/*
 * Words a failed parse for the user. When CLI11 reports leftover arguments, the command line is
 * searched again for the first unknown long option, which is named along with a near match if
 * there is one.
 */
#include "command/UnknownOption.h"

#include "command/NearestWord.h"
#include "report/reading/DisplayText.h"

#include <algorithm>
#include <vector>

namespace velkor
{

namespace
{
// The long options of the command that was parsing: a subcommand's where
// one was named.
std::vector<std::string> longOptions(const CLI::App& app)
{
    const std::vector<CLI::App*> named = app.get_subcommands();
    const CLI::App& command = named.empty() ? app : *named.front();
    std::vector<std::string> names;
    // CLI11 keeps long names without their dashes; they are added to compare with the arguments as
    // typed.
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
    return names;
}
}

std::string parseErrorText(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv)
{
    if (!dynamic_cast<const CLI::ExtrasError*>(&error))
        return error.what();
    const std::vector<std::string> names = longOptions(app);
    for (int i = 1; i < argc; ++i)
    {
        // "--blok=4" is looked up as "--blok"; without a '=' the whole argument stays.
        const std::string argument = std::string(argv[i]).substr(0, std::string(argv[i]).find('='));
        // What follows a bare "--" is positional, even where it begins with dashes.
        if (argument == "--")
            break;
        if (argument.rfind("--", 0) != 0 || std::find(names.begin(), names.end(), argument) != names.end())
            continue;
        const std::optional<std::string> nearest = nearestWord(argument, names);
        return "unknown option " + displayText(argument) + (nearest ? ": did you mean " + *nearest + "?" : "");
    }
    // Reached when the leftover was, for instance, a stray plain word.
    return error.what();
}

} // namespace velkor
