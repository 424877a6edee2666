/*
 * Checks that assembleFileTexture builds RGBA texels from a colour image and an alpha source. The
 * assemble helper runs it on a buffer with guard bytes, verifies the guard and returns just the
 * texels. Small hand-written images pin down tiling, cropping and the choice of alpha, and a final
 * test compares larger pseudo-random images with a reference implementation. The image structs are
 * built from pointers into local vectors, so those vectors must outlive each call.
 */
#include "ReferenceTextures.h"
#include "workloads/textureset/TextureAssembly.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using namespace velkor;

namespace
{
const unsigned char kSentinel = 0xA5;

std::vector<unsigned char> assemble(unsigned int width, unsigned int height, const tagImage& colour,
                                    const tagAlphaSource& alpha)
{
    // Sixteen extra bytes follow the texture; a write past the last texel changes the sentinel
    // there and fails the loop below.
    std::vector<unsigned char> staging(size_t(width) * height * 4 + 16, kSentinel);
    assembleFileTexture(staging.data(), width, height, colour, alpha);
    for (size_t i = size_t(width) * height * 4; i < staging.size(); ++i)
        EXPECT_EQ(staging[i], kSentinel) << "written past the texture at byte " << i;
    staging.resize(size_t(width) * height * 4);
    return staging;
}

std::array<int, 4> texel(const std::vector<unsigned char>& pixels, unsigned int width, unsigned int i, unsigned int j)
{
    const unsigned char* t = &pixels[(size_t(j) * width + i) * 4];
    return {t[0], t[1], t[2], t[3]};
}

// No mask and no use of the colour image's own alpha, which leaves k as the alpha of every texel.
tagAlphaSource constantAlpha(unsigned char k)
{
    return {nullptr, 0, k, false};
}
}

TEST(TextureAssembly, SmallRgbaImageRepeats)
{
    const std::vector<unsigned char> image = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 40, 41, 42, 43};
    const tagImage colour = {image.data(), 2, 2, 4};
    // The last flag takes alpha from the colour image's fourth channel, so 13, 23, 33 and 43 are
    // expected instead of the constant 255.
    const std::vector<unsigned char> texels = assemble(4, 4, colour, {nullptr, 0, 255, true});
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i)
        {
            // Both coordinates wrap at 2. Texel (3,2) maps to image pixel (1,0): 10 * (1 + 1 + 0)
            // = 20.
            const int base = 10 * int(1 + (i % 2) + 2 * (j % 2));
            EXPECT_EQ(texel(texels, 4, i, j), (std::array<int, 4>{base, base + 1, base + 2, base + 3}))
                << i << "," << j;
        }
}

TEST(TextureAssembly, SmallerTargetTakesTheTopLeft)
{
    std::vector<unsigned char> image(5 * 3 * 3);
    // Each byte holds its own offset, so a texel's value tells which source bytes were read.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (unsigned char)i;
    const tagImage colour = {image.data(), 5, 3, 3};
    const std::vector<unsigned char> texels = assemble(2, 2, colour, constantAlpha(255));
    EXPECT_EQ(texel(texels, 2, 1, 0), (std::array<int, 4>{3, 4, 5, 255}));
    // Rows advance by the source width, not the target's: row 1 starts at byte 5 * 3 = 15.
    // Stepping by the target width of 2 would give 6.
    EXPECT_EQ(texel(texels, 2, 0, 1), (std::array<int, 4>{15, 16, 17, 255}));
}

