#include "VelkorRun.h"

#include <algorithm>
#include <filesystem>
#include <regex>

namespace
{
const std::regex kTimingLine(R"(Times : clr:(\d+), bind:(\d+), cpu:(\d+), render:(\d+), swap:(\d+), tot:(\d+))");
}

bool isTimingLine(const std::string& line)
{
    return std::regex_match(line, kTimingLine);
}

std::array<unsigned long long, 6> timingValues(const std::string& line)
{
    std::smatch m;
    std::array<unsigned long long, 6> values = {};
    if (std::regex_match(line, m, kTimingLine))
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = std::stoull(m[i + 1]);
    return values;
}

std::string withTexture(const TempDir& dir)
{
    std::filesystem::copy_file(VELKOR_ASSETS_DIR "/texture.jpg", dir.file("texture.jpg"));
    return dir.path();
}

bool readFrames(ChildProcess& velkor, int frames)
{
    std::string line;
    for (int seen = 0; seen < frames;)
    {
        if (!velkor.readLine(line, kVelkorLineTimeoutMs))
            return false;
        velkor.lines.push_back(line);
        seen += isTimingLine(line);
    }
    return true;
}

size_t countTimingLines(const std::vector<std::string>& lines)
{
    return size_t(std::count_if(lines.begin(), lines.end(), isTimingLine));
}
