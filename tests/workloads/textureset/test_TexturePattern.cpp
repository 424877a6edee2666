/*
 * Checks the generated texture pattern, the filter mode lookup and the random number step. The
 * generate helper calls generateTexture on a buffer with guard bytes, and tests then look at
 * single texels, at the guard, or at a byte comparison with a reference implementation. Size
 * limits are tested by direct calls, since there the stated size and the real buffer differ on
 * purpose. The last two tests need neither a buffer nor a texture.
 */
#include "workloads/textureset/Benchmark_0001.h"
#include "ReferenceTextures.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace velkor;

namespace
{
const unsigned int kStagingSize = 33177600;
const unsigned char kSentinel = 0xA5;

std::array<int, 4> texel(const std::vector<unsigned char>& pixels, unsigned int width, unsigned int i, unsigned int j)
{
    const unsigned char* t = &pixels[(size_t(j) * width + i) * 4];
    return {t[0], t[1], t[2], t[3]};
}

std::vector<unsigned char> generate(CBenchmark_0001& b, unsigned int width, unsigned int height, unsigned int alpha,
                                    bool* result = nullptr)
{
    // The 64 extra bytes are included in the size passed on, so the buffer is larger than needed
    // and the tail must keep the sentinel.
    std::vector<unsigned char> pixels(size_t(width) * height * 4 + 64, kSentinel);
    const bool made = b.generateTexture(pixels.data(), unsigned(pixels.size()), width, height, alpha);
    if (result)
        *result = made;
    return pixels;
}
}

TEST(TexturePattern, DefaultTextureTexels)
{
    CBenchmark_0001 b;
    const std::vector<unsigned char> pixels = generate(b, 1024, 1024, 128);
    EXPECT_EQ(texel(pixels, 1024, 0, 0), (std::array<int, 4>{127, 127, 127, 128}));
    // Texel (256,256) lies a quarter of the way along both axes, where red and blue reach 255 and
    // green reaches 0.
    EXPECT_EQ(texel(pixels, 1024, 256, 256), (std::array<int, 4>{255, 0, 255, 128}));
}

TEST(TexturePattern, AlphaFromThePatternWhenZero)
{
    CBenchmark_0001 b;
    // Alpha 0 is not a constant of zero: it selects an alpha computed from the pattern, which
    // equals green at both texels below.
    const std::vector<unsigned char> pixels = generate(b, 1024, 1024, 0);
    EXPECT_EQ(texel(pixels, 1024, 0, 0), (std::array<int, 4>{127, 127, 127, 127}));
    EXPECT_EQ(texel(pixels, 1024, 256, 0), (std::array<int, 4>{191, 63, 191, 63}));
}

TEST(TexturePattern, ConstantAlphaKeepsItsLowByte)
{
    CBenchmark_0001 b;
    const std::vector<unsigned char> pixels = generate(b, 16, 16, 300);
    // 300 does not fit in a byte: 300 - 256 = 44.
    for (size_t t = 0; t < 16 * 16; ++t)
        ASSERT_EQ(pixels[t * 4 + 3], 44) << "texel " << t;
}

TEST(TexturePattern, NonSquareFillsExactlyItsRows)
{
    CBenchmark_0001 b;
    std::vector<unsigned char> expected(8 * 4 * 4);
    ASSERT_TRUE(referenceGenerateTexture(expected.data(), unsigned(expected.size()), 8, 4, 128));
    const std::vector<unsigned char> pixels = generate(b, 8, 4, 128);
    // Just the texture's 128 bytes are compared, because pixels also holds the guard.
    EXPECT_EQ(memcmp(pixels.data(), expected.data(), expected.size()), 0);
    for (size_t i = expected.size(); i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], kSentinel) << "byte " << i;
    // Row 1 starts at texel 8: the second row's sine differs from the first's.
    EXPECT_NE(texel(pixels, 8, 0, 1), texel(pixels, 8, 0, 0));
}

