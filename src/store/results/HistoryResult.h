#pragma once

#include "report/results/RunFigures.h"
#include "store/database/Store.h"
#include "store/statistics/ChangePoints.h"
#include "store/statistics/Gate.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkor
{

// What `history` is asked for.
struct tagHistoryQuery
{
    std::string strFigure;              // a stored figure's path
    std::vector<tagStoreEntry> vWhere;  // label or system entry = value, all of them
    std::string strBy;                  // the label that orders the points; empty: time
    std::set<std::string> stUnderTest;  // labels that vary along a series, as the --by one does
    std::vector<std::string> vSeriesBy; // labels or system entries that alone make a series; empty: the rule
    bool bByStartTime = false;          // runs in their own clocks' order, not the order stored
    tagChangeRules stRules;
    EGate eGate = EGate::None;
    tagGateRules stGateRules; // its least change is the changes' own
    // The gate judges only the series whose newest run has this label (or
    // version): the runs a CI job just made, not an older job's.
    std::optional<tagStoreEntry> stRequireNewest;
    // The text shows each series' newest this many runs (0: all); the
    // changes and the gate judge every run whatever it shows.
    size_t nShownPoints = 0;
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
    const std::string* pConfiguration;
    const std::vector<tagStoreEntry>* pLabels;
    std::vector<const tagRunPoint*> vPoints;
    std::vector<tagSystemValue> vSystem; // of its first run, whole
    std::vector<tagChangePoint> vChanges;
    std::vector<tagHistorySegment> vSegments;
    tagGateVerdict stGate; // with a gate
    bool bGated = true;    // false: its newest run is not the one --require-newest names
    const tagRunPoint& point(size_t index) const { return *vPoints[index]; }
};

struct tagHistoryResult
{
    tagHistoryQuery stQuery;
    tagRunPoints stPoints; // as read, the series pointing into them
    EBetter eBetter = EBetter::Neither; // of the figure
    std::vector<tagHistorySeries> vSeries;
    // Set-up labels that look like what is under test: every series has its
    // own value and few runs, so each build made a series of its own.
    std::vector<std::string> vSplittingLabels;
    bool failsGate() const;
    // The gate was asked for and some series is too short to be judged.
    bool notJudged() const;
    // The gate was asked for but no series' newest run is the one required.
    bool noneGated() const;
};

// The series of the points, each with its changes; the series' system blocks
// are left for the caller to fill.
tagHistoryResult historyOf(tagRunPoints points, const tagHistoryQuery& query);

} // namespace velkor
