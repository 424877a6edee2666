#pragma once

#include "format/Types.h"

#include <string>

namespace velkor
{

// The most texels any image is decoded to: 256 MB of RGBA. A few bytes of
// header can declare a 16384 x 16384 image (1 GB decoded, and seconds of
// start-up) that no texture of a benchmark needs.
inline constexpr U64 g_nImageTexelBound = U64(8192) * 8192;

// What an image may declare in its header before it is decoded; the texels
// never beyond g_nImageTexelBound, whatever is asked.
struct tagImageLimits
{
    unsigned int nMaxWidth;
    unsigned int nMaxHeight;
    U64 nMaxTexels;
};

// An image file decoded with stb_image. Only a regular file is read (a FIFO
// or a device would block or never end), and only after its header has shown
// a size within the limits, so a tiny file cannot make the decoder allocate
// gigabytes. The pixels are released with the object.
class CImageFile
{
public:
    CImageFile() = default;
    ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    // `channels` as stbi_load takes it: 0 keeps the file's own count.
    bool load(const std::string& path, int channels, const tagImageLimits& limits);

    unsigned char* m_pPixels = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nChannels = 0; // of the file
    // Why load failed, in stb_image's words where the decoder refused it.
    std::string m_strFailure;
};

} // namespace velkor
