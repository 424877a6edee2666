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

namespace
{
// Decimals that show `value`'s first digit.
int decimalsOf(double value)
{
    return std::max(0, int(-std::floor(std::log10(value) + 1e-9)));
}
}

double tagScale::fraction(double value) const
{
    double at;
    if (bLogarithmic)
        at = value <= 0 ? 0 : (std::log10(value) - std::log10(fLow)) / (std::log10(fHigh) - std::log10(fLow));
    else
        at = (value - fLow) / (fHigh - fLow);
    return std::clamp(at, 0.0, 1.0);
}

std::string tagScale::label(double tick) const
{
    return number(tick, bLogarithmic ? std::max(decimalsOf(tick), nDecimals) : nDecimals);
}

namespace
{
// The largest magnitude an axis reaches: a value beyond it (or none at all)
// is drawn at the axis's end, never stretched towards infinity.
const double kAxisReach = 1e15;

double onAxis(double value, double fallback)
{
    return std::isfinite(value) ? std::clamp(value, -kAxisReach, kAxisReach) : fallback;
}
}

tagScale linearScale(double low, double high, bool fromZero)
{
    low = fromZero ? 0 : onAxis(low, 0);
    high = onAxis(high, low + 1);
    if (!(high > low))
        high = low + (low > 0 ? low : 1);
    const double step = niceAxis(high - low).fStep;
    tagScale scale = {std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step, false, {},
                      decimalsFor(step)};
    // Counted, not summed: a step lost against a large start would never end.
    const long steps = std::lround((scale.fHigh - scale.fLow) / step);
    for (long i = 0; i <= steps; ++i)
    {
        const double tick = scale.fLow + double(i) * step;
        scale.vTicks.push_back(std::fabs(tick) < step * 1e-9 ? 0 : tick);
    }
    return scale;
}

tagScale linearScaleAround(double low, double high, double share)
{
    // One value (or many equal) has no range to zoom into: it is shown
    // against 0, where a tiny margin would make it look measured to the
    // thousandth.
    if (high > 0 && !(high > low))
        return linearScale(0, high, true);
    const double margin = std::max((high - low) * share, std::fabs(high) * 0.01 + 1e-9);
    // Rates and times are never negative: a margin does not take their axis
    // below 0.
    return linearScale(low >= 0 ? std::max(0.0, low - margin) : low - margin, high + margin, false);
}

tagScale logScale(double low, double high)
{
    high = std::isfinite(high) && high > 0 ? std::min(high, kAxisReach) : 1;
    low = std::isfinite(low) && low > 0 ? std::clamp(low, 1 / kAxisReach, high) : high / 10;
    const int first = int(std::floor(std::log10(low) + 1e-9));
    const int last = std::max(first + 1, int(std::ceil(std::log10(high) - 1e-9)));
    tagScale scale = {std::pow(10.0, first), std::pow(10.0, last), true, {}, 0};
    for (int decade = first; decade <= last; ++decade)
        for (double factor : {1.0, 2.0, 5.0})
            if (factor == 1.0 || (decade < last && last - first <= 3))
                scale.vTicks.push_back(factor * std::pow(10.0, decade));
    return scale;
}

tagScale ratioScale(double low, double high)
{
    const double steps[] = {1.01, 1.02, 1.05, 1.1, 1.25, 2, 5, 10, 100, 1000, 1e4, 1e5, 1e6};
    // NaN compares false everywhere: an interval that is none reaches nowhere.
    const double reach = std::max({std::isnan(high) ? 1.0 : high, std::isnan(low) ? 1.0 : 1 / low, 1.0});
    size_t end = 0;
    while (end + 1 < std::size(steps) && steps[end] < reach)
        ++end;
    tagScale scale = {1 / steps[end], steps[end], true, {1.0}, 2};
    if (steps[end] >= 100)
    {
        // Decades, as many as keep the labels apart: every one to 10^3,
        // every other beyond.
        const int decades = int(std::lround(std::log10(steps[end])));
        const int every = decades > 3 ? 2 : 1;
        for (int decade = decades; decade > 0; decade -= every)
            scale.vTicks.insert(scale.vTicks.end(), {std::pow(10.0, decade), std::pow(10.0, -decade)});
    }
    else
        for (size_t i = end >= 1 ? end - 1 : 0; i <= end; ++i)
            scale.vTicks.insert(scale.vTicks.end(), {steps[i], 1 / steps[i]});
    std::sort(scale.vTicks.begin(), scale.vTicks.end());
    return scale;
}

tagScale frameTimeScale(double low, double high)
{
    if (!(high > 0))
        return linearScale(0, 1, true);
    if (low >= high / 10)
        return linearScale(0, high, true);
    // A frame time shown as 0 (under the clock's unit) lies at the start.
    return logScale(low > 0 ? low : high / 1000, high);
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
