#include "command/OutputFiles.h"

#include "command/UsageError.h"
#include "report/reading/DisplayText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

namespace velkor
{

namespace
{
// The identity of a file: the same file under two names is still one file.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string& path)
{
    struct stat status;
    const int result = path == "-" ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status);
    if (result != 0)
        return std::nullopt;
    return std::pair(status.st_dev, status.st_ino);
}
}

bool sameFile(const std::string& first, const std::string& second)
{
    const auto a = identity(first), b = identity(second);
    return a && b && *a == *b;
}

void checkOutputs(const std::vector<tagOutput>& outputs, const std::vector<tagRunFiles>& runs)
{
    std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>> inputs;
    for (const tagRunFiles& run : runs)
        for (const std::string& path : {run.strLog, run.strTrace})
            if (!path.empty())
                if (const auto id = identity(path))
                    inputs.push_back({path == "-" ? "standard input" : path, *id});
    int toStandardOutput = 0;
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const tagOutput& output = outputs[i];
        if (output.strPath.empty())
            continue;
        if (output.strPath == "-")
        {
            if (++toStandardOutput > 1)
                throw CUsageError("only one output can go to standard output");
            continue;
        }
        const auto id = identity(output.strPath);
        for (const auto& [name, input] : inputs)
            if (id && *id == input)
                throw CUsageError(std::string(output.strOption) + " " + displayText(output.strPath) + " is the input " +
                                  displayText(name) + "; refusing to overwrite it");
        for (size_t j = 0; j < i; ++j)
        {
            const auto other = identity(outputs[j].strPath);
            if (outputs[j].strPath == output.strPath || (id && other && *id == *other))
                throw CUsageError(std::string(output.strOption) + " and " + outputs[j].strOption + " name the same file " +
                                  displayText(output.strPath));
        }
    }
}

COutputFile::COutputFile(const std::string& path) : m_strPath(path)
{
    if (path.empty())
        return;
    m_pFile = path == "-" ? stdout : fopen(path.c_str(), "we");
    if (!m_pFile)
        m_strError = strerror(errno);
}

void COutputFile::write(const std::string& text)
{
    if (!m_pFile)
        return;
    if (fwrite(text.data(), 1, text.size(), m_pFile) != text.size() && m_strError.empty())
        m_strError = strerror(errno);
    m_nBytes += (long long)text.size();
}

bool COutputFile::close()
{
    if (m_pFile)
    {
        const long position = m_pFile == stdout ? -1 : ftell(m_pFile);
        if (position > m_nBytes)
            m_nBytes = position;
        const bool failed = ferror(m_pFile) || fflush(m_pFile) != 0;
        if (failed && m_strError.empty())
            m_strError = strerror(errno ? errno : EIO);
        if (m_pFile != stdout && fclose(m_pFile) != 0 && m_strError.empty())
            m_strError = strerror(errno);
        m_pFile = nullptr;
    }
    if (!m_strError.empty() && !m_bReported)
    {
        std::cerr << "velkor-report: cannot write " << (m_strPath == "-" ? "standard output" : displayText(m_strPath))
                  << ": " << m_strError << "\n";
        m_bReported = true;
    }
    return m_strError.empty();
}

} // namespace velkor
