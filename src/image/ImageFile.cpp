#include "image/ImageFile.h"

#include <stb_image.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

namespace velkor
{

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

const size_t kHeaderBytes = 64;

unsigned little(const unsigned char* p, int bytes)
{
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

unsigned big(const unsigned char* p, int bytes)
{
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

bool startsWith(const unsigned char* header, const char* magic)
{
    return memcmp(header, magic, strlen(magic)) == 0;
}

// The formats stb_image decodes, told apart by their signatures as its own
// tests tell them (a TGA has none: it is what is left).
enum class EFormat
{
    Png,
    Jpeg,
    Gif,
    Bmp,
    Psd,
    Pic,
    Pnm,
    Hdr,
    Tga,
};

EFormat formatOf(const unsigned char* header)
{
    const std::pair<const char*, EFormat> signatures[] = {
        {"\x89PNG", EFormat::Png}, {"\xFF\xD8", EFormat::Jpeg}, {"GIF8", EFormat::Gif},
        {"BM", EFormat::Bmp},      {"8BPS", EFormat::Psd},       {"\x53\x80\xF6\x34", EFormat::Pic},
        {"P5", EFormat::Pnm},      {"P6", EFormat::Pnm},         {"#?", EFormat::Hdr},
    };
    for (const auto& [magic, format] : signatures)
        if (startsWith(header, magic))
            return format;
    return EFormat::Tga;
}

// Where a binary PNM's header ends, checked to its end: the decoder reads a
// header cut short as if its last number were whole ("P6 512" as 51 x 0).
// The header is the magic, then width, height and largest value, each after
// white space or comments, then one white space character before the pixels.
bool pnmHeaderComplete(int descriptor)
{
    char header[256];
    const ssize_t length = pread(descriptor, header, sizeof header, 0);
    ssize_t at = 2;
    for (int number = 0; number < 3; ++number)
    {
        for (;;)
        {
            while (at < length && isspace(static_cast<unsigned char>(header[at])))
                ++at;
            if (at >= length || header[at] != '#')
                break;
            while (at < length && header[at] != '\n' && header[at] != '\r')
                ++at;
        }
        const ssize_t digits = at;
        while (at < length && isdigit(static_cast<unsigned char>(header[at])))
            ++at;
        if (at == digits)
            return false;
    }
    return at < length && isspace(static_cast<unsigned char>(header[at]));
}

// A PNG's size and samples a pixel, from its first chunk, which must be its
// header.
bool pngSize(int descriptor, U64& width, U64& height, U64& samples)
{
    unsigned char chunk[26];
    if (pread(descriptor, chunk, sizeof chunk, 0) != ssize_t(sizeof chunk) || memcmp(chunk + 12, "IHDR", 4) != 0)
        return false;
    width = big(chunk + 16, 4);
    height = big(chunk + 20, 4);
    const unsigned colourType = chunk[25];
    samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    return true;
}

// A run-length packet holds at most 128 pixels (or bytes) and costs its count
// byte and at least one value: the fewest bytes `units` of `unitBytes` take.
U64 runLengthBound(U64 units, U64 unitBytes)
{
    return (units + 127) / 128 * (1 + unitBytes);
}

// The fewest bytes a PSD's pixels take, read from the header and the lengths
// of the three sections before the pixel data's compression field; a file
// that ends before that field takes at least what run lengths would.
U64 psdBound(int descriptor, const unsigned char* header, U64 width, U64 height)
{
    const U64 channels = big(header + 12, 2), depth = big(header + 22, 2);
    const U64 rowBytes = (width * depth + 7) / 8;
    const U64 runLengths = channels * height * (2 + runLengthBound(rowBytes, 1));
    off_t at = 26;
    unsigned char field[4];
    for (int section = 0; section < 3; ++section)
    {
        if (pread(descriptor, field, 4, at) != 4)
            return runLengths;
        at += 4 + off_t(big(field, 4));
    }
    if (pread(descriptor, field, 2, at) != 2)
        return runLengths;
    return big(field, 2) == 0 ? channels * height * rowBytes : runLengths;
}

// The fewest bytes the pixels that the header declares can take, for the
// formats that declare them without compressing them (or by run lengths
// only); 0 where no such bound is known. The decoders of these formats fill
// whatever the file lacks, so a few header bytes would pass for a huge image.
U64 pixelBytesDeclared(int descriptor, U64 width, U64 height, int channels, bool sixteenBits)
{
    // Bytes past the file's end read as 0; stb_image has read what it needs of them.
    unsigned char header[kHeaderBytes] = {};
    if (pread(descriptor, header, sizeof header, 0) < 2)
        return 0;
    if (startsWith(header, "P5") || startsWith(header, "P6"))
        return width * height * U64(channels) * (sixteenBits ? 2 : 1);
    if (startsWith(header, "BM"))
    {
        const bool core = little(header + 14, 4) == 12;
        const U64 bits = little(header + (core ? 24 : 28), 2);
        const unsigned compression = core ? 0 : little(header + 30, 4);
        // Uncompressed and bit-field rows, each padded to 4 bytes.
        return compression == 0 || compression == 3 ? height * ((width * bits + 31) / 32 * 4) : 0;
    }
    if (startsWith(header, "8BPS"))
        return psdBound(descriptor, header, width, height);
    // Each 8 x 8 block of a component takes at least one bit of its first
    // scan, whatever the coding (baseline or progressive) and tables; a
    // component sampled at a quarter of the image's size (the least a frame
    // may give one) still has a block for each 32 x 32 pixels.
    if (startsWith(header, "\xFF\xD8"))
        return ((width + 31) / 32 * ((height + 31) / 32) + 7) / 8;
    const bool otherFormat = startsWith(header, "\x89PNG") ||
                             startsWith(header, "GIF8") || startsWith(header, "#?") ||
                             startsWith(header, "\x53\x80\xF6\x34");
    if (otherFormat)
        return 0;
    // What is left is a TGA, which has no signature: stb_image tries it last.
    const unsigned type = header[2];
    const U64 pixelBytes = (U64(header[16]) + 7) / 8;
    if (type >= 1 && type <= 3)
        return width * height * pixelBytes;
    if (type >= 9 && type <= 11)
        return runLengthBound(width * height, pixelBytes);
    return 0;
}

bool withinLimits(int width, int height, const tagImageLimits& limits)
{
    return unsigned(width) <= limits.nMaxWidth && unsigned(height) <= limits.nMaxHeight &&
           U64(unsigned(width)) * unsigned(height) <= std::min(limits.nMaxTexels, g_nImageTexelBound);
}

// The decoder's reason for its last failure, where it gave one. stb_image
// keeps one reason for the whole process and tries the PNG's signature
// before every other format's, so a decoder that fails without a word leaves
// that test's complaint behind: not the reason of a file that is no PNG.
std::string decoderReason(EFormat format)
{
    const char* reason = stbi_failure_reason();
    if (!reason || !*reason || (format != EFormat::Png && strcmp(reason, "bad png sig") == 0))
        return "no image data";
    return reason;
}

std::string sizeText(U64 width, U64 height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// The decoder refuses a PNG of more than 2^30 bytes of pixels from its header;
// stb_image's header check tries every format and names the last one's failure.
const U64 kDecoderLargestImage = U64(1) << 30;

// Why a file whose header the decoder did not take is refused, in the words
// of the format it is: its own decoder's.
std::string headerRefusal(FILE* file, EFormat format, const tagImageLimits& limits)
{
    U64 width = 0, height = 0, samples = 0;
    if (format == EFormat::Png && pngSize(fileno(file), width, height, samples) &&
        (width > limits.nMaxWidth || height > limits.nMaxHeight ||
         width * height > std::min(limits.nMaxTexels, g_nImageTexelBound) ||
         width * height * samples > kDecoderLargestImage))
        return "image too large (" + sizeText(width, height) + ")";
    if (format == EFormat::Tga)
        return "unknown image type";
    // The format's decoder stops at the same header, before any pixel.
    int w = 0, h = 0, channels = 0;
    rewind(file);
    stbi_image_free(stbi_load_from_file(file, &w, &h, &channels, 0));
    return decoderReason(format);
}

// Why the file is not decoded, from its header alone; empty when it may be.
std::string refusal(FILE* file, const tagImageLimits& limits, EFormat& format)
{
    unsigned char signature[8] = {};
    const int descriptor = fileno(file);
    struct stat status;
    if (pread(descriptor, signature, sizeof signature, 0) < 0 || fstat(descriptor, &status) != 0)
        return strerror(errno);
    format = formatOf(signature);
    if (format == EFormat::Pnm && !pnmHeaderComplete(descriptor))
        return "file truncated: it ends inside its header, after " + std::to_string(status.st_size) + " bytes";
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_file(file, &width, &height, &channels))
        return headerRefusal(file, format, limits);
    // As the header says: a BMP's height is signed (top-down rows).
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0)
        return "image has no pixels (" + size + ")";
    if (!withinLimits(width, height, limits))
        return "image too large (" + size + ")";
    const bool sixteenBits = format == EFormat::Pnm && stbi_is_16_bit_from_file(file) != 0;
    const U64 declared = pixelBytesDeclared(descriptor, U64(width), U64(height), channels, sixteenBits);
    if (U64(status.st_size) < declared)
        return "file truncated: its header declares " + size + ", the file has only " +
               std::to_string(status.st_size) + " bytes";
    return "";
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
    EFormat format = EFormat::Tga;
    m_strFailure = refusal(file, limits, format);
    if (m_strFailure.empty() && !(m_pPixels = stbi_load_from_file(file, &m_nWidth, &m_nHeight, &m_nChannels, channels)))
        m_strFailure = decoderReason(format);
    fclose(file);
    return m_pPixels != nullptr;
}

} // namespace velkor
