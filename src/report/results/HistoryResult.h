#pragma once

#include "report/statistics/ChangePoints.h"
#include "report/store/Store.h"

#include <optional>
#include <string>
#include <vector>

// What `history` is asked for.
struct tagHistoryQuery
{
    std::string strFigure;              // a stored figure's path
    std::vector<tagStoreEntry> vWhere;  // label or system entry = value, all of them
    std::string strBy;                  // the label that orders the points; empty: time
    tagChangeRules stRules;
};

// Whether a larger value of the figure is better (rates), not worse (times).
bool figureHigherIsBetter(const std::string& figure);

struct tagHistoryPoint
{
    const tagStoreRun* pRun;
    double fValue;
    std::string strOrder; // the --by label's value; empty when ordered by time
};

// A stretch of the series between changes: its level and run-to-run spread.
struct tagHistorySegment
{
    size_t nFirst, nLast; // points [nFirst, nLast)
    double fMedian;
    double fLow, fHigh; // the middle 80 % of its points (nearest rank)
};

// Runs of one configuration and one set of labels (but the ordering one).
struct tagHistorySeries
{
    std::string strConfiguration;
    std::vector<tagStoreEntry> vLabels;
    std::vector<tagHistoryPoint> vPoints;
    std::vector<tagChangePoint> vChanges;
    std::vector<tagHistorySegment> vSegments;
    const tagStoreRun& first() const { return *vPoints.front().pRun; }
};

struct tagHistoryResult
{
    tagHistoryQuery stQuery;
    std::vector<tagStoreRun> vRuns; // as read, the points pointing into them
    std::vector<tagHistorySeries> vSeries;
    size_t nInterrupted = 0; // left out
    size_t nWithoutFigure = 0;
    size_t nUnmatched = 0; // by --where or, with --by, lacking the label
};

tagHistoryResult historyOf(std::vector<tagStoreRun> runs, const tagHistoryQuery& query);
// The value of a label or system entry of a run, or null.
const std::string* runEntry(const tagStoreRun& run, const std::string& name);
