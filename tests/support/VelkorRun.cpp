/*
 * Drives a velkor process through its printed lines and judges how it ends. Lines that are read
 * are kept in the process object's `lines`, and the shared parser decides which of them are timing
 * lines, so that waiting for frames and comparing a log with its trace agree on what counts as a
 * frame.
 */
#include "VelkorRun.h"

#include "format/TimingLine.h"
#include "format/SystemBlock.h"
#include "format/TraceFormat.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

using namespace velkor;

namespace
{
// Whether the line is velkor's timing line, its phases read or not.
bool readTimingLine(const std::string& line, tagFrameTimes& times)
{
    // A line whose phases do not add up to tot still stands for a printed frame, so NotAdding
    // counts as well.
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
    // Stays all zero when the line is no timing line.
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
        // The time-out holds for one line, not for the whole wait.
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

void expectEndsWithoutAnswer(ChildProcess& velkor, const std::string& server, const std::string& trace, bool midRun)
{
    const std::string when = midRun ? "mid-run" : "at set-up";
    // SIGINT would simply kill a velkor that has no handler yet, so at set-up the signal waits
    // until velkor catches it, asked about every 10 ms.
    if (midRun)
        ASSERT_TRUE(velkor.waitUntilWaiting(kVelkorLineTimeoutMs)) << when << ": velkor never waited on the " << server;
    else
        for (int waited = 0; !velkor.catches(SIGINT); waited += 10)
        {
            ASSERT_LT(waited, kVelkorLineTimeoutMs) << "velkor never caught SIGINT";
            usleep(10 * 1000);
        }
    velkor.signal(SIGINT);
    velkor.readToEnd(kVelkorLineTimeoutMs);
    const std::vector<std::string>& lines = velkor.lines;
    const std::vector<std::string> end = {"Caught signal 2",
                                          "No answer from the " + server +
                                              " for 3 s after the stop signal: the run ends without closing its window",
                                          "cleaning...", "done..."};
    ASSERT_GE(lines.size(), end.size()) << when << velkor.standardError();
    // A velkor still held is killed with the object, not waited for.
    ASSERT_EQ(std::vector<std::string>(lines.end() - long(end.size()), lines.end()), end) << when;
    const int status = velkor.wait();
    // 130 is 128 plus SIGINT's number, 2.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << when << ": status " << status;
    if (!midRun)
    {
        EXPECT_FALSE(std::filesystem::exists(trace)) << when;
        return;
    }
    std::ifstream file(trace);
    std::string line, last;
    size_t rows = 0;
    // `last = line` runs after the body, so `last` ends as the file's final line.
    for (bool columns = false; std::getline(file, line); last = line)
    {
        // Counted before `columns` is updated, so that the column line itself is not taken for a
        // row; comment lines after it, such as the end line, are left out too.
        rows += columns && line.rfind(g_strTraceHeaderPrefix, 0) != 0;
        columns = columns || line == g_strTraceColumns;
    }
    const size_t frames = countTimingLines(lines);
    EXPECT_GE(frames, 1u) << when;
    EXPECT_EQ(rows, frames) << when;
    EXPECT_EQ(last, g_strTraceHeaderPrefix + systemLine({g_strTraceEndName, std::to_string(frames)})) << when;
}
