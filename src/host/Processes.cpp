/*
 * Lists processes and reads their figures from /proc, with two small text helpers that turn lines
 * into values. Nothing is kept between calls, so a pid from the list may be gone when its figures
 * are asked for. The caller then gets an empty optional and can pass over it.
 */
#include "host/Processes.h"

#include <dirent.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace velkor
{

std::vector<pid_t> processIds()
{
    std::vector<pid_t> ids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return ids;
    while (const dirent* entry = readdir(proc))
    {
        pid_t pid = 0;
        const char* name = entry->d_name;
        const char* end = name + std::char_traits<char>::length(name);
        const auto [stop, error] = std::from_chars(name, end, pid);
        // The whole name must be a number that fits pid_t: "self" fails at once, and "12ab" stops
        // before its end.
        if (error == std::errc() && stop == end && pid > 0)
            ids.push_back(pid);
    }
    closedir(proc);
    return ids;
}

std::string firstLineOf(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::optional<unsigned long long> leadingNumber(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::nullopt;
    unsigned long long value = 0;
    const auto [stop, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so "42 kB" gives 42; a minus sign or
    // a value too large gives nothing.
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// "PID (NAME) STATE PPID PGRP ... UTIME STIME CUTIME CSTIME ...": the name
// may hold spaces and parentheses, so the fields are counted from its last
// closing parenthesis.
std::optional<tagProcessStat> processStat(pid_t pid)
{
    const std::string text = firstLineOf("/proc/" + std::to_string(pid) + "/stat");
    const size_t open = text.find('('), close = text.rfind(')');
    // Besides both parentheses, a space and at least one character must follow the name, which
    // also keeps the substr below in range.
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= text.size())
        return std::nullopt;
    tagProcessStat stat;
    stat.strName = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string skip;
    long long group = 0;
    unsigned long long user = 0, system = 0, childrenUser = 0, childrenSystem = 0;
    rest >> stat.cState >> skip >> group;
    // Counting from 1, the state is field 3 and the group field 5; eight skips pass fields 6 to
    // 13, so the next read starts at field 14, the user ticks.
    for (int field = 6; field < 14; ++field)
        rest >> skip; // session to cmajflt
    rest >> user >> system >> childrenUser >> childrenSystem;
    // A failed extraction makes all later ones fail too, so this one test covers every field of a
    // line cut short.
    if (!rest)
        return std::nullopt;
    stat.nGroup = pid_t(group);
    stat.nOwnTicks = user + system;
    stat.nChildrenTicks = childrenUser + childrenSystem;
    return stat;
}

std::optional<std::pair<unsigned long long, unsigned long long>> contextSwitches(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return std::nullopt;
    std::pair<unsigned long long, unsigned long long> sum = {0, 0};
    while (const dirent* entry = readdir(folder))
    {
        if (entry->d_name[0] == '.')
            continue;
        // A thread that ended since the folder was listed has no status to open: the loop reads no
        // line and the thread adds nothing to the sum.
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);)
        {
            const size_t colon = line.find(':');
            const std::string name = line.substr(0, colon == std::string::npos ? 0 : colon);
            const std::optional<unsigned long long> count =
                colon == std::string::npos ? std::nullopt : leadingNumber(line.substr(colon + 1));
            // Names are compared whole, because "nonvoluntary_ctxt_switches" contains the other
            // name.
            if (count && name == "voluntary_ctxt_switches")
                sum.first += *count;
            else if (count && name == "nonvoluntary_ctxt_switches")
                sum.second += *count;
        }
    }
    closedir(folder);
    return sum;
}

} // namespace velkor
