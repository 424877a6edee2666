/*
 * Makes arbitrary bytes fit to show to a person or to put into XML. displayText walks the input
 * one sequence at a time: decode checks it and gives its code point, then invisibleFormat and
 * displayable settle whether it is shown by number, copied or replaced. xmlText escapes the result
 * of displayText, so it meets valid UTF-8 only.
 */
#include "report/reading/DisplayText.h"

#include <cstdio>
#include <utility>

namespace velkor
{

namespace
{
const char* const kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `p` and its code point, or 0.
size_t decode(const unsigned char* p, size_t left, unsigned long& codePoint)
{
    // Reads a byte at once, so `left` must be at least 1.
    const unsigned char lead = p[0];
    size_t length;
    unsigned long minimum;
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    // The lead byte sets the length and the least code point that needs that length. A smaller one
    // is an overlong form: C0 AF decodes to 0x2F, below 0x80, and is refused.
    if ((lead & 0xE0) == 0xC0)
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    else
        return 0;
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 80 AE goes from 0x2 to 0x80 to 0x202E.
        codePoint = codePoint << 6 | (p[i] & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

// Characters that show nothing of their own but change how the text
// around them shows: direction overrides and isolates (which reverse a
// heading on screen), zero-width characters, marks of joining and of tags.
bool invisibleFormat(unsigned long codePoint)
{
    const std::pair<unsigned long, unsigned long> ranges[] = {
        {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
        {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    for (const auto& [first, last] : ranges)
        if (codePoint >= first && codePoint <= last)
            return true;
    return false;
}

// "<U+202E>": a character shown by its number.
std::string codePointText(unsigned long codePoint)
{
    // The longest text, "<U+10FFFF>", takes 10 characters and its terminator.
    char text[16];
    snprintf(text, sizeof text, "<U+%04lX>", codePoint);
    return text;
}

bool displayable(unsigned long codePoint)
{
    // Newlines and tabs count as controls, so a caller that wants to keep lines must split the
    // text first, as svgText does.
    const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
    // The mask ignores the plane and the lowest bit, so it finds the last two code points of each
    // plane, such as 0x1FFFF.
    const bool nonCharacter = (codePoint & 0xFFFE) == 0xFFFE || (codePoint >= 0xFDD0 && codePoint <= 0xFDEF);
    return !control && !nonCharacter;
}
}

std::string displayText(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left)
    {
        unsigned long codePoint = 0;
        const size_t length = decode(p, left, codePoint);
        if (length && invisibleFormat(codePoint))
            shown += codePointText(codePoint);
        else if (length && displayable(codePoint))
            shown.append(reinterpret_cast<const char*>(p), length);
        else
            shown += kReplacement;
        // After an invalid sequence only one byte is skipped, so a good character behind it
        // survives: C3 followed by 'A' shows U+FFFD and then "A".
        const size_t step = length ? length : 1;
        p += step;
        left -= step;
    }
    return shown;
}

std::string xmlText(const std::string& text)
{
    std::string escaped;
    // Testing single bytes is enough, because the bytes of longer UTF-8 sequences are all 0x80 or
    // above and match no case here.
    for (char c : displayText(text))
        switch (c)
        {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    return escaped;
}

} // namespace velkor
