/*
 * Formats figures, ratios and tables for reports. The ratio functions share withinTwice, which
 * chooses between a fixed form near 1 and writtenOut's significant digits farther away. CTextTable
 * gathers rows first, and write() measures them all before it prints one, so a late wide cell
 * widens the whole column.
 */
#include "report/output/Text.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace velkor
{

std::string fixed(double value, int decimals)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

namespace
{
bool withinTwice(double ratio)
{
    // Both ends count as within. NaN fails both comparisons, so callers test for finite values
    // themselves before taking a logarithm.
    return ratio >= 0.5 && ratio <= 2;
}

// A positive number to `digits` significant digits, written out, its whole
// part of five digits or more grouped by thousands.
std::string writtenOut(double value, int digits)
{
    const int magnitude = int(std::floor(std::log10(value)));
    if (magnitude >= digits)
    {
        // Rounds away the digits beyond those asked for: 12599.6 to 3 digits has magnitude 4 and
        // step 100, and becomes 12600.
        const double step = std::pow(10.0, magnitude - digits + 1);
        value = std::round(value / step) * step;
    }
    std::string text = fixed(value, std::max(0, digits - 1 - magnitude));
    // Without a point find() gives npos, and the minimum makes the whole text the integer part.
    const size_t whole = std::min(text.find('.'), text.size());
    // Works from the right, so an insertion does not shift the places still to come: "1234567" is
    // split at 4, then at 1. The test against 3 keeps the unsigned index from wrapping below zero.
    if (whole >= 5)
        for (size_t at = whole - 3; at > 0; at = at > 3 ? at - 3 : 0)
            text.insert(at, " ");
    return text;
}
}

std::string ratioNumber(double ratio)
{
    return ratioNumber(ratio, ratio);
}

std::string ratioNumber(double bound, double estimate)
{
    // The estimate picks the form, not the bound: 2.1 reads "2.100" beside an estimate of 1.9, but
    // "2.10" beside 2.2.
    if (withinTwice(estimate) || !std::isfinite(bound) || bound <= 0)
        return fixed(bound, 3);
    return writtenOut(bound, 3);
}

std::string ratioInterval(double low, double high, double estimate)
{
    return ratioNumber(low, estimate) + " to " + ratioNumber(high, estimate);
}

std::string changeAmount(double ratio)
{
    if (withinTwice(ratio) || !std::isfinite(ratio) || ratio <= 0)
    {
        // fixed() writes a minus itself, so only the plus is added; a ratio of 0 gives "-100.0%".
        const double percent = 100 * (ratio - 1);
        return (percent >= 0 ? "+" : "") + fixed(percent, 1) + "%";
    }
    return ratio > 1 ? "x" + writtenOut(ratio, 3) : "x1/" + writtenOut(1 / ratio, 3);
}

std::string significant(double value, int digits)
{
    // Zero, infinities and NaN have no usable logarithm and take magnitude 0.
    const int magnitude = value != 0 && std::isfinite(value) ? int(std::floor(std::log10(std::fabs(value)))) : 0;
    // With 3 digits, 0.0271 has magnitude -2 and gets 4 decimals; 123.456 would get 0, and the
    // clamp raises that to 2.
    return fixed(value, std::clamp(digits - 1 - magnitude, 2, 6));
}

std::string exactMilliseconds(U64 units, U64 unitUs, int decimals)
{
    // The product of two 64-bit numbers fits in 128 bits, so this cannot overflow.
    const unsigned __int128 micro = (unsigned __int128)units * unitUs;
    const auto digits = [](unsigned __int128 value) {
        std::string text;
        do
            text.insert(text.begin(), char('0' + int(value % 10)));
        while ((value /= 10) != 0);
        return text;
    };
    // Adding 500 before the division rounds halves up: 1500 microseconds give "2".
    if (decimals <= 0)
        return digits((micro + 500) / 1000);
    // The remainder loses its leading zeros as a number, so they are put back: 5008 microseconds
    // give "5.008", not "5.8".
    const std::string fraction = digits(micro % 1000);
    return digits(micro / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

std::string rightAligned(const std::string& text, int width)
{
    return std::string(size_t(std::max(0, width - int(text.size()))), ' ') + text;
}

std::string plural(U64 count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? separator : "") + items[i];
    return text;
}

void CTextTable::write(std::ostream& out) const
{
    std::vector<int> widths = m_vWidths;
    for (const std::vector<std::string>& cells : m_vRows)
        for (size_t c = 0; c < cells.size() && c < widths.size(); ++c)
            if (widths[c] >= 0)
                widths[c] = std::max(widths[c], int(cells[c].size()) + 1);
    for (const std::vector<std::string>& cells : m_vRows)
    {
        for (size_t c = 0; c < cells.size(); ++c)
        {
            // Cells past the last given column are written as free text, like those of width -1.
            // In the first column the subtraction below cannot go negative, since the pass above
            // made the width larger than each cell.
            const int width = c < widths.size() ? widths[c] : -1;
            if (width < 0)
                out << cells[c];
            else if (c == 0)
                out << cells[c] << std::string(size_t(width - int(cells[c].size())), ' ');
            else
                out << rightAligned(cells[c], width);
        }
        out << "\n";
    }
}

} // namespace velkor
