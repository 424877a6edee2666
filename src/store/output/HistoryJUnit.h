#pragma once

#include "store/results/HistoryResult.h"

#include <ostream>
#include <string>

namespace velkor
{

// The gate's verdict as a JUnit report, which CI systems show test by test:
// one test case per series, failed with the gate's line where the gate
// failed it, skipped where it was not judged or not gated, passed otherwise.
void writeHistoryJUnit(std::ostream& out, const tagHistoryResult& history, const std::string& figureName);

} // namespace velkor
