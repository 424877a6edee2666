#pragma once

#include <string>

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
// `value` with at most `decimals` decimals, trailing zeros dropped.
std::string number(double value, int decimals = 1);
// Decimals that tell the ticks of a step apart.
int decimalsFor(double step);

} // namespace velkor
