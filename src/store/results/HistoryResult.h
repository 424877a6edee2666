#pragma once

#include "store/statistics/ChangePoints.h"
#include "store/database/Store.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// What a CI fails on: a change in the newest stretch of a series.
enum class EGate
{
    None,
    Slower, // the newest stretch is slower than the one before it
    Any,    // the newest stretch differs from the one before it
};

// What `history` is asked for.
struct tagHistoryQuery
{
    std::string strFigure;              // a stored figure's path
    std::vector<tagStoreEntry> vWhere;  // label or system entry = value, all of them
    std::string strBy;                  // the label that orders the points; empty: time
    tagChangeRules stRules;
    EGate eGate = EGate::None;
};

// Whether a larger value of the figure is better (rates), not worse (times).
bool figureHigherIsBetter(const std::string& figure);
// Whether a change makes the figure worse.
bool changeIsSlower(const tagChangePoint& change, bool higherIsBetter);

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
    const std::string* pConfiguration;
    const std::vector<tagStoreEntry>* pLabels;
    std::vector<const tagRunPoint*> vPoints;
    std::vector<tagSystemValue> vSystem; // of its first run, whole
    std::vector<tagChangePoint> vChanges;
    std::vector<tagHistorySegment> vSegments;
    // The gate's verdict: the newest stretch's change fails it.
    bool bFailsGate = false;
    // With a gate, the runs it still needs before a change can be found in
    // it (one needs the least runs on each side); 0 once it can be judged.
    size_t nRunsToJudge = 0;
    const tagRunPoint& point(size_t index) const { return *vPoints[index]; }
};

struct tagHistoryResult
{
    tagHistoryQuery stQuery;
    tagRunPoints stPoints; // as read, the series pointing into them
    std::vector<tagHistorySeries> vSeries;
    bool failsGate() const;
    // The gate was asked for and some series is too short to be judged.
    bool notJudged() const;
};

// The series of the points, each with its changes; the series' system blocks
// are left for the caller to fill.
tagHistoryResult historyOf(tagRunPoints points, const tagHistoryQuery& query);

} // namespace velkor
