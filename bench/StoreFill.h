#pragma once

#include <string>

// A store of `runs` made-up runs, as many rows each as a real run has (a
// system block of 24 entries, 40 figures, two labels, a small frame blob),
// written in one transaction: its average rate steps down 5 % for a stretch
// of runs in the middle of each board's series.
void fillStore(const std::string& path, long runs);
