#pragma once

#include <string>

// Logs made to order, the same bytes every time.

// A long run as velkor prints it: start-up lines, then `frames` frames of
// about 280 ms with a little noise and, about every 500th frame, one 400 ms
// slower; `frames` 1000000 gives about 59 MB.
std::string longRunLog(unsigned int frames);

// 6001 frames of 9 to 15 ms, the middle one of 3000 ms.
std::string outlierLog();