TEST(TexturePattern, SizeLimits)
{
    CBenchmark_0001 b;
    struct Case
    {
        const char* what;
        bool nullBuffer;
        unsigned int size, width, height;
        bool expected;
    };
    // The byte count is width * height * 4. It is 0 when either side is 0, so even the largest
    // width succeeds and writes nothing. 4096 x 4096 needs 67108864 bytes, more than kStagingSize.
    // 65536 x 65536 needs 2^34, which would wrap to 0 in 32 bits and seem to fit.
    const Case cases[] = {
        {"zero width", false, 64, 0, 16, true},
        {"zero height", false, 64, 16, 0, true},
        {"widest zero-height texture", false, 64, 0xFFFFFFFFu, 0, true},
        {"10^8 wide, zero height", false, 64, 100000000u, 0, true},
        {"4096 x 4096 in the staging size", false, kStagingSize, 4096, 4096, false},
        {"product beyond 32 bits", false, kStagingSize, 65536, 65536, false},
        {"one byte short", false, 8 * 4 * 4 - 1, 8, 4, false},
        {"no buffer", true, 64, 2, 2, false},
    };
    for (const Case& c : cases)
    {
        // The real buffer has 64 bytes even where the case states a larger size, so a refusal has
        // to come before the first write.
        std::vector<unsigned char> pixels(64, kSentinel);
        EXPECT_EQ(b.generateTexture(c.nullBuffer ? nullptr : pixels.data(), c.size, c.width, c.height, 128),
                  c.expected)
            << c.what;
        EXPECT_EQ(pixels, std::vector<unsigned char>(64, kSentinel)) << c.what;
    }
}

TEST(TexturePattern, MatchesTheStraightforwardFormByteForByte)
{
    CBenchmark_0001 b;
    struct Case
    {
        unsigned int width, height, alpha;
    };
    // The sizes cover a large square with constant and with pattern alpha, an odd-sized texture
    // and a wide, flat one.
    for (const Case& c : {Case{1024, 1024, 128}, Case{1024, 1024, 0}, Case{37, 53, 0}, Case{300, 7, 255}})
    {
        std::vector<unsigned char> expected(size_t(c.width) * c.height * 4);
        ASSERT_TRUE(referenceGenerateTexture(expected.data(), unsigned(expected.size()), c.width, c.height, c.alpha));
        const std::vector<unsigned char> pixels = generate(b, c.width, c.height, c.alpha);
        EXPECT_EQ(memcmp(pixels.data(), expected.data(), expected.size()), 0)
            << c.width << " x " << c.height << " alpha " << c.alpha;
    }
}

TEST(TexturePattern, FilterTable)
{
    CBenchmark_0001 b;
    // Modes 0 to 5 have their own filter; larger values fall back to GL_NEAREST. 4000000000 also
    // exceeds the signed 32-bit range, so it would turn negative if handled as an int.
    const unsigned int expected[] = {GL_NEAREST,
                                     GL_LINEAR,
                                     GL_NEAREST_MIPMAP_NEAREST,
                                     GL_LINEAR_MIPMAP_NEAREST,
                                     GL_NEAREST_MIPMAP_LINEAR,
                                     GL_LINEAR_MIPMAP_LINEAR,
                                     GL_NEAREST,
                                     GL_NEAREST};
    const unsigned int modes[] = {0, 1, 2, 3, 4, 5, 6, 4000000000u};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.getFiltering(modes[i]), expected[i]) << "mode " << modes[i];
}

TEST(Rand32, Sequences)
{
    CBenchmark_0001 b;
    unsigned int state = 1;
    for (unsigned int expected : {270369u, 67634689u, 2647435461u, 307599695u})
    {
        EXPECT_EQ(b.rand32(state), expected);
        // The state is passed by reference and becomes the returned number, so each call continues
        // from the last result.
        EXPECT_EQ(state, expected);
    }
    // Zero is a fixed point: a generator started there never leaves it, which is why seed 0 gives
    // constant draws.
    state = 0;
    EXPECT_EQ(b.rand32(state), 0u);
    EXPECT_EQ(b.rand32(state), 0u);
    EXPECT_EQ(state, 0u);
}
