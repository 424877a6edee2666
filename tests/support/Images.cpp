/*
 * Writes image files for tests and reads textures back from GL. Real pictures go through the stb
 * writers, while writeTinyHugeImages assembles headers byte by byte that declare a chosen size
 * with no pixels to match, using putLittle and putBig for each format's byte order.
 * readTextureLevel stands apart and needs a current context.
 */
#include "Images.h"

#include <GLES3/gl3.h>
#include <stb_image_write.h>

#include <cstdio>
#include <fstream>
#include <iterator>

// Rows must be packed without padding, as the stride is width * channels.
bool writePng(const std::string& path, int width, int height, int channels, const std::vector<unsigned char>& pixels)
{
    return stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels) != 0;
}

bool writeJpg(const std::string& path, int width, int height, int channels, const std::vector<unsigned char>& pixels)
{
    return stbi_write_jpg(path.c_str(), width, height, channels, pixels.data(), 95) != 0;
}

// OpenGL ES has no call to fetch a texture's pixels, so the level is attached to a temporary
// framebuffer and read from there. The size is the level's own: level 2 of a 64 x 32 texture is 16
// x 8, or 512 bytes. The result is empty when the framebuffer is not complete, as with a format
// that cannot be rendered to.
std::vector<unsigned char> readTextureLevel(unsigned int texture, int level, int width, int height)
{
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
    std::vector<unsigned char> pixels;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        pixels.resize(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

namespace
{
// Lowest byte first: 300 in 2 bytes gives 2C 01. Bits above the given byte count are dropped.
void putLittle(std::string& out, unsigned long value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

void putBig(std::string& out, unsigned long value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}
}

std::vector<std::string> writeTinyHugeImages(const std::string& directory, unsigned long width, unsigned long height)
{
    std::string tga(2, '\0');
    tga += char(2); // uncompressed true colour
    tga += std::string(9, '\0');
    putLittle(tga, width, 2);
    putLittle(tga, height, 2);
    tga += char(24);
    tga += char(0);

    const std::string pnm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";

    // Big-endian, and the height comes before the width, unlike the other headers built here.
    std::string psd = "8BPS";
    putBig(psd, 1, 2);
    psd += std::string(6, '\0');
    putBig(psd, 3, 2);
    putBig(psd, height, 4);
    putBig(psd, width, 4);
    putBig(psd, 8, 2);
    putBig(psd, 3, 2);

    // A file header of 14 bytes and an information header of 40 make the 54 given both as the
    // file's size and as the offset of the pixels.
    std::string bmp = "BM";
    putLittle(bmp, 54, 4);
    putLittle(bmp, 0, 4);
    putLittle(bmp, 54, 4);
    putLittle(bmp, 40, 4);
    putLittle(bmp, width, 4);
    putLittle(bmp, height, 4);
    putLittle(bmp, 1, 2);
    putLittle(bmp, 24, 2);
    bmp += std::string(24, '\0');

    // A real 16 x 16 JPEG whose frame header is made to declare the size.
    const std::string small = directory + "/small-for-tiny.jpg";
    writeJpg(small, 16, 16, 3, std::vector<unsigned char>(16 * 16 * 3, 7));
    std::ifstream in(small, std::ios::binary);
    std::string jpg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(small.c_str());
    const size_t frame = jpg.find("\xFF\xC0");
    const bool jpgFits = frame != std::string::npos && width <= 0xFFFF && height <= 0xFFFF;
    if (jpgFits)
    {
        // The marker, the segment length and the precision take 2 + 2 + 1 bytes, so the height
        // starts 5 bytes in, followed by the width. For 30000 x 20000 the four bytes become 4E 20
        // 75 30.
        std::string size;
        putBig(size, height, 2);
        putBig(size, width, 2);
        jpg.replace(frame + 5, 4, size);
    }

    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::pair<const char*, const std::string*> files[] = {
        {".tga", &tga}, {".pnm", &pnm}, {".psd", &psd}, {".bmp", &bmp}, {".jpg", &jpg}};
    std::vector<std::string> names;
    for (const auto& file : files)
    {
        // The frame header has 16 bits for each side, so above 65535 the JPEG is left out and the
        // caller gets four names instead of five.
        if (file.second == &jpg && !jpgFits)
            continue;
        const std::string name = "tiny-" + size + file.first;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its name is listed.
        std::ofstream(directory + "/" + name, std::ios::binary) << *file.second;
        names.push_back(name);
    }
    return names;
}
