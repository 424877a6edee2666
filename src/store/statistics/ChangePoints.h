#pragma once

#include <cstddef>
#include <vector>

namespace velkor
{

// Where a series of runs' figures changed level: an E-divisive-means search
// (Matteson and James) places each candidate split where the energy
// distance between the two sides is greatest; a Welch t-test on the two
// sides' logarithms, not a permutation test, decides whether it is real, so
// the same series always gives the same changes. The search goes on into
// both sides of every split, real or not, leaving a least number of points
// on each side. The splits that are noise between their neighbours are
// dropped, weakest first; each that stays is placed again where the
// statistic is greatest between its neighbours; and one is reported only
// when it still holds there and moves the sides' medians by a least fraction.
struct tagChangeRules
{
    double fMinChange = 0.02;  // |after median / before median - 1|
    size_t nMinPoints = 6;     // on each side of a change
    double fMaxPValue = 0.001; // the t-test's, two-sided
};

struct tagChangePoint
{
    size_t nPosition; // the first point after the change
    size_t nBefore, nAfter; // points on each side, up to the neighbouring changes
    double fBeforeMedian, fAfterMedian;
    // The ratio of the sides' geometric means (after / before), with the
    // 95 % interval of the t-test on the logarithms.
    double fRatio, fRatioLow, fRatioHigh;
    double fPValue;
};

// The changes of a series of positive values, in order; none when a value is
// not positive (a ratio needs both sides above 0).
std::vector<tagChangePoint> changePoints(const std::vector<double>& values, const tagChangeRules& rules = {});

} // namespace velkor
