#pragma once

#include "TempDir.h"

#include <string>
#include <vector>

// The real velkor-report binary, run in a test's directory.
struct ReportResult
{
    int status;
    std::vector<std::string> lines;
    std::string error;
    double peakMegabytes;
};

ReportResult runReport(const TempDir& dir, std::vector<std::string> args);
// The real velkor-store binary, the same way.
ReportResult runStore(const TempDir& dir, std::vector<std::string> args);
// Any command, in the test's directory.
ReportResult runCommand(const TempDir& dir, const std::vector<std::string>& argv);
// Its standard output, its lines joined again.
std::string outputText(const ReportResult& result);
// Whether `wanted` is one of the lines.
bool contains(const std::vector<std::string>& lines, const std::string& wanted);
// Its standard error, then its standard output: all it said, for a failure's message.
std::string allOutput(const ReportResult& result);
// xmllint's output for `args`, or "failed: " and its complaint.
std::string xmllint(const TempDir& dir, const std::vector<std::string>& args);
// The XPath value of `expression` in an SVG file, which has a default namespace.
std::string svgValue(const TempDir& dir, const std::string& file, const std::string& expression);

// A log of `frames` frames of `total` ms (render and swap splitting it),
// velkor's system block first with `renderer` named.
std::string syntheticLog(int frames, const std::vector<unsigned>& totals, const std::string& renderer = "llvmpipe");
// A fast GPU's trace of 1000 frames: 980 of 14 us, 15 of `slow` and 5 of
// 134, spread through the run, 2 us apart.
std::string fastTrace(unsigned long long slow = 44);
