#include "workloads/textureset/Benchmark_0001.h"

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// A texel is stored as one 32-bit word, red in its lowest byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texel words assume little-endian byte order");

namespace
{
const double kTwoPi = 6.283185307179586;

// The four harmonics of the pattern along one axis at one index.
struct Harmonics
{
    float h1, h3, h5, h7;
};

Harmonics harmonics(unsigned int index, unsigned int count, bool withSeventh)
{
    const double a = index * kTwoPi;
    Harmonics h;
    h.h1 = float(std::sin(a / count));
    h.h3 = float(std::sin((3 * a) / count));
    h.h5 = float(std::sin((5 * a) / count));
    h.h7 = withSeventh ? float(std::sin((7 * a) / count)) : 0.0f;
    return h;
}

inline unsigned char patternValue(float column, float row)
{
    return (unsigned char)(int)(((column + row) + 2.0f) * 63.75f);
}

template <bool patternAlpha>
void fillPattern(unsigned char* pixels, unsigned int width, unsigned int height, unsigned char constantAlpha)
{
    std::vector<Harmonics> columns(width);
    for (unsigned int i = 0; i < width; ++i)
        columns[i] = harmonics(i, width, patternAlpha);

    unsigned char* texel = pixels;
    for (unsigned int j = 0; j < height; ++j)
    {
        const Harmonics r = harmonics(j, height, patternAlpha);
        for (unsigned int i = 0; i < width; ++i, texel += 4)
        {
            const Harmonics& c = columns[i];
            const uint32_t a = patternAlpha ? patternValue(c.h7, r.h7) : constantAlpha;
            const uint32_t word = uint32_t(patternValue(c.h1, r.h1)) | uint32_t(patternValue(c.h3, r.h3)) << 8 |
                                  uint32_t(patternValue(c.h5, r.h5)) << 16 | a << 24;
            memcpy(texel, &word, 4);
        }
    }
}
}

// Every sine depends on the row alone or the column alone, so the column
// sines are computed once per texture and the row sines once per row.
bool CBenchmark_0001::generateTexture(unsigned char* pixels, unsigned int size, unsigned int width,
                                      unsigned int height, unsigned int alpha)
{
    if (!pixels || U64(width) * height * 4 > size)
        return false;
    // No texel to fill: not even the column table is worth building.
    if (!width || !height)
        return true;
    if (alpha == 0)
        fillPattern<true>(pixels, width, height, 0);
    else
        fillPattern<false>(pixels, width, height, (unsigned char)(alpha & 0xFF));
    return true;
}

unsigned int CBenchmark_0001::getFiltering(unsigned int mode)
{
    switch (mode)
    {
    case 1:
        return GL_LINEAR;
    case 2:
        return GL_NEAREST_MIPMAP_NEAREST;
    case 3:
        return GL_LINEAR_MIPMAP_NEAREST;
    case 4:
        return GL_NEAREST_MIPMAP_LINEAR;
    case 5:
        return GL_LINEAR_MIPMAP_LINEAR;
    default:
        return GL_NEAREST;
    }
}

unsigned int CBenchmark_0001::rand32(unsigned int& state)
{
    unsigned int x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}
