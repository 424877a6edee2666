#include "report/reading/RunFiles.h"

#include "report/reading/DisplayText.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

namespace
{
const char* const kLogSuffix = ".log";
const char* const kTraceSuffix = ".trace.csv";

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<tagRunFiles> folderRuns(const std::string& folder)
{
    std::map<std::string, tagRunFiles> runs;
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        throw std::runtime_error("cannot open " + displayText(folder) + ": " + strerror(errno));
    while (const dirent* entry = readdir(directory))
    {
        const std::string name = entry->d_name;
        const std::string path = folder + "/" + name;
        struct stat status;
        if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (endsWith(name, kTraceSuffix))
            runs[name.substr(0, name.size() - strlen(kTraceSuffix))].strTrace = path;
        else if (endsWith(name, kLogSuffix))
            runs[name.substr(0, name.size() - strlen(kLogSuffix))].strLog = path;
    }
    closedir(directory);
    if (runs.empty())
        throw std::runtime_error("no runs in " + displayText(folder) + ": it holds no *" + kLogSuffix + " and no *" +
                                 kTraceSuffix + " file");
    std::vector<tagRunFiles> list;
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

std::vector<tagRunFiles> runsOf(const std::vector<std::string>& inputs)
{
    std::vector<tagRunFiles> runs;
    for (const std::string& input : inputs)
    {
        if (isDirectory(input))
        {
            const std::vector<tagRunFiles> folder = folderRuns(input);
            runs.insert(runs.end(), folder.begin(), folder.end());
        }
        else
            runs.push_back({input == "-" ? "standard input" : input, input, ""});
    }
    return runs;
}

tagRunFiles runOfFile(const std::string& path)
{
    for (const char* mark : {"", ".interrupted"})
    {
        const std::string log = std::string(kLogSuffix) + mark;
        if (!endsWith(path, log))
            continue;
        const std::string stem = path.substr(0, path.size() - log.size());
        const std::string trace = stem + kTraceSuffix + mark;
        struct stat status;
        const bool paired = stat(trace.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        return {path, path, paired ? trace : ""};
    }
    return {path, path, ""};
}

std::string sourceName(const tagRunFiles& run)
{
    const std::string log = run.strLog.empty() ? "" : (run.strLog == "-" ? "standard input" : run.strLog);
    if (run.strTrace.empty())
        return log;
    return log.empty() ? run.strTrace : log + " with trace " + run.strTrace;
}
