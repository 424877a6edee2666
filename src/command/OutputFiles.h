#pragma once

#include "report/reading/RunFiles.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velkor
{

// An output named on the command line: its option and its path ("-" for
// standard output; empty when not asked for).
struct tagOutput
{
    const char* strOption;
    std::string strPath;
};

// Before anything is opened for writing: no output may be an input (it would
// be truncated before it is read) or another output, and one at most goes to
// standard output. Throws CUsageError.
void checkOutputs(const std::vector<tagOutput>& outputs, const std::vector<tagRunFiles>& runs);

// Whether two paths name the same existing file ("-": standard input).
bool sameFile(const std::string& first, const std::string& second);

// A file written in full or reported: the first failure's reason is kept and
// said once, on standard error. A regular file is written beside itself and
// takes its place only when whole: a failure, an output nothing was written
// to, or a failure that unwinds past it leaves the file as it was.
class COutputFile
{
public:
    // Opens the file at once, so that a path that cannot be written is found
    // before any work; an empty path is no file.
    explicit COutputFile(const std::string& path);
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Written to directly, the file is marked written by what it holds at close.
    FILE* file() const { return m_pFile; }
    // The file as a stream, for an output written as it is made rather than
    // held whole in memory first; a stream that discards without a file.
    std::ostream& stream();
    bool failed() const { return !m_strError.empty(); }
    void write(std::string_view text);
    // Bytes written so far.
    long long size() const { return m_nBytes; }
    // True when every byte reached the file, and the file is in its place.
    bool close();

private:
    std::string m_strPath;
    std::string m_strTemporary; // beside the file, until it takes its place
    int m_nExceptions;          // failures under way when it was opened
    bool m_bWritten = false;
    FILE* m_pFile = nullptr;
    std::string m_strError;
    bool m_bReported = false;
    long long m_nBytes = 0;
    std::unique_ptr<std::streambuf> m_pBuffer;
    std::unique_ptr<std::ostream> m_pStream;
};

} // namespace velkor
