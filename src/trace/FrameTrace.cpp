#include "trace/FrameTrace.h"

#include "console/FrameLines.h"
#include "format/FailureLines.h"
#include "format/TimingLine.h"
#include "clock/TickCount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

namespace velkor
{

namespace
{
// How many frames a GPU time may lag behind before its row goes out without it.
const size_t kGpuLatencyFrames = 64;
// How long a row waits for its presentation report: a compositor shows a
// frame at its next refresh, or says it discarded it when the next frame
// replaced it. One that does neither (a hidden window) leaves the column
// empty. The report is read between frames, so at a few frames a second it
// comes with the frame after next.
const U64 kPresentationWaitUs = 250000;
const U64 kPresentationWaitFrames = 2;
// The GPU is asked about its times at most this often, in frames and in
// microseconds: an answer makes the driver catch up with the frames queued
// so far, which at thousands of frames a second would cost more than the
// frame itself.
const size_t kGpuAskFrames = 32;
const U64 kGpuAskIntervalUs = 100000;
const size_t kBufferBytes = 1 << 16;
// How long rows may wait in the buffer: what a killed run can lose.
const U64 kFlushIntervalUs = 1000000;

// After the frames' lines held so far, which came first.
void report(const std::string& line)
{
    releaseFrameLines();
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
    // A link is never followed: whoever can make one beside the trace's path
    // would have velkor (often root in a lab) empty the file it points to.
    struct stat existing;
    const bool existed = lstat(echoedValue(m_strPath).c_str(), &existing) == 0;
    if (existed && (S_ISLNK(existing.st_mode) || !S_ISREG(existing.st_mode)))
    {
        report(failureLine(kFailTraceRefused, echoedValue(m_strPath).c_str(),
                           S_ISLNK(existing.st_mode) ? "a symbolic link" : "not a regular file"));
        return;
    }
    const int descriptor =
        ::open(echoedValue(m_strPath).c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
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
    m_bCreated = !existed;
    // stdio takes a size only together with a buffer.
    m_pBuffer.reset(new char[kBufferBytes]);
    setvbuf(m_pFile, m_pBuffer.get(), _IOFBF, kBufferBytes);
}

CFrameTrace::~CFrameTrace()
{
    finishWithoutContext();
}

// Without a context the outstanding GPU times are gone; the rows still count.
void CFrameTrace::finishWithoutContext()
{
    if (!m_pFile)
        return;
    // A run that never started leaves no trace where there was none, and
    // an earlier run's as it was: only the header empties the file.
    if (!m_bWindowSet)
    {
        close();
        if (m_bCreated)
            unlink(echoedValue(m_strPath).c_str());
        return;
    }
    if (!m_bHeaderWritten)
        writeHeader();
    while (!m_dqPending.empty() && m_pFile)
    {
        writeRow(m_dqPending.front(), std::nullopt);
        m_dqPending.pop_front();
    }
    writeEnd();
    close();
}

void CFrameTrace::setWindow(const std::vector<tagSystemValue>& block, CPresentationSource* presentation)
{
    m_vSystemBlock = block;
    m_pPresentation = presentation;
    m_bWindowSet = true;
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
    // The report is asked for before the frame's first reading, outside its phases.
    m_bPresentationAsked = m_pPresentation && m_pPresentation->requestPresentation(m_nFrames + 1);
    m_nQuery = m_stGpu.begin();
}

void CFrameTrace::endFrame(const tagFrameReadings& readings)
{
    if (!enabled())
        return;
    m_stGpu.end();
    if (++m_nFrames == 1)
        setStage(kStageFirstFrame, readings.nTimestamps[5] - readings.nTimestamps[0]);
    m_dqPending.push_back(
        {m_nFrames, readings, m_nQuery, m_bPresentationAsked ? EShown::Awaited : EShown::NotAsked, {}});
    m_nQuery = 0;
    takePresentations();
    if (m_dqPending.size() >= kGpuAskFrames ||
        readings.nTimestamps[5] - m_dqPending.front().stReadings.nTimestamps[5] >= kGpuAskIntervalUs)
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
    if (m_pPresentation && m_pFile)
    {
        m_pPresentation->awaitPresentations(int(kPresentationWaitUs / 1000));
        takePresentations();
    }
    if (m_pFile)
        writeRows(true);
    m_stGpu.destroy();
    if (m_pFile && !m_bHeaderWritten)
        writeHeader();
    writeEnd();
    close();
}

void CFrameTrace::writeEnd()
{
    const std::string end = g_strTraceHeaderPrefix + systemLine({g_strTraceEndName, std::to_string(m_nRows)}) + "\n";
    write(end.data(), end.size());
}

void CFrameTrace::takePresentations()
{
    if (!m_pPresentation)
        return;
    m_pPresentation->takePresentations(m_vPresentations);
    for (const tagPresentation& report : m_vPresentations)
    {
        // A report on a row already written, after its wait, is dropped.
        if (m_dqPending.empty() || report.nFrame < m_dqPending.front().nFrame ||
            report.nFrame - m_dqPending.front().nFrame >= m_dqPending.size())
            continue;
        tagPendingRow& row = m_dqPending[report.nFrame - m_dqPending.front().nFrame];
        row.eShown = report.bPresented ? EShown::Presented : EShown::Discarded;
        row.stShown = report;
    }
}

// How many of the first `rows` rows may go: those whose presentation is
// known or was waited for long enough.
size_t CFrameTrace::presentationsSettled(size_t rows) const
{
    const U64 now = m_dqPending.back().stReadings.nTimestamps[5];
    auto settled = [&](const tagPendingRow& row) {
        return row.eShown != EShown::Awaited || (m_nFrames - row.nFrame >= kPresentationWaitFrames &&
                                                 now - row.stReadings.nTimestamps[5] >= kPresentationWaitUs);
    };
    size_t count = 0;
    while (count < rows && settled(m_dqPending[count]))
        ++count;
    return count;
}

// Rows leave in frame order, in batches: the GPU is asked once whether the
// newest row of a batch is finished (the frame just ended is not asked
// about), and if it is, every row of the batch takes its GPU time. Rows
// whose GPU times lag too far behind go out without them.
void CFrameTrace::writeRows(bool waitForGpu)
{
    while (m_pFile)
    {
        size_t batch =
            std::min(waitForGpu ? m_dqPending.size() : m_dqPending.size() - std::min<size_t>(m_dqPending.size(), 1),
                     kGpuAskFrames);
        if (!waitForGpu && batch)
            batch = presentationsSettled(batch);
        if (!batch)
            break;
        const tagPendingRow& last = m_dqPending[batch - 1];
        const bool ready = !last.nQuery || waitForGpu || m_stGpu.ready(last.nQuery);
        // How far the batch's GPU times lag behind the frames: rows held for
        // their presentation do not make them too late.
        if (!ready && m_nFrames - last.nFrame <= kGpuLatencyFrames - kGpuAskFrames)
            break;
        std::optional<U64> gpu[kGpuAskFrames];
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        for (size_t i = 0; i < batch; ++i)
        {
            const tagPendingRow& row = m_dqPending[i];
            if (!row.nQuery)
                continue;
            // No GPU time is longer than the time since the frame began.
            const U64 wallNs = (microsecondsFromTimespec(now) - row.stReadings.nTimestamps[0] + 1) * 1000;
            if (ready)
                gpu[i] = m_stGpu.take(row.nQuery, wallNs);
            else
                m_stGpu.discard(row.nQuery);
        }
        // A disjoint event voids every span begun before it was seen.
        if (ready && m_stGpu.disjointSinceLastAsked())
            m_nFirstValidFrame = m_nFrames + 1;
        for (size_t i = 0; i < batch; ++i)
        {
            const tagPendingRow& row = m_dqPending.front();
            writeRow(row, row.nFrame >= m_nFirstValidFrame ? gpu[i] : std::nullopt);
            m_dqPending.pop_front();
        }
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
    for (const tagSystemValue& value : m_vSystemBlock)
        header += line(value.strName, value.strValue);
    for (int stage = 0; stage < kStageCount; ++stage)
        header += line(g_strStagePrefix + std::string(g_strStageNames[stage]) + g_strStageSuffix,
                       m_nStages[stage] ? std::to_string(*m_nStages[stage]) : "");
    header += line(g_strGpuTimerName, m_stGpu.available() ? g_strGpuTimerAvailable : g_strGpuTimerUnavailable);
    header += line(g_strPresentationClockName,
                   m_pPresentation ? m_pPresentation->presentationClock() : g_strPresentationUnavailable);
    header += std::string(g_strTraceNote) + "\n" + g_strTraceColumns + "\n";
    write(header.data(), header.size());
}

void CFrameTrace::writeRow(const tagPendingRow& row, const std::optional<U64>& gpuNanoseconds)
{
    if (!m_bHeaderWritten)
        writeHeader();
    const U64* t = row.stReadings.nTimestamps;
    const U64 columns[] = {row.nFrame, t[0] - m_nOrigin, t[1] - t[0], t[2] - t[1], t[3] - t[2],
                           t[4] - t[3],  t[5] - t[4],      t[5] - t[0]};
    // Every column at its longest: 13 numbers of up to 20 digits, every flag.
    char line[384];
    char* p = line;
    for (const U64 column : columns)
    {
        p = writeDecimal(p, column);
        *p++ = ',';
    }
    if (gpuNanoseconds)
        p = writeDecimal(p, *gpuNanoseconds / 1000);
    *p++ = g_cTraceSeparator;
    p = writePresentation(p, row);
    *p++ = '\n';
    write(line, size_t(p - line));
    ++m_nRows;
}

// present_us, refresh_ns, sequence and present_flags.
char* CFrameTrace::writePresentation(char* p, const tagPendingRow& row) const
{
    const tagPresentation& shown = row.stShown;
    if (row.eShown != EShown::Presented)
    {
        if (row.eShown == EShown::Discarded)
            p = std::copy_n(g_strPresentationDiscarded, sizeof g_strPresentationDiscarded - 1, p);
        return std::fill_n(p, 3, g_cTraceSeparator);
    }
    p = writeDecimal(p, shown.nMicroseconds > m_nOrigin ? shown.nMicroseconds - m_nOrigin : 0);
    *p++ = g_cTraceSeparator;
    p = writeDecimal(p, shown.nRefreshNs);
    *p++ = g_cTraceSeparator;
    p = writeDecimal(p, shown.nSequence);
    *p++ = g_cTraceSeparator;
    bool first = true;
    for (int flag = 0; flag < kPresentFlagCount; ++flag)
    {
        if (!(shown.nFlags & (1u << flag)))
            continue;
        if (!first)
            *p++ = g_cPresentFlagSeparator;
        p = std::copy_n(g_strPresentFlags[flag], strlen(g_strPresentFlags[flag]), p);
        first = false;
    }
    return p;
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

} // namespace velkor
