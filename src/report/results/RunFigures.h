#pragma once

#include "report/results/RunResult.h"
#include "report/results/SetResult.h"

#include <string>
#include <vector>

namespace velkor
{

// The figures of a run that outlive it: what a store keeps of each run and a
// history follows, each by a key that does not change when an output's
// layout does ("average_fps", "phases.tot.p99"). A key named here is a
// promise to every store that holds it; renaming one needs a migration of
// the stores.

// Which way a figure gets better: a rate up, a time down; a count, a share
// or a setting neither.
enum class EBetter
{
    Higher,
    Lower,
    Neither,
};

// The warm-up the figures were computed without: the run read again needs it.
inline constexpr char g_strWarmUpFramesKey[] = "warm_up.frames";
inline constexpr char g_strWarmUpSecondsKey[] = "warm_up.seconds";

struct tagRunFigure
{
    std::string strKey;
    double fValue;
};

// Every figure of `run` that it has a number for; a figure it has none for
// (too few frames, no trace) is left out.
std::vector<tagRunFigure> runFigures(const tagRunResult& run);
// Which way the figure `key` gets better.
EBetter figureBetter(const std::string& key);
// The key of a set's metric: "average_fps", "phases.tot.p99", ...
std::string figureKey(const tagMetricId& metric);

} // namespace velkor
