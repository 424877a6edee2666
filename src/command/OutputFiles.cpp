#include "command/OutputFiles.h"

#include "command/UsageError.h"
#include "report/reading/DisplayText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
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

// The file an output path names: a symbolic link is followed to the file it
// points to (which need not exist yet), as a shell's redirection follows it,
// so that the file is replaced and the link stays a link.
std::string followedPath(const std::string& path)
{
    std::filesystem::path at(path);
    std::error_code error;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(at, error); ++hops)
    {
        const std::filesystem::path target = std::filesystem::read_symlink(at, error);
        if (error)
            break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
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

COutputFile::COutputFile(const std::string& named) : m_strPath(named), m_nExceptions(std::uncaught_exceptions())
{
    if (named.empty())
        return;
    if (named == "-")
    {
        m_pFile = stdout;
        return;
    }
    const std::string path = m_strPath = followedPath(named);
    // A regular file (or none yet) is written beside itself and put in its
    // place whole; a device or a pipe is written as it is.
    struct stat status;
    const bool exists = stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
    {
        m_strError = strerror(EISDIR);
        return;
    }
    if (exists && !S_ISREG(status.st_mode))
    {
        m_pFile = fopen(path.c_str(), "we");
        if (!m_pFile)
            m_strError = strerror(errno);
        return;
    }
    const std::filesystem::path target(path);
    m_strTemporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int descriptor = mkostemp(m_strTemporary.data(), O_CLOEXEC);
    if (descriptor < 0 || !(m_pFile = fdopen(descriptor, "w")))
    {
        m_strError = strerror(errno);
        if (descriptor >= 0)
            ::close(descriptor);
        m_strTemporary.clear();
        return;
    }
    // The file's own permissions, as a file made in its place would have them.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, exists ? status.st_mode & 07777 : 0666 & ~mask);
}

COutputFile::~COutputFile()
{
    // Unwound by a failure: what was written so far is no output.
    if (std::uncaught_exceptions() > m_nExceptions)
        m_bWritten = false;
    close();
}

namespace
{
// Hands what a stream writes to an output file as it comes.
class COutputBuffer : public std::streambuf
{
public:
    explicit COutputBuffer(COutputFile& output) : m_rOutput(output) {}

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            const char one = traits_type::to_char_type(c);
            m_rOutput.write(std::string_view(&one, 1));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        m_rOutput.write(std::string_view(text, size_t(count)));
        return count;
    }

private:
    COutputFile& m_rOutput;
};
}

std::ostream& COutputFile::stream()
{
    if (!m_pStream)
    {
        m_pBuffer = std::make_unique<COutputBuffer>(*this);
        m_pStream = std::make_unique<std::ostream>(m_pBuffer.get());
    }
    return *m_pStream;
}

void COutputFile::write(std::string_view text)
{
    if (!m_pFile)
        return;
    if (fwrite(text.data(), 1, text.size(), m_pFile) != text.size() && m_strError.empty())
        m_strError = strerror(errno);
    m_nBytes += (long long)text.size();
    m_bWritten = true;
}

bool COutputFile::close()
{
    if (m_pFile)
    {
        const long position = m_pFile == stdout ? -1 : ftell(m_pFile);
        if (position > m_nBytes)
            m_nBytes = position;
        m_bWritten = m_bWritten || position > 0;
        const bool failed = ferror(m_pFile) || fflush(m_pFile) != 0;
        if (failed && m_strError.empty())
            m_strError = strerror(errno ? errno : EIO);
        if (m_pFile != stdout && fclose(m_pFile) != 0 && m_strError.empty())
            m_strError = strerror(errno);
        m_pFile = nullptr;
    }
    // Put in place only when whole; an output nothing was written to leaves
    // the file as it was.
    if (!m_strTemporary.empty())
    {
        if (m_strError.empty() && m_bWritten && rename(m_strTemporary.c_str(), m_strPath.c_str()) != 0)
            m_strError = strerror(errno);
        if (!m_strError.empty() || !m_bWritten)
            unlink(m_strTemporary.c_str());
        m_strTemporary.clear();
    }
    if (!m_strError.empty() && !m_bReported)
    {
        std::cerr << program_invocation_short_name << ": cannot write "
                  << (m_strPath == "-" ? "standard output" : displayText(m_strPath)) << ": " << m_strError << "\n";
        m_bReported = true;
    }
    return m_strError.empty();
}

} // namespace velkor
