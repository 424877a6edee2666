/*
 * Computes RGBA textures one texel at a time, either from sums of sine waves or from tiled source
 * images. Both functions write rows of width x 4 bytes with no padding. Only the generator is told
 * its buffer's size and checks it; the assembler relies on its caller for a large enough staging
 * buffer, source images of non-zero size, and a colour image of at least three channels, or four
 * when bFromColour is set.
 */
#include "ReferenceTextures.h"

#include <cmath>
#include <cstdint>

using namespace velkor;

namespace
{
const double kTwoPi = 6.283185307179586;

unsigned char value(float c, float r)
{
    // Two sines sum to -2..2, which maps to 0..255; a sum of 0 gives 127.5, cut to 127.
    return (unsigned char)(int)(((c + r) + 2.0f) * 63.75f);
}
}

bool referenceGenerateTexture(unsigned char* pixels, unsigned int size, unsigned int width, unsigned int height,
                              unsigned int alpha)
{
    // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which 32 bits would wrap to 0.
    if (!pixels || uint64_t(width) * height * 4 > size)
        return false;
    for (unsigned int j = 0; j < height; ++j)
    {
        // The rows span 1, 3, 5 and 7 whole periods, so the pattern repeats without a seam.
        const double a = j * kTwoPi;
        const float r1 = float(std::sin(a / height)), r3 = float(std::sin((3 * a) / height)),
                    r5 = float(std::sin((5 * a) / height));
        const float r7 = alpha == 0 ? float(std::sin((7 * a) / height)) : 0.0f;
        for (unsigned int i = 0; i < width; ++i)
        {
            const double b = i * kTwoPi;
            const float c1 = float(std::sin(b / width)), c3 = float(std::sin((3 * b) / width)),
                        c5 = float(std::sin((5 * b) / width));
            unsigned char* texel = pixels + (size_t(j) * width + i) * 4;
            texel[0] = value(c1, r1);
            texel[1] = value(c3, r3);
            texel[2] = value(c5, r5);
            if (alpha)
                texel[3] = (unsigned char)(alpha & 0xFF);
            else
                texel[3] = value(float(std::sin((7 * b) / width)), r7);
        }
    }
    return true;
}

void referenceAssembleFileTexture(unsigned char* staging, unsigned int width, unsigned int height,
                                  const tagImage& colour, const tagAlphaSource& alpha)
{
    const unsigned int w = colour.nWidth, h = colour.nHeight, c = colour.nChannels;
    for (unsigned int j = 0; j < height; ++j)
        for (unsigned int i = 0; i < width; ++i)
        {
            unsigned char* texel = staging + (size_t(j) * width + i) * 4;
            // The remainders tile the image: with w = 4, column 6 reads column 2.
            const size_t s = (size_t(i % w) + size_t(j % h) * w) * c;
            texel[0] = colour.pPixels[s];
            texel[1] = colour.pPixels[s + 1];
            texel[2] = colour.pPixels[s + 2];
            if (const tagImage* a = alpha.pImage)
            {
                const size_t t = (size_t(i % a->nWidth) + size_t(j % a->nHeight) * a->nWidth) * a->nChannels;
                // nChannel counts from 1, so 4 reads the byte at t + 3, and an image with too few
                // channels yields the constant. Zero selects no channel: one- or two-channel
                // images give their first byte, others the mean of the first three.
                if (a->nChannels < alpha.nChannel)
                    texel[3] = alpha.nConstant;
                else if (alpha.nChannel > 0)
                    texel[3] = a->pPixels[t + alpha.nChannel - 1];
                else if (a->nChannels < 3)
                    texel[3] = a->pPixels[t];
                else
                    texel[3] = (unsigned char)((a->pPixels[t] + a->pPixels[t + 1] + a->pPixels[t + 2]) / 3);
            }
            else
                texel[3] = alpha.bFromColour ? colour.pPixels[s + 3] : alpha.nConstant;
        }
}
