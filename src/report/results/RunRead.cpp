/*
 * Opens the inputs of a run, passes them to a CRunAnalysis and turns what goes wrong into one line
 * of text. A file that does not open arrives as an exception from CInputFile, a failed read as a
 * tagReadFailure that failureText puts into words; readFailure returns both as the same optional
 * string, empty on success.
 */
#include "report/results/RunRead.h"

#include "format/TraceFormat.h"
#include "report/reading/DisplayText.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velkor
{

namespace
{
std::string inputName(const std::string& path)
{
    return path == "-" ? "standard input" : displayText(path);
}

// Why a run could not be read, in one line.
std::string failureText(const tagReadFailure& failure, const tagRunFiles& run)
{
    // A single input that is a trace comes as the run's log.
    const std::string& path = failure.eInput == EInput::Trace && !run.strTrace.empty() ? run.strTrace : run.strLog;
    switch (failure.eKind)
    {
    case EReadFailure::CannotRead: return "cannot read " + inputName(path) + ": " + strerror(failure.nErrno);
    case EReadFailure::NotATrace:
        return displayText(path) + " is not a frame trace: its first line is not \"" + g_strTraceMarker + "\"";
    case EReadFailure::NewerTrace:
        return displayText(path) + " is a frame trace of format " + std::to_string(failure.nVersion) +
               ", newer than this velkor-report reads (up to " + std::to_string(g_nTraceVersion) +
               "); read it with a newer velkor-report";
    case EReadFailure::Disagreement:
        return "the log " + inputName(run.strLog) + " and the trace " + displayText(run.strTrace) +
               " are not of the same run: at frame " + std::to_string(failure.nFrame) + ", " +
               g_strPhaseNames[failure.ePhase] + " is " + std::to_string(failure.nLogValue) + " ms in the log but " +
               std::to_string(failure.nTraceValue) + " us in the trace";
    }
    return "";
}

// An input file of a run, open for reading; standard input stays open.
class CInputFile
{
public:
    explicit CInputFile(const std::string& path)
    {
        // An empty path leaves the pointer null, which is how an input that was not given reaches
        // CRunAnalysis::read.
        if (path.empty())
            return;
        m_pFile = path == "-" ? stdin : fopen(path.c_str(), "rb");
        if (!m_pFile)
            throw std::runtime_error("cannot open " + displayText(path) + ": " + strerror(errno));
    }
    ~CInputFile()
    {
        if (m_pFile && m_pFile != stdin)
            fclose(m_pFile);
    }
    // A copy would close the same FILE a second time.
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;
    FILE* file() const { return m_pFile; }

private:
    FILE* m_pFile = nullptr;
};
}

std::optional<std::string> readFailure(CRunAnalysis& analysis, const tagRunFiles& run)
{
    try
    {
        // The trace is opened first, so when neither file opens the message names the trace. If
        // only the log fails, the trace's destructor closes it as the exception leaves the block.
        CInputFile trace(run.strTrace), log(run.strLog);
        if (const std::optional<tagReadFailure> failure = analysis.read(log.file(), trace.file()))
            return failureText(*failure, run);
        return std::nullopt;
    }
    catch (const std::runtime_error& error)
    {
        // Takes a std::runtime_error from the read as well as from opening; an exception of
        // another kind, such as std::bad_alloc, goes on to the caller.
        return error.what();
    }
}

} // namespace velkor
