#pragma once

namespace velkor
{

// A decoded image: rows one after the other, `nChannels` bytes per pixel.
struct tagImage
{
    const unsigned char* pPixels;
    unsigned int nWidth;
    unsigned int nHeight;
    unsigned int nChannels;
};

// Where the alpha of an assembled texel comes from.
struct tagAlphaSource
{
    const tagImage* pImage;     // a separate alpha image, or null
    unsigned int nChannel;      // of that image: 0 the mean of its colour channels, 1 to 4 its channel 0 to 3
    unsigned char nConstant;    // used when there is no alpha to read
    bool bFromColour;           // without an alpha image: the colour image's own fourth channel
};

// Fills width x height RGBA texels, row after row, from a colour image of 3
// or 4 channels: a larger target repeats the image, a smaller one takes its
// top-left part. `staging` must hold width x height x 4 bytes.
void assembleFileTexture(unsigned char* staging, unsigned int width, unsigned int height, const tagImage& colour,
                         const tagAlphaSource& alpha);

} // namespace velkor
