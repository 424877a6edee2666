/*
 * Compares one frame's pixels with the clear colour, corners first, and turns the share that
 * differs into the drawn and coverage lines.
 */
#include "run/DrawnFrame.h"

#include <cstdio>
#include <cstdlib>

namespace velkor
{

namespace
{
const int kClearTolerance = 8;

bool isClear(const unsigned char* pixel, const unsigned char (&clear)[3])
{
    // Only red, green and blue are compared; the pixel's alpha byte plays no part.
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(int(pixel[channel]) - int(clear[channel])) > kClearTolerance)
            return false;
    return true;
}
}

tagDrawnFrame drawnFrameOf(const std::vector<unsigned char>& rgba, size_t width, size_t height,
                           const unsigned char (&clear)[3])
{
    const size_t pixels = width * height;
    // Also keeps width - 1 and height - 1 below from wrapping round at zero.
    if (!pixels || rgba.size() < pixels * 4)
        return {false, 0};
    auto at = [&](size_t x, size_t y) { return &rgba[(y * width + x) * 4]; };
    const bool cleared = isClear(at(0, 0), clear) && isClear(at(width - 1, 0), clear) &&
                         isClear(at(0, height - 1), clear) && isClear(at(width - 1, height - 1), clear);
    // A frame the clear never reached holds no scene either: nothing of it
    // was drawn.
    if (!cleared)
        return {false, 0};
    size_t covered = 0;
    for (size_t i = 0; i < pixels; ++i)
        covered += !isClear(&rgba[i * 4], clear);
    return {true, 100.0 * double(covered) / double(pixels)};
}

std::vector<tagSystemValue> drawnLines(const tagDrawnFrame& frame)
{
    char coverage[32];
    // Rounded for display only: a share of 0.06 prints as 0.1, while drawn() compares the full
    // value and says no.
    snprintf(coverage, sizeof coverage, "%.1f", frame.fCoveredPercent);
    return {{g_strSystemNames[kSystemDrawn], frame.drawn() ? "yes" : "no"},
            {g_strSystemNames[kSystemDrawnCoverage], coverage}};
}

} // namespace velkor
