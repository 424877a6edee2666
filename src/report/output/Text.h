#pragma once

#include "format/Types.h"

#include <ostream>
#include <string>
#include <vector>

namespace velkor
{

// Numbers with a fixed count of decimals.
std::string fixed(double value, int decimals);
// A figure with at least `digits` significant digits and at least two
// decimals, so that the small figures of fast frames (0.0271 ms) do not all
// read 0.03.
std::string significant(double value, int digits);
// A ratio of two figures: 3 decimals within a factor of 2 of 1, beyond it 3
// significant digits, thousands apart ("12 600", "0.0794"); a bound of an
// interval in the form of its estimate, so that both read alike.
std::string ratioNumber(double ratio);
std::string ratioNumber(double bound, double estimate);
// A ratio's interval, its bounds in the form of its estimate: "0.454 to 0.502".
std::string ratioInterval(double low, double high, double estimate);
// How far a ratio moved, as people read it: a percentage within a factor of
// 2 ("+3.6%", "-9.7%"), beyond it the factor ("x12 600", "x1/6.80"), where
// a percentage would read +1259900% or hide how far -99.9% is.
std::string changeAmount(double ratio);
// `text` padded on the left to `width` columns.
std::string rightAligned(const std::string& text, int width);
// `units` of `unitUs` microseconds each as milliseconds, exactly (no double
// between): whole with 0 decimals (rounded), to the microsecond with 3.
std::string exactMilliseconds(U64 units, U64 unitUs, int decimals);
// "1 frame", "2 frames".
std::string plural(U64 count, const char* noun);
std::string joined(const std::vector<std::string>& items, const char* separator = ", ");

// A table for a person: each column as wide as its widest cell needs, and
// at least its given width. The first column is aligned left, the others
// right with a space at least between them; a column of width -1 is the
// row's free text, written as it is.
class CTextTable
{
public:
    explicit CTextTable(std::vector<int> widths) : m_vWidths(std::move(widths)) {}
    void row(std::vector<std::string> cells) { m_vRows.push_back(std::move(cells)); }
    void write(std::ostream& out) const;

private:
    std::vector<int> m_vWidths;
    std::vector<std::vector<std::string>> m_vRows;
};

} // namespace velkor
