// Writes the cube benchmark's texture: a 512 x 512 checkerboard whose four
// quadrants have their own hue (red top left, green top right, blue bottom
// left, yellow bottom right) and a white corner marker in the top-left cell,
// so that orientation, mirroring and scale show at a glance on the cube.
#include <stb_image_write.h>

#include <cstdio>
#include <vector>

namespace
{
const int kSize = 512;
const int kCell = 64;
const int kQuality = 90;

struct Rgb
{
    unsigned char r, g, b;
};

Rgb texel(int x, int y)
{
    static const Rgb hues[2][2] = {{{220, 40, 40}, {40, 200, 60}}, {{50, 80, 220}, {230, 210, 40}}};
    const Rgb hue = hues[y >= kSize / 2][x >= kSize / 2];
    if (x < kCell && y < kCell && x + y < kCell)
        return {255, 255, 255};
    const bool dark = ((x / kCell) + (y / kCell)) % 2 != 0;
    if (!dark)
        return hue;
    return {static_cast<unsigned char>(hue.r / 3), static_cast<unsigned char>(hue.g / 3),
            static_cast<unsigned char>(hue.b / 3)};
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s OUTPUT.jpg\n", argv[0]);
        return 2;
    }
    std::vector<Rgb> pixels(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            pixels[size_t(y) * kSize + x] = texel(x, y);
    if (!stbi_write_jpg(argv[1], kSize, kSize, 3, pixels.data(), kQuality))
    {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