TEST(TextureAssembly, AlphaSources)
{
    const std::vector<unsigned char> rgb = {100, 110, 120};
    const tagImage colour = {rgb.data(), 1, 1, 3};
    const std::vector<unsigned char> rgbaMask = {30, 60, 90, 200};
    const tagImage rgbaAlpha = {rgbaMask.data(), 1, 1, 4};
    const std::vector<unsigned char> greyMask = {77};
    const tagImage greyAlpha = {greyMask.data(), 1, 1, 1};
    const std::vector<unsigned char> greyAlphaMask = {88, 9};
    const tagImage twoChannelAlpha = {greyAlphaMask.data(), 1, 1, 2};
    struct Case
    {
        const char* what;
        tagAlphaSource source;
        int expected;
    };
    // Channel 0 means the mean of the colour channels and 1 to 4 pick a single channel. The RGBA
    // mean is (30 + 60 + 90) / 3 = 60; counting the alpha of 200 would make it 95. In a
    // two-channel mask the mean is the grey value alone. A channel the mask lacks falls back to
    // the constant 44.
    const Case cases[] = {
        {"constant", constantAlpha(44), 44},
        {"mean of an RGBA mask", {&rgbaAlpha, 0, 44, false}, 60},
        {"channel 1", {&rgbaAlpha, 1, 44, false}, 30},
        {"channel 2", {&rgbaAlpha, 2, 44, false}, 60},
        {"channel 3", {&rgbaAlpha, 3, 44, false}, 90},
        {"channel 4", {&rgbaAlpha, 4, 44, false}, 200},
        {"channel beyond the image", {&rgbaAlpha, 5, 44, false}, 44},
        {"grey mask, mean", {&greyAlpha, 0, 44, false}, 77},
        {"grey mask, channel 2", {&greyAlpha, 2, 44, false}, 44},
        {"grey and alpha mask, mean", {&twoChannelAlpha, 0, 44, false}, 88},
        {"grey and alpha mask, channel 2", {&twoChannelAlpha, 2, 44, false}, 9},
    };
    for (const Case& c : cases)
    {
        const std::vector<unsigned char> texels = assemble(3, 2, colour, c.source);
        // Colour and mask are single pixels, so all six texels must be equal.
        for (unsigned int t = 0; t < 6; ++t)
            EXPECT_EQ(texel(texels, 3, t % 3, t / 3), (std::array<int, 4>{100, 110, 120, c.expected})) << c.what;
    }
}

TEST(TextureAssembly, MatchesTheStraightforwardFormByteForByte)
{
    // A fixed seed gives the same bytes on each run. The images share this engine, so reordering
    // or resizing them changes the contents of the later ones.
    std::mt19937 random(7);
    auto image = [&](unsigned int w, unsigned int h, unsigned int c) {
        std::vector<unsigned char> pixels(size_t(w) * h * c);
        for (unsigned char& p : pixels)
            p = (unsigned char)random();
        return pixels;
    };
    const std::vector<unsigned char> rgb = image(37, 23, 3), rgba = image(64, 64, 4), mask = image(13, 41, 4),
                                     grey = image(9, 5, 1);
    const tagImage rgbImage = {rgb.data(), 37, 23, 3}, rgbaImage = {rgba.data(), 64, 64, 4};
    const tagImage maskImage = {mask.data(), 13, 41, 4}, greyImage = {grey.data(), 9, 5, 1};
    struct Case
    {
        const char* what;
        const tagImage* colour;
        tagAlphaSource alpha;
        unsigned int width, height;
    };
    // Target sizes are mostly not multiples of the image sizes, so tiles get cut: 100 columns from
    // a 37 wide image are two full tiles and 26 columns more. Colour and mask also wrap
    // independently, each at its own size.
    const Case cases[] = {
        {"constant, repeated", &rgbImage, constantAlpha(128), 100, 71},
        {"own alpha, cut", &rgbaImage, {nullptr, 0, 255, true}, 50, 30},
        {"mask mean", &rgbImage, {&maskImage, 0, 1, false}, 64, 64},
        {"mask channel", &rgbaImage, {&maskImage, 3, 1, false}, 1024, 1024},
        {"grey mask", &rgbImage, {&greyImage, 0, 1, false}, 40, 40},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> expected(size_t(c.width) * c.height * 4);
        referenceAssembleFileTexture(expected.data(), c.width, c.height, *c.colour, c.alpha);
        EXPECT_EQ(assemble(c.width, c.height, *c.colour, c.alpha), expected) << c.what;
    }
}
