/*
 * Turns the text of command-line options into checked numbers, figures and a warm-up. A value that
 * does not fit ends in a CUsageError that quotes the option and the text as given. The seconds and
 * above-zero parsers build on parseNonNegative, and warmUpOption joins the whole-number and
 * seconds parsers.
 */
#include "command/OptionValues.h"

#include "command/UsageError.h"
#include "format/TimingLine.h"
#include "report/reading/DisplayText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace velkor
{

double parseNonNegative(const char* option, const std::string& text, const char* need)
{
    char* end = nullptr;
    errno = 0;
    const double value = text.empty() ? -1 : strtod(text.c_str(), &end);
    // Empty text is tested first because `end` is still null then. `*end` refuses a tail as in
    // "5s", errno an overflow such as "1e999", and the sign test "-0", which is not below 0.
    // strtod would skip a leading space, so that is refused here.
    if (text.empty() || *end || errno || !std::isfinite(value) || value < 0 || text[0] == '-' || isspace(text[0]))
        throw CUsageError(std::string(option) + " " + displayText(text) + ": " + need);
    return value;
}

double parsePositive(const char* option, const std::string& text, double most, const char* need)
{
    const double value = parseNonNegative(option, text, need);
    if (value <= 0 || value > most)
        throw CUsageError(std::string(option) + " " + displayText(text) + ": " + need);
    return value;
}

unsigned long long parseWholeNumber(const char* option, const std::string& text, unsigned long long least)
{
    U64 value = 0;
    if (!readWholeDecimal(text.data(), text.data() + text.size(), value) || value < least)
        throw CUsageError(std::string(option) + " " + displayText(text) + ": give a whole number from " +
                          std::to_string(least) + " up");
    return value;
}

tagMetricId metricOption(const std::string& key, const std::vector<tagMetricId>& figures)
{
    if (const std::optional<tagMetricId> metric = metricOfKey(key, figures))
        return *metric;
    throw CUsageError("--metric " + displayText(key) + ": the figures are " + metricKeys(figures));
}

std::string metricKeys(const std::vector<tagMetricId>& figures)
{
    std::string keys;
    // The separator goes before a key once `keys` holds something, so none trails; an empty list
    // gives an empty string.
    for (const tagMetricId& metric : figures)
        keys += (keys.empty() ? "" : ", ") + metricKey(metric);
    return keys;
}

double parseSeconds(const char* option, const std::string& text)
{
    return parseNonNegative(option, text, "S must be a number of seconds, 0 or more");
}

std::optional<tagWarmUp> warmUpOption(const std::string& skip, const std::string& skipSeconds)
{
    // Tests the texts, not the numbers: "--skip 0" still yields a warm-up, of 0 frames and 0
    // seconds.
    if (skip.empty() && skipSeconds.empty())
        return std::nullopt;
    tagWarmUp warmUp;
    warmUp.nFrames = skip.empty() ? 0 : parseWholeNumber("--skip", skip, 0);
    warmUp.fSeconds = skipSeconds.empty() ? 0 : parseSeconds("--skip-seconds", skipSeconds);
    return warmUp;
}

} // namespace velkor
