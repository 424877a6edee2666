#include "trace/FrameTrace.h"

#include "format/FailureLines.h"
#include "window/nvgldemo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>


namespace
{
// How many frames a GPU time may lag behind before its row goes out without it.
const size_t kGpuLatencyFrames = 8;
const size_t kBufferBytes = 1 << 16;
// How long rows may wait in the buffer: what a killed run can lose.
const U64 kFlushIntervalUs = 1000000;

void report(const std::string& line)
{
    std::cout << line << std::endl;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What the opened file must not be, in the words of the line that refuses it.
const char* refusal(int descriptor, const std::string& texturePath)
{
    struct stat trace, other;
    if (fstat(descriptor, &trace) != 0 || !S_ISREG(trace.st_mode))
        return "not a regular file";
    if (stat(texturePath.c_str(), &other) == 0 && sameFile(trace, other))
        return "the texture";
    if (fstat(STDOUT_FILENO, &other) == 0 && sameFile(trace, other))
        return "standard output's file";
    return nullptr;
}
}

CFrameTrace::CFrameTrace(const char* path, const std::string& texturePath) : m_strPath(path ? path : "")
{
    if (!m_strPath.empty())
        open(texturePath);
}

// Opens without blocking, so that a FIFO with no reader cannot hold start-up.
// Nothing of an existing file is lost yet: it is emptied with the header's
// first write, once the run has started, so that a run that cannot start
// leaves the trace of the last one that did.
void CFrameTrace::open(const std::string& texturePath)
{
    // A FIFO without a reader cannot even be opened: it is named for what it is.
    struct stat existing;
    if (stat(echoedValue(m_strPath).c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    {
        report(failureLine(kFailTraceRefused, echoedValue(m_strPath).c_str(), "not a regular file"));
        return;
    }
    const int descriptor = ::open(echoedValue(m_strPath).c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0)
    {
        report(failureLine(kFailTraceNotWritten, echoedValue(m_strPath).c_str(), strerror(errno)));
        return;
    }
    if (const char* why = refusal(descriptor, texturePath))
    {
        ::close(descriptor);
        report(failureLine(kFailTraceRefused, echoedValue(m_strPath).c_str(), why));
        return;
    }
    if (!(m_pFile = fdopen(descriptor, "w")))
    {
        report(failureLine(kFailTraceNotWritten, echoedValue(m_strPath).c_str(), strerror(errno)));
        ::close(descriptor);
        return;
    }
    // stdio takes a size only together with a buffer.
    m_pBuffer.reset(new char[kBufferBytes]);
    setvbuf(m_pFile, m_pBuffer.get(), _IOFBF, kBufferBytes);
}

// Without a context the outstanding GPU times are gone; the rows still count.
CFrameTrace::~CFrameTrace()
{
    if (!m_pFile)
        return;
    while (!m_dqPending.empty() && m_pFile)
    {
        writeRow(m_dqPending.front(), std::nullopt);
        m_dqPending.pop_front();
    }
    close();
}

void CFrameTrace::setOrigin(U64 microseconds)
{
    m_nOrigin = microseconds;
}

void CFrameTrace::setStage(EStartupStage stage, U64 microseconds)
{
    m_nStages[stage] = microseconds;
}

void CFrameTrace::beginFrame()
{
    if (!enabled())
        return;
    if (!m_bGpuLookedUp)
    {
        m_stGpu.create();
        m_bGpuLookedUp = true;
    }
    m_nQuery = m_stGpu.begin();
}

void CFrameTrace::endFrame(const tagFrameReadings& readings)
{
    if (!enabled())
        return;
    m_stGpu.end();
    if (++m_nFrames == 1)
        setStage(kStageFirstFrame, readings.nTimestamps[5] - readings.nTimestamps[0]);
    m_dqPending.push_back({m_nFrames, readings, m_nQuery});
    m_nQuery = 0;
    writeRows(false);
    const U64 now = readings.nTimestamps[5];
    if (now - m_nLastFlush >= kFlushIntervalUs)
    {
        m_nLastFlush = now;
        flush();
    }
}

void CFrameTrace::abandonFrame()
{
    if (!enabled())
        return;
    m_stGpu.end();
    if (m_nQuery)
        m_stGpu.discard(m_nQuery);
    m_nQuery = 0;
}

void CFrameTrace::finish()
{
    if (m_pFile)
        writeRows(true);
    m_stGpu.destroy();
    if (m_pFile && !m_bHeaderWritten)
        writeHeader();
    if (m_pFile)
    {
        const std::string end = g_strTraceHeaderPrefix + systemLine({g_strTraceEndName, std::to_string(m_nRows)}) + "\n";
        write(end.data(), end.size());
    }
    close();
}

// Rows leave in frame order, each once its GPU time is in, or without it
// once it lags too far behind.
void CFrameTrace::writeRows(bool waitForGpu)
{
    while (!m_dqPending.empty() && m_pFile)
    {
        const tagPendingRow& row = m_dqPending.front();
        std::optional<U64> gpu;
        if (row.nQuery)
        {
            const bool ready = waitForGpu || m_stGpu.ready(row.nQuery);
            if (!ready && m_dqPending.size() <= kGpuLatencyFrames)
                break;
            if (ready)
                gpu = m_stGpu.take(row.nQuery);
            else
                m_stGpu.discard(row.nQuery);
        }
        writeRow(row, gpu);
        m_dqPending.pop_front();
    }
}

void CFrameTrace::writeHeader()
{
    m_bHeaderWritten = true;
    if (ftruncate(fileno(m_pFile), 0) != 0)
    {
        stop(errno);
        return;
    }
    auto line = [](const std::string& name, const std::string& value) {
        return g_strTraceHeaderPrefix + systemLine({name, value}) + "\n";
    };
    std::string header = std::string(g_strTraceMarker) + "\n";
    header += line(g_strTraceVersionName, std::to_string(g_nTraceVersion));
    for (const tagSystemValue& value : NvGlDemoSystemBlock())
        header += line(value.strName, value.strValue);
    for (int stage = 0; stage < kStageCount; ++stage)
        header += line(g_strStagePrefix + std::string(g_strStageNames[stage]) + g_strStageSuffix,
                       m_nStages[stage] ? std::to_string(*m_nStages[stage]) : "");
    header += line(g_strGpuTimerName, m_stGpu.available() ? g_strGpuTimerAvailable : g_strGpuTimerUnavailable);
    header += std::string(g_strTraceNote) + "\n" + g_strTraceColumns + "\n";
    write(header.data(), header.size());
}

void CFrameTrace::writeRow(const tagPendingRow& row, const std::optional<U64>& gpuNanoseconds)
{
    if (!m_bHeaderWritten)
        writeHeader();
    const U64* t = row.stReadings.nTimestamps;
    char line[256];
    int length = snprintf(line, sizeof line, "%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,",
                          (unsigned long long)row.nFrame, (unsigned long long)(t[0] - m_nOrigin),
                          (unsigned long long)(t[1] - t[0]), (unsigned long long)(t[2] - t[1]),
                          (unsigned long long)(t[3] - t[2]), (unsigned long long)(t[4] - t[3]),
                          (unsigned long long)(t[5] - t[4]), (unsigned long long)(t[5] - t[0]));
    if (gpuNanoseconds)
        length += snprintf(line + length, sizeof line - size_t(length), "%llu",
                           (unsigned long long)(*gpuNanoseconds / 1000));
    line[length++] = '\n';
    write(line, size_t(length));
    ++m_nRows;
}

void CFrameTrace::write(const char* text, size_t length)
{
    if (m_pFile && fwrite(text, 1, length, m_pFile) != length)
        stop(errno);
}

void CFrameTrace::flush()
{
    if (m_pFile && fflush(m_pFile) != 0)
        stop(errno);
}

void CFrameTrace::stop(int error)
{
    report(failureLine(kFailTraceStopped, echoedValue(m_strPath).c_str(), strerror(error)));
    fclose(m_pFile);
    m_pFile = nullptr;
}

void CFrameTrace::close()
{
    if (m_pFile && fclose(m_pFile) != 0)
        report(failureLine(kFailTraceStopped, echoedValue(m_strPath).c_str(), strerror(errno)));
    m_pFile = nullptr;
}
