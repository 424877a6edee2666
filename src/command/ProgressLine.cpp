/*
 * Shows progress on standard error, either as the work calls update itself or through a watcher
 * thread that polls a callback. readProgress sets up the watcher for large files, measuring by the
 * bytes the process has read. Once the watcher runs, it alone touches its line until the
 * destructor has joined it, so CProgressLine needs no lock.
 */
#include "command/ProgressLine.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace velkor
{

namespace
{
// Often enough to look alive, seldom enough to cost nothing.
const long long kShowEveryMs = 250;

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The bytes this process has read so far.
unsigned long long bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    unsigned long long value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}
}

std::string sizeText(double bytes)
{
    char text[32];
    if (bytes >= 1e9)
        snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else
        snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
    return text;
}

std::unique_ptr<CWatchedProgress> readProgress(const std::string& what, const std::vector<std::string>& paths,
                                               unsigned passes)
{
    unsigned long long bytes = 0;
    for (const std::string& path : paths)
    {
        std::error_code error;
        // Missing paths and anything but regular files add nothing. Each pass counts in full: two
        // passes over 40 MiB make 80 MiB, which is over the 64 MiB threshold.
        if (!path.empty() && std::filesystem::is_regular_file(path, error))
            bytes += std::filesystem::file_size(path, error) * passes;
    }
    if (bytes < kLargeInputBytes)
        return nullptr;
    // Bytes read before this point are subtracted, so that the share starts from 0.
    const unsigned long long start = bytesRead();
    return std::make_unique<CWatchedProgress>(what, double(bytes), sizeText,
                                              [start] { return double(bytesRead() - start); });
}

// m_bPlain is computed from m_bTerminal, so the two must stay declared in that order.
CProgressLine::CProgressLine(std::string what, double total, std::function<std::string(double)> amount,
                             bool terminalOnly)
    : m_strWhat(std::move(what)), m_fTotal(total), m_fnAmount(std::move(amount)), m_bTerminal(isatty(STDERR_FILENO)),
      m_bPlain(!m_bTerminal && !terminalOnly && total > 0), m_nShownMs(nowMs())
{
}

CProgressLine::~CProgressLine()
{
    if (m_bTerminal && m_bShown)
    {
        fputs("\r\033[K", stderr);
        fflush(stderr);
    }
}

void CProgressLine::update(double done)
{
    // On a plain output with a total of 200, the first line is due at 50. A jump to 120 prints 60
    // % and sets the quarter to 2, so the next is due at 150, and that is the last.
    if (m_bTerminal ? nowMs() - m_nShownMs >= kShowEveryMs
                    : m_bPlain && m_nQuarter < 3 && done >= m_fTotal * (m_nQuarter + 1) / 4.0)
        show(done);
}

void CProgressLine::show(double done)
{
    // Capped because the read count covers all the process reads, which can exceed the total.
    const double share = m_fTotal > 0 ? std::min(done / m_fTotal, 1.0) : 0;
    m_nQuarter = int(std::floor(share * 4));
    m_nShownMs = nowMs();
    m_bShown = true;
    if (m_fTotal <= 0)
        fprintf(stderr, "\r%s: %s\033[K", m_strWhat.c_str(), m_fnAmount(done).c_str());
    else
        fprintf(stderr, m_bTerminal ? "\r%s: %.0f %% of %s" : "%s: %.0f %% of %s\n", m_strWhat.c_str(), share * 100,
                m_fnAmount(m_fTotal).c_str());
    fflush(stderr);
}

CWatchedProgress::CWatchedProgress(std::string what, double total, std::function<std::string(double)> amount,
                                   std::function<double()> done, bool terminalOnly)
    : m_cLine(std::move(what), total, std::move(amount), terminalOnly), m_fnDone(std::move(done))
{
    // No thread wakes for a line nobody will see.
    if (m_cLine.silent())
        return;
    // Started after the other members are ready. The mutex is free during the wait but held during
    // an update, so stopping waits for an update under way.
    m_cWatcher = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_cMutex);
        while (!m_cStop.wait_for(lock, std::chrono::milliseconds(kShowEveryMs), [this] { return m_bStop; }))
            m_cLine.update(m_fnDone());
    });
}

CWatchedProgress::~CWatchedProgress()
{
    {
        // Set under the mutex, so the watcher cannot miss the notification between testing the
        // flag and falling asleep.
        std::lock_guard<std::mutex> lock(m_cMutex);
        m_bStop = true;
    }
    m_cStop.notify_one();
    // A silent line never started a thread, so there may be none to join.
    if (m_cWatcher.joinable())
        m_cWatcher.join();
}

} // namespace velkor
