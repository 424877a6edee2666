#pragma once

#include "FrameReport.h"

#include <optional>
#include <string>
#include <vector>

// What a set of runs keeps of each run: its headline figures and its
// frame-time distribution.
struct tagRunFigures
{
    std::string strName;
    U64 nFrames = 0;
    U64 nSkipped = 0;
    double fAverageFps = 0;
    double fMedianMs = 0;
    std::optional<double> fP99Ms;
    double fMaxMs = 0;
    double fPhaseMedianMs[kPhaseTotal] = {};
    std::vector<tagSystemEntry> vSystem;
    std::vector<tagProblemLine> vProblems;
    CValueHistogram stTotals;
    U64 nUnitUs = 1000;
};

tagRunFigures figuresOf(const CFrameReport& report, const std::string& name);

// A figure over the runs of a set.
struct tagSpread
{
    double fMedian;
    double fMin;
    double fMax;
    double fCv; // standard deviation over mean, across runs
};
tagSpread spreadOf(const std::vector<double>& values);

// Why the runs of a set disagree more than noise explains.
struct tagSetWarning
{
    std::string strKind; // "clusters", "first-run", "outlier", "system", "problems", "no-frames"
    std::string strText;
    std::vector<std::string> vRuns;
};

// Warnings about the spread of the average rate over runs: two clusters, a
// slow first run, a run far from the others.
std::vector<tagSetWarning> spreadWarnings(const std::vector<double>& values, const std::vector<std::string>& names);
// The runs split into two clusters of one figure (`what`, such as "render
// median (ms)"), each of two runs or more, with a gap between them that noise
// does not explain.
std::optional<tagSetWarning> clusterWarning(const std::vector<double>& values, const std::vector<std::string>& names,
                                            const std::string& what);
// Warnings about the runs themselves: different systems, reported problems,
// runs without frames.
std::vector<tagSetWarning> runWarnings(const std::vector<tagRunFigures>& runs);

// The system entries in which two blocks differ, as "name: first | second".
std::vector<std::string> systemDifferences(const std::vector<tagSystemEntry>& first,
                                           const std::vector<tagSystemEntry>& second);
