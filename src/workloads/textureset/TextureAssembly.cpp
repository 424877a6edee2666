/*
 * Combines a colour image and an alpha source into RGBA texels. The alpha rule is chosen once per
 * texture by alphaMode, and a switch then enters the instance of fill made for that rule, so the
 * texel loop does not work it out again. Inside fill, separate cursors walk the colour and alpha
 * images, which lets each repeat at its own size.
 */
#include "workloads/textureset/TextureAssembly.h"

#include <cstddef>

namespace velkor
{

namespace
{
enum class AlphaMode
{
    Constant,
    ColourChannel,
    ImageMean,
    ImageByte,
};

// An image walked in both directions with wrap-around, without a division
// per texel.
class WrappingCursor
{
public:
    // Keeps only pointers, so the image and its pixels must outlive the cursor. startRow has to
    // come before pixel, as there is no row until then.
    explicit WrappingCursor(const tagImage& image)
        : m_pImage(&image), m_nRowBytes(image.nWidth * image.nChannels)
    {
    }
    void startRow(unsigned int row)
    {
        // Widened before multiplying, so that the byte offset of a row in a large image does not
        // overflow 32 bits. The height must not be 0.
        m_pRow = m_pImage->pPixels + size_t(row % m_pImage->nHeight) * m_nRowBytes;
        m_nOffset = 0;
    }
    const unsigned char* pixel() const { return m_pRow + m_nOffset; }
    void next()
    {
        m_nOffset += m_pImage->nChannels;
        // Testing for equality is enough because a row is a whole number of pixels: at width 2
        // with 3 channels the offsets go 0, 3, 0.
        if (m_nOffset == m_nRowBytes)
            m_nOffset = 0;
    }

private:
    const tagImage* m_pImage;
    unsigned int m_nRowBytes;
    const unsigned char* m_pRow = nullptr;
    unsigned int m_nOffset = 0;
};

// An alpha image takes precedence over bFromColour, even when it lacks the requested channel:
// asking a 3-channel image for channel 4 gives the constant. `byte` matters only for ImageByte.
AlphaMode alphaMode(const tagAlphaSource& alpha, unsigned int& byte)
{
    byte = 0;
    if (!alpha.pImage)
        return alpha.bFromColour ? AlphaMode::ColourChannel : AlphaMode::Constant;
    const unsigned int channels = alpha.pImage->nChannels;
    if (channels < alpha.nChannel)
        return AlphaMode::Constant;
    if (alpha.nChannel > 0)
    {
        byte = alpha.nChannel - 1;
        return AlphaMode::ImageByte;
    }
    // A grey mask has one colour channel: its mean is that channel.
    return channels >= 3 ? AlphaMode::ImageMean : AlphaMode::ImageByte;
}

template <AlphaMode mode>
void fill(unsigned char* staging, unsigned int width, unsigned int height, const tagImage& colour,
          const tagAlphaSource& alpha, unsigned int alphaByte)
{
    const bool readsAlphaImage = mode == AlphaMode::ImageMean || mode == AlphaMode::ImageByte;
    WrappingCursor colours(colour);
    // The colour image merely gives the cursor something to refer to when no alpha image is read,
    // since pImage may then be null; this cursor is not used in those modes.
    WrappingCursor alphas(readsAlphaImage ? *alpha.pImage : colour);
    unsigned char* texel = staging;
    for (unsigned int j = 0; j < height; ++j)
    {
        colours.startRow(j);
        if (readsAlphaImage)
            alphas.startRow(j);
        for (unsigned int i = 0; i < width; ++i, texel += 4)
        {
            const unsigned char* c = colours.pixel();
            texel[0] = c[0];
            texel[1] = c[1];
            texel[2] = c[2];
            if (mode == AlphaMode::Constant)
                texel[3] = alpha.nConstant;
            else if (mode == AlphaMode::ColourChannel)
                texel[3] = c[3];
            else if (mode == AlphaMode::ImageMean)
            {
                const unsigned char* a = alphas.pixel();
                // The sum is formed in unsigned int, where it cannot wrap at 255, and the division
                // rounds down: 255, 255 and 254 give 254. A fourth channel is ignored.
                texel[3] = (unsigned char)((unsigned(a[0]) + a[1] + a[2]) / 3);
            }
            else
                texel[3] = alphas.pixel()[alphaByte];
            colours.next();
            if (readsAlphaImage)
                alphas.next();
        }
    }
}
}

void assembleFileTexture(unsigned char* staging, unsigned int width, unsigned int height, const tagImage& colour,
                         const tagAlphaSource& alpha)
{
    unsigned int alphaByte = 0;
    // The mode is known only at run time but fill takes it as a template argument, so a new mode
    // needs a case here as well as a branch in fill.
    switch (alphaMode(alpha, alphaByte))
    {
    case AlphaMode::Constant:
        fill<AlphaMode::Constant>(staging, width, height, colour, alpha, alphaByte);
        break;
    case AlphaMode::ColourChannel:
        fill<AlphaMode::ColourChannel>(staging, width, height, colour, alpha, alphaByte);
        break;
    case AlphaMode::ImageMean:
        fill<AlphaMode::ImageMean>(staging, width, height, colour, alpha, alphaByte);
        break;
    case AlphaMode::ImageByte:
        fill<AlphaMode::ImageByte>(staging, width, height, colour, alpha, alphaByte);
        break;
    }
}

} // namespace velkor
