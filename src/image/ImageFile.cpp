#include "image/ImageFile.h"

#include <stb_image.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace
{
// Opens without blocking, so that a FIFO with no writer cannot hold start-up,
// and hands out only regular files.
FILE* openRegularFile(const std::string& path, std::string& failure)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
    {
        failure = "can't fopen";
        return nullptr;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(descriptor);
        failure = "not a regular file";
        return nullptr;
    }
    FILE* file = fdopen(descriptor, "rb");
    if (!file)
    {
        close(descriptor);
        failure = "can't fopen";
    }
    return file;
}

bool withinLimits(int width, int height, const tagImageLimits& limits)
{
    return unsigned(width) <= limits.nMaxWidth && unsigned(height) <= limits.nMaxHeight &&
           U64(unsigned(width)) * unsigned(height) <= limits.nMaxTexels;
}
}

CImageFile::~CImageFile()
{
    stbi_image_free(m_pPixels);
}

bool CImageFile::load(const std::string& path, int channels, const tagImageLimits& limits)
{
    FILE* file = openRegularFile(path, m_strFailure);
    if (!file)
        return false;
    int width = 0, height = 0, fileChannels = 0;
    if (!stbi_info_from_file(file, &width, &height, &fileChannels))
        m_strFailure = stbi_failure_reason();
    else if (!withinLimits(width, height, limits))
        m_strFailure = "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    else if (!(m_pPixels = stbi_load_from_file(file, &m_nWidth, &m_nHeight, &m_nChannels, channels)))
        m_strFailure = stbi_failure_reason();
    fclose(file);
    return m_pPixels != nullptr;
}
