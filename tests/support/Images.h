#pragma once

#include <string>
#include <vector>

// Image files that the tests make themselves, with stb_image_write.
bool writePng(const std::string& path, int width, int height, int channels, const std::vector<unsigned char>& pixels);
bool writeJpg(const std::string& path, int width, int height, int channels, const std::vector<unsigned char>& pixels);

// width x height texels of `channels` bytes, each byte from `texel(x, y, channel)`.
template <typename Texel>
std::vector<unsigned char> makePixels(int width, int height, int channels, Texel texel)
{
    std::vector<unsigned char> pixels;
    pixels.reserve(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.push_back((unsigned char)texel(x, y, c));
    return pixels;
}

// Level `level` of a 2D texture, read back as RGBA through a framebuffer
// object; empty when that level has no image.
std::vector<unsigned char> readTextureLevel(unsigned int texture, int level, int width, int height);

// Files of a few bytes whose headers declare an uncompressed image of
// width x height, one per format (TGA, PNM, PSD, BMP; a JPEG of 16 x 16
// pixels whose frame declares it, where the size fits one), written into
// `directory`; returns their names.
std::vector<std::string> writeTinyHugeImages(const std::string& directory, unsigned long width, unsigned long height);
