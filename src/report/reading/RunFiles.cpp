/*
 * Turns named paths into runs, each a display name with a log path, a trace path or both. runsOf
 * expands every folder through folderRuns, which files names by suffix into a map so that a log
 * and a trace of one stem meet in one entry; any other input passes on as a log. runOfFile makes
 * the same pairing from one path by looking for its partner on disk. No state is kept between
 * calls, so each answer reflects the disk at that moment.
 */
#include "report/reading/RunFiles.h"

#include "report/reading/DisplayText.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace velkor
{

namespace
{
const char* const kLogSuffix = ".log";
const char* const kTraceSuffix = ".trace.csv";
// The mark of a run cut short, after its files' names.
const char* const kInterruptedMark = ".interrupted";

// The size test comes first so that the subtraction cannot wrap for a text shorter than the
// ending.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file that starts as JSON or markup: a tool's output (velkor-report's
// --json, --svg) that someone named *.log, never a run's console.
bool isToolOutput(const std::string& path)
{
    // A file that cannot be opened leaves c at EOF and so does not count as tool output: it stays
    // in the list as a log.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    int c = EOF;
    if (file)
        while ((c = fgetc(file.get())) != EOF && isspace(c))
        {
        }
    return c == '{' || c == '<';
}

// Entries come from readdir in no set order, so whichever of a pair is met first creates the map
// entry and the other fills its second path.
std::vector<tagRunFiles> folderRuns(const std::string& given, bool interrupted)
{
    // "runs/" names the same folder as "runs": its files are "runs/x.log".
    std::string folder = given;
    // The size test keeps "/" itself from becoming an empty path.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::vector<std::string> marks = {""};
    if (interrupted)
        marks.push_back(kInterruptedMark);
    std::map<std::string, tagRunFiles> runs;
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        throw std::runtime_error("cannot open " + displayText(folder) + ": " + strerror(errno));
    while (const dirent* entry = readdir(directory))
    {
        const std::string name = entry->d_name;
        const std::string path = (folder == "/" ? "" : folder) + "/" + name;
        struct stat status;
        // stat follows symbolic links, so a link to a regular file counts as a run's file.
        if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // At most one mark fits a name, as "a.log.interrupted" does not end in ".log". It and
        // "a.trace.csv.interrupted" both give the key "a.interrupted", apart from the key "a" of
        // "a.log".
        for (const std::string& mark : marks)
        {
            // A cut run's stem keeps its mark: it is another run than one of the same name that finished.
            if (endsWith(name, kTraceSuffix + mark))
                runs[name.substr(0, name.size() - strlen(kTraceSuffix) - mark.size()) + mark].strTrace = path;
            else if (endsWith(name, kLogSuffix + mark) && !isToolOutput(path))
                runs[name.substr(0, name.size() - strlen(kLogSuffix) - mark.size()) + mark].strLog = path;
        }
    }
    closedir(directory);
    if (runs.empty())
        throw std::runtime_error("no runs in " + displayText(folder) + ": it holds no *" + kLogSuffix + " and no *" +
                                 kTraceSuffix + " file");
    std::vector<tagRunFiles> list;
    // The map yields stems in byte order, so "run-10" comes before "run-2".
    for (auto& [stem, run] : runs)
    {
        run.strName = stem;
        list.push_back(run);
    }
    return list;
}
}

bool isDirectory(const std::string& path)
{
    struct stat status;
    return path != "-" && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<tagRunFiles> runsOf(const std::vector<std::string>& inputs, bool interrupted)
{
    // Runs of several folders are named with their folder: each folder of
    // scripts/run --repeat has its run-01.
    const bool severalFolders = std::count_if(inputs.begin(), inputs.end(), isDirectory) > 1;
    std::vector<tagRunFiles> runs;
    for (const std::string& input : inputs)
    {
        if (isDirectory(input))
        {
            std::vector<tagRunFiles> folder = folderRuns(input, interrupted);
            // Appending an empty part gives "runs/a" and "runs/a/" the same form, "runs/a/", whose
            // parent's last part is "a"; the run "run-01" becomes "a/run-01".
            if (severalFolders)
                for (tagRunFiles& run : folder)
                    run.strName = (std::filesystem::path(input) / "").parent_path().filename().string() + "/" +
                                  run.strName;
            runs.insert(runs.end(), folder.begin(), folder.end());
        }
        else
            runs.push_back({input == "-" ? "standard input" : input, input, ""});
    }
    return runs;
}

tagRunFiles runOfFile(const std::string& path)
{
    for (const char* mark : {"", kInterruptedMark})
    {
        const std::string log = std::string(kLogSuffix) + mark;
        if (!endsWith(path, log))
            continue;
        // For "runs/a.log.interrupted" the stem is "runs/a" and the trace looked for is
        // "runs/a.trace.csv.interrupted"; a missing trace just leaves the log alone.
        const std::string stem = path.substr(0, path.size() - log.size());
        const std::string trace = stem + kTraceSuffix + mark;
        struct stat status;
        const bool paired = stat(trace.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        return {path, path, paired ? trace : ""};
    }
    // A trace named alone is its run with the log beside it, when there is one.
    for (const char* mark : {"", kInterruptedMark})
    {
        const std::string traceEnd = std::string(kTraceSuffix) + mark;
        if (!endsWith(path, traceEnd))
            continue;
        const std::string log = path.substr(0, path.size() - traceEnd.size()) + kLogSuffix + mark;
        struct stat status;
        // The run takes the log's path as its name, so naming either file of a pair gives the same
        // run.
        if (stat(log.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            return {log, log, path};
        return {path, "", path};
    }
    // "-" ends here too, and goes on as a log.
    return {path, path, ""};
}

bool markedInterrupted(const std::string& path)
{
    // The mark may stand anywhere in the file's own name, but one in a folder's name does not
    // count.
    return std::filesystem::path(path).filename().string().find(kInterruptedMark) != std::string::npos;
}

std::string sourceName(const tagRunFiles& run)
{
    const std::string log = run.strLog.empty() ? "" : (run.strLog == "-" ? "standard input" : run.strLog);
    if (run.strTrace.empty())
        return log;
    return log.empty() ? run.strTrace : log + " with trace " + run.strTrace;
}

} // namespace velkor
