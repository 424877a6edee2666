#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velkor
{

// Figures over the runs of a set: one value per run.

double median(std::vector<double> values);
// The arithmetic mean; 0 without values.
double mean(const std::vector<double>& values);

struct tagSpread
{
    double fMedian;
    double fMin;
    double fMax;
    double fCv; // sample standard deviation over mean, across runs
};
tagSpread spreadOf(const std::vector<double>& values);

// The runs split into two groups, each of two runs or more, with a gap
// between them that noise does not explain and that is wider than the
// values' resolution (whole milliseconds of a log: a median of 0 against 1
// is no gap). Indices into the values, each group in run order.
struct tagClusters
{
    std::vector<size_t> vLow;
    std::vector<size_t> vHigh;
    double fLowMin, fLowMax, fHighMin, fHighMax;
};
std::optional<tagClusters> findClusters(const std::vector<double>& values, double resolution = 0);

// A run far from the median of the others (robust: the median absolute
// deviation, and a least share of the median).
struct tagFarRun
{
    size_t nIndex;
    double fValue;
    double fOthersMedian;
};
// The first run, when it lies far below the rest.
std::optional<tagFarRun> slowFirstRun(const std::vector<double>& values);
// Every later run far from the others, with four runs or more.
std::vector<tagFarRun> farRuns(const std::vector<double>& values);

} // namespace velkor
