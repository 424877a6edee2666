/*
 * Turns the text of a numeric option into a finite double of 0 or more, or throws a CUsageError
 * that quotes the option, the text and the need.
 */
#include "report/command/OptionValues.h"

#include "report/command/CommandErrors.h"
#include "report/reading/DisplayText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

double parseNonNegative(const char* option, const std::string& text, const char* need)
{
    char* end = nullptr;
    errno = 0;
    const double value = text.empty() ? -1 : strtod(text.c_str(), &end);
    // Empty text is tested first because `end` is then still null. strtod itself would skip
    // leading blanks, accept "-0" and stop quietly at the x of "2x"; errno catches 1e999.
    if (text.empty() || *end || errno || !std::isfinite(value) || value < 0 || text[0] == '-' || isspace(text[0]))
        throw CUsageError(std::string(option) + " " + displayText(text) + ": " + need);
    return value;
}

double parseSeconds(const char* option, const std::string& text)
{
    return parseNonNegative(option, text, "S must be a number of seconds, 0 or more");
}
