#pragma once

#include "format/SystemBlock.h"

#include <cstddef>
#include <vector>

namespace velkor
{

// Whether a run drew its scene, from one frame read back after the timed
// frames: a driver that draws nothing (Mesa's no-op driver) answers every
// call at once, and its rates measure no drawing at all.
struct tagDrawnFrame
{
    // The frame's corners hold the clear colour: the clear reached it. The
    // cube never covers them.
    bool bCleared;
    // The share of the frame's pixels that are not the clear colour: what
    // the scene covers, in percent.
    double fCoveredPercent;

    bool drawn() const { return bCleared && fCoveredPercent >= kLeastCoveredPercent; }
    // Under this, a few stray pixels rather than a cube.
    static constexpr double kLeastCoveredPercent = 0.1;
};

// The frame's RGBA bytes, rows of `width` pixels, against the clear colour's
// red, green and blue bytes: a pixel within a few steps of it in each (a
// 5- or 6-bit channel rounds otherwise than an 8-bit one) is the clear's.
tagDrawnFrame drawnFrameOf(const std::vector<unsigned char>& rgba, size_t width, size_t height,
                           const unsigned char (&clear)[3]);

// The lines velkor prints after its frames: drawn (yes or no, which splits
// series: a blank run measured another thing) and drawn.coverage (the
// percent, which differs from run to run with the cube's angle).
std::vector<tagSystemValue> drawnLines(const tagDrawnFrame& frame);

} // namespace velkor
