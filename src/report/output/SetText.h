#pragma once

#include "report/output/Text.h"
#include "report/results/ComparisonResult.h"

#include <ostream>
#include <string>

namespace velkor
{

// How a metric is named for a person, and its JSON key.
std::string metricName(const tagMetricId& metric);
// A warning's kind for scripts, and the warning in words.
const char* warningKind(const tagSetWarning& warning);
std::string warningText(const tagSetWarning& warning);
// The warning of a comparison whose sets' figures differ in resolution.
std::string mixedResolutionText();
// Why figures of whole milliseconds are left out: frames too short for them.
std::string belowResolutionText(U64 unitUs);
// "name: first | second"
std::string differenceText(const tagSystemDifference& difference);

void writeSetSummary(std::ostream& out, const tagSetResult& set);
void writeComparison(std::ostream& out, const tagComparisonResult& comparison);

} // namespace velkor
