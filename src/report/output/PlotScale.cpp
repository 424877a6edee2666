#include "report/output/PlotScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velkor
{

tagAxis niceAxis(double maximum)
{
    if (!(maximum > 0) || !std::isfinite(maximum))
        maximum = 1;
    const double raw = maximum / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * magnitude;
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * magnitude >= raw)
        {
            step = factor * magnitude;
            break;
        }
    return {std::ceil(maximum / step - 1e-9) * step, step};
}

std::string number(double value, int decimals)
{
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s.find('.') != std::string::npos)
    {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

int decimalsFor(double step)
{
    return std::max(0, int(-std::floor(std::log10(step))) + 1);
}

} // namespace velkor
