#pragma once

#include "report/results/SetResult.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// A number of 0 or more as given for `option`; refused (CUsageError) with
// "OPTION TEXT: `need`" when it is anything else.
double parseNonNegative(const char* option, const std::string& text, const char* need);
// A count as velkor writes numbers, digits without a sign or a leading zero,
// of `least` or more; refused with "OPTION TEXT: give a whole number from
// LEAST up" when it is anything else.
unsigned long long parseWholeNumber(const char* option, const std::string& text, unsigned long long least);
// The keys of the figures, for a person: "average_fps, median_ms, ...".
std::string metricKeys(const std::vector<tagMetricId>& figures);
// The figure a --metric KEY names among `figures`; a usage error naming
// their keys when it names none.
tagMetricId metricOption(const std::string& key, const std::vector<tagMetricId>& figures);
// A number of seconds, 0 or more.
double parseSeconds(const char* option, const std::string& text);
// The warm-up that --skip N and --skip-seconds S name; empty when neither is given.
std::optional<tagWarmUp> warmUpOption(const std::string& skip, const std::string& skipSeconds);
// A number above 0 and at most `most`; refused with "OPTION TEXT: `need`".
double parsePositive(const char* option, const std::string& text, double most, const char* need);

} // namespace velkor
