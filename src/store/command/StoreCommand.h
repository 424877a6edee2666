#pragma once

#include "store/command/StoreOptions.h"

#include <string>
#include <vector>

namespace velkor
{

// velkor-store's commands, as given. Each returns the exit status and
// throws CUsageError for a command line that cannot be carried out.
struct tagAddLine
{
    tagStoreOptions stStore;
    std::vector<std::string> vPaths;
    std::vector<std::string> vLabels, vUnderTest;
    std::string strExecutable;
    bool bInterrupted = false; // the runs were cut short
    std::string strSkip, strSkipSeconds; // the warm-up; empty: an experiment's own, else velkor-report's
    std::string strArm;                  // of experiments, only this arm's runs, as one setup
};

struct tagLabelLine
{
    tagStoreOptions stStore;
    std::vector<std::string> vPaths;
    std::vector<std::string> vLabels, vUnderTest;
};

struct tagAcceptLine
{
    tagStoreOptions stStore;
    std::vector<std::string> vWhere;
    std::string strNote;
};

struct tagRemoveLine
{
    tagStoreOptions stStore;
    std::string strBefore;
    std::vector<std::string> vWhere;
};

struct tagHistoryLine
{
    tagStoreOptions stStore;
    std::string strMetric = "average_fps";
    std::vector<std::string> vWhere;
    std::string strBy;
    std::string strOrder;                  // "stored" (the default) or "started"
    std::vector<std::string> vSeriesBy;    // names that alone make a series
    std::string strMinChange, strMinPoints;
    std::string strLast; // the runs the text shows of each series, the newest
    std::string strFailOn;
    std::string strRequireNewest; // NAME=VALUE: gate only series whose newest run has it
    std::string strJson, strHtml, strJUnit;
};

struct tagCompareLine
{
    tagStoreOptions stStore;
    std::vector<std::string> vWhere;
    std::string strBaseline, strCandidate; // NAME=VALUE each
    std::string strMetric;
    std::string strJson, strSvg, strMarkdown;
    std::string strSkip, strSkipSeconds; // the warm-up; empty: each run's own
    bool bUnpaired = false;              // runs against runs, even where experiments paired them
};

// The exit statuses: 0 done (a gate passed); kStatusFailed a gate failed, or
// a run could not be read or stored; kStatusUsage a usage error, or a file
// that is no velkor store; kStatusUnusable the store or an output file could
// not be read or written; kStatusNotJudged a gate with a series too short to
// judge; kStatusNoMatch no run to judge at all.
inline constexpr int kStatusFailed = 1;
inline constexpr int kStatusUsage = 2;
inline constexpr int kStatusUnusable = 3;
inline constexpr int kStatusNotJudged = 4;
// No stored run matches what was asked for (--where, a label's value): a
// gate that can never fail is no pass.
inline constexpr int kStatusNoMatch = 5;

int runAdd(const tagAddLine& line);
int runLabel(const tagLabelLine& line);
int runRemove(const tagRemoveLine& line);
int runHistory(const tagHistoryLine& line);
int runAccept(const tagAcceptLine& line);
int runCompare(const tagCompareLine& line);

} // namespace velkor
