#include "VelkorRun.h"

#include "format/TimingLine.h"

#include <algorithm>
#include <filesystem>

using namespace velkor;

namespace
{
// Whether the line is velkor's timing line, its phases read or not.
bool readTimingLine(const std::string& line, tagFrameTimes& times)
{
    const ELineKind kind = parseTimingLine(line.data(), line.data() + line.size(), times);
    return kind == ELineKind::Timing || kind == ELineKind::NotAdding;
}
}

bool isTimingLine(const std::string& line)
{
    tagFrameTimes times;
    return readTimingLine(line, times);
}

std::array<unsigned long long, 6> timingValues(const std::string& line)
{
    tagFrameTimes times;
    std::array<unsigned long long, 6> values = {};
    if (readTimingLine(line, times))
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = times.nValues[i];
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
