/*
 * Turns the text of an arm's command into a tagArmCommand: leading assignments, a program, its
 * arguments and the folder its runs start in. parseArmCommand first has expansionIn refuse what a
 * shell would expand, so that wordexp is left to split words and strip quotes. The words are then
 * taken in order, and the program is located and checked against the current folder and PATH of
 * this process. Each refusal leaves its reason in `error` and returns an empty optional.
 */
#include "experiment/ArmCommand.h"

#include <unistd.h>
#include <wordexp.h>

#include <filesystem>
#include <cctype>

namespace velkor
{

namespace
{
// NAME=VALUE, NAME as the shell takes it: a letter or _, then letters, digits or _.
bool isAssignment(const std::string& word, std::pair<std::string, std::string>& assignment)
{
    const size_t equals = word.find('=');
    // A word that fails here is not an error: parseArmCommand takes it as the program, and what
    // follows as arguments.
    if (equals == 0 || equals == std::string::npos || std::isdigit(static_cast<unsigned char>(word[0])))
        return false;
    for (size_t i = 0; i < equals; ++i)
        if (!std::isalnum(static_cast<unsigned char>(word[i])) && word[i] != '_')
            return false;
    // Split at the first =, so A=b=c gives A the value b=c, and A= gives it an empty one.
    assignment = {word.substr(0, equals), word.substr(equals + 1)};
    return true;
}

// A program named without a slash is looked up in PATH, as a shell would.
std::string locate(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return std::filesystem::absolute(program).lexically_normal().string();
    const char* path = getenv("PATH");
    std::string folders = path ? path : "";
    // <= lets an empty last entry, or an empty PATH, have its turn: it stands for the current
    // folder. With /a:/b (5 characters) start is 0, then 3, then 6, which ends the loop.
    for (size_t start = 0; start <= folders.size();)
    {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return std::filesystem::absolute(candidate).string();
        start = end + 1;
    }
    return program;
}

// What a shell would expand in the command, which would happen in the arm's
// folder and so mean something else there: a variable, a home folder, a
// pattern of file names. Outside single quotes; a backslash keeps the next
// character as it is.
const char* expansionIn(const std::string& text)
{
    bool single = false, dual = false, wordStart = true;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // A ~ counts only as the first character of a word: ~/x is refused, a~b passes.
        const bool start = wordStart;
        wordStart = !single && !dual && (c == ' ' || c == '\t');
        if (single)
            single = c != '\'';
        else if (c == '\\')
            ++i;
        else if (dual && c == '"')
            dual = false;
        else if (c == '`' || (c == '$' && i + 1 < text.size() && text[i + 1] == '('))
            return "command substitution is not allowed";
        else if (c == '$')
            return "$ would expand a variable; quote it ('...') or write it out";
        else if (dual)
            continue;
        else if (c == '\'' || c == '"')
            (c == '\'' ? single : dual) = true;
        else if (c == '~' && start)
            return "~ would expand to a home folder; quote it ('...') or write it out";
        else if (c == '*' || c == '?' || c == '[')
            return "* ? or [ would expand to the names of files in the arm's folder; quote it ('...') or write it out";
    }
    return nullptr;
}
}

std::optional<tagArmCommand> parseArmCommand(const std::string& text, const std::string& defaultProgram,
                                             std::string& error)
{
    if (const char* expansion = expansionIn(text))
    {
        error = expansion;
        return std::nullopt;
    }
    wordexp_t words = {};
    const int result = wordexp(text.c_str(), &words, WRDE_NOCMD);
    if (result != 0)
    {
        // Of wordexp's failures, only this one can leave words allocated.
        if (result == WRDE_NOSPACE)
            wordfree(&words);
        error = result == WRDE_CMDSUB    ? "command substitution is not allowed"
                : result == WRDE_BADCHAR ? "an unquoted | & ; < > ( ) { } or newline"
                                         : "unbalanced quotes";
        return std::nullopt;
    }
    tagArmCommand command;
    command.strText = text;
    size_t i = 0;
    std::pair<std::string, std::string> assignment;
    // Stops at the first word of another form: in A=1 prog B=2, B=2 is an argument of prog.
    for (; i < words.we_wordc && isAssignment(words.we_wordv[i], assignment); ++i)
        command.vEnvironment.push_back(assignment);
    command.strProgram = i < words.we_wordc ? locate(words.we_wordv[i++]) : defaultProgram;
    for (; i < words.we_wordc; ++i)
        command.vArguments.push_back(words.we_wordv[i]);
    // The words were copied into strings above, so nothing points into them any more.
    wordfree(&words);
    if (access(command.strProgram.c_str(), X_OK) != 0)
    {
        error = "no program " + command.strProgram + " to run";
        return std::nullopt;
    }
    const std::filesystem::path folder = std::filesystem::path(command.strProgram).parent_path();
    command.strAssets = std::filesystem::is_directory(folder / "assets") ? (folder / "assets").string() : folder.string();
    return command;
}

} // namespace velkor
