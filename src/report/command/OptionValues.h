#pragma once

#include <string>

// A number of 0 or more as given for `option`; refused (CUsageError) with
// "OPTION TEXT: `need`" when it is anything else.
double parseNonNegative(const char* option, const std::string& text, const char* need);
// A number of seconds, 0 or more.
double parseSeconds(const char* option, const std::string& text);
