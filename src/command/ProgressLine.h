#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkor
{

// How far a long piece of work has come, on standard error: on a terminal
// one line rewritten in place a few times a second, from a quarter second
// on, and erased at the end; elsewhere a plain line at each quarter passed,
// so that a CI job's log says the program is working without a line per
// step. The caller starts one only for work long enough to need it.
class CProgressLine
{
public:
    // `what` begins each line ("velkor-report: reading run.log");
    // `amount` words a quantity of the work's unit ("1.2 GB"). Without a
    // total (0) the line says the amount done, on a terminal only; so does
    // one that is `terminalOnly`, where plain lines exist already.
    CProgressLine(std::string what, double total, std::function<std::string(double)> amount,
                  bool terminalOnly = false);
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // `done` of the total, shown when it is due.
    void update(double done);
    // Whether nothing will be shown, whatever is done.
    bool silent() const { return !m_bTerminal && !m_bPlain; }

private:
    void show(double done);

    std::string m_strWhat;
    double m_fTotal;
    std::function<std::string(double)> m_fnAmount;
    bool m_bTerminal;
    bool m_bPlain;
    bool m_bShown = false;
    long long m_nShownMs;
    int m_nQuarter = 0;
};

// A progress line over work that reports nothing itself, asked how far it
// has come from a thread of its own while it lives: the work needs no hook
// and runs at full speed.
class CWatchedProgress
{
public:
    CWatchedProgress(std::string what, double total, std::function<std::string(double)> amount,
                     std::function<double()> done, bool terminalOnly = false);
    ~CWatchedProgress();
    CWatchedProgress(const CWatchedProgress&) = delete;
    CWatchedProgress& operator=(const CWatchedProgress&) = delete;

private:
    CProgressLine m_cLine;
    std::function<double()> m_fnDone;
    std::mutex m_cMutex;
    std::condition_variable m_cStop;
    bool m_bStop = false;
    std::thread m_cWatcher;
};

// Inputs of this many bytes and more are worth a progress line: about a
// second's reading.
inline constexpr unsigned long long kLargeInputBytes = 64ull << 20;

// The progress of reading the files at `paths` `passes` times over, where
// they are large, over the bytes this process reads meanwhile as the kernel
// counts them (/proc/self/io); nothing otherwise (standard input and pipes
// have no size).
std::unique_ptr<CWatchedProgress> readProgress(const std::string& what, const std::vector<std::string>& paths,
                                            unsigned passes = 1);

// "1.2 GB", "350 MB": a size in bytes, for a progress line.
std::string sizeText(double bytes);

} // namespace velkor
