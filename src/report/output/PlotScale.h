#pragma once

#include <string>
#include <vector>

namespace velkor
{

// Axis scales and numbers for the SVG plots.

struct tagAxis
{
    double fMax;  // the axis's end, a whole number of steps
    double fStep; // between labelled ticks
};

// An axis from 0 past `maximum` in 1, 2 or 5 times a power of ten steps.
tagAxis niceAxis(double maximum);
// A value axis, linear or logarithmic, and its labelled ticks: where the
// values lie on it, and what its ticks read.
struct tagScale
{
    double fLow, fHigh; // the axis's ends
    bool bLogarithmic;
    std::vector<double> vTicks;
    int nDecimals; // of the labels; on a logarithmic axis, at least this many, and each tick's first digit

    // Where `value` lies from the axis's start (0) to its end (1), clamped;
    // on a logarithmic axis a value at or under 0 lies at its start.
    double fraction(double value) const;
    std::string label(double tick) const;
};

// From a tick at or under `low` (0 when `fromZero`) to one at or over
// `high`, in steps of 1, 2 or 5 times a power of ten.
tagScale linearScale(double low, double high, bool fromZero);
// A linear scale that starts near the values from `low` to `high`, not at
// 0: a margin of `share` of their range, and at least a hundredth of `high`,
// never below 0 for values that are not; from 0 for a single value.
tagScale linearScaleAround(double low, double high, double share);
// From the decade at or under `low` to the one at or over `high`: a tick
// at 1, 2 and 5 of each decade over three decades or fewer, at each decade
// over more.
tagScale logScale(double low, double high);
// Ratios on a logarithmic axis around 1, so that halving and doubling lie
// as far from it: ticks at 1 and at two pairs r and 1/r (0.5, 0.8, 1, 1.25, 2).
tagScale ratioScale(double low, double high);
// Frame times from `low` (the least shown, 0 allowed) to `high`: linear from
// 0, or logarithmic where they span more than a decade or sit near 0, so
// that neither a fast GPU's nor a slow one's frames crowd against an axis.
tagScale frameTimeScale(double low, double high);

// `value` with at most `decimals` decimals, trailing zeros dropped.
std::string number(double value, int decimals = 1);
// Decimals that tell the ticks of a step apart.
int decimalsFor(double step);

} // namespace velkor
