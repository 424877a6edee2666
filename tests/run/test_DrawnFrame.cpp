// Whether a frame read back shows the scene, on frames made to order: a
// clear colour, a scene in the middle, and a driver's blank answer.
#include "run/DrawnFrame.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velkor;

namespace
{
const unsigned char kClear[3] = {51, 77, 77};

// A width x height frame of the clear colour (as `clear` reads it back),
// with a block of another colour covering `covered` pixels from (10, 10).
std::vector<unsigned char> frame(size_t width, size_t height, const unsigned char (&clear)[3], size_t covered)
{
    std::vector<unsigned char> rgba(width * height * 4);
    for (size_t i = 0; i < width * height; ++i)
        for (int channel = 0; channel < 4; ++channel)
            rgba[i * 4 + size_t(channel)] = channel < 3 ? clear[channel] : 255;
    for (size_t n = 0; n < covered; ++n)
    {
        const size_t x = 10 + n % 20, y = 10 + n / 20;
        unsigned char* pixel = &rgba[(y * width + x) * 4];
        pixel[0] = 200, pixel[1] = 120, pixel[2] = 40;
    }
    return rgba;
}
}

TEST(DrawnFrame, TheSceneAgainstItsClearColour)
{
    const unsigned char rounded[3] = {49, 81, 74}; // a 5-6-5 surface's clear, read back as bytes
    const std::vector<unsigned char> blank(100 * 50 * 4, 0);
    struct Case
    {
        const char* what;
        std::vector<unsigned char> rgba;
        bool cleared, drawn;
        double covered;
    };
    const Case cases[] = {
        {"a scene of 400 of 5000 pixels", frame(100, 50, kClear, 400), true, true, 8.0},
        {"the clear rounded by a 5-6-5 surface", frame(100, 50, rounded, 400), true, true, 8.0},
        {"the clear alone (nothing drawn over it)", frame(100, 50, kClear, 0), true, false, 0.0},
        {"4 stray pixels, under a tenth of a percent", frame(100, 50, kClear, 4), true, false, 0.08},
        {"a blank frame: not even the clear", blank, false, false, 0.0},
        {"no pixels read", {}, false, false, 0.0},
    };
    for (const Case& c : cases)
    {
        const tagDrawnFrame drawn = drawnFrameOf(c.rgba, c.rgba.empty() ? 0 : 100, 50, kClear);
        EXPECT_EQ(drawn.bCleared, c.cleared) << c.what;
        EXPECT_EQ(drawn.drawn(), c.drawn) << c.what;
        EXPECT_DOUBLE_EQ(drawn.fCoveredPercent, c.covered) << c.what;
    }
    const std::vector<tagSystemValue> lines = drawnLines(drawnFrameOf(frame(100, 50, kClear, 400), 100, 50, kClear));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(systemLine(lines[0]), "drawn : yes");
    EXPECT_EQ(systemLine(lines[1]), "drawn.coverage : 8.0");
}
