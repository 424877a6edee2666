#pragma once

#include <string>
#include <vector>

// `velkor-report store add` and `velkor-report history`, as given.
struct tagStoreLine
{
    std::string strStore; // empty: VELKOR_STORE
    std::string strWait;
    std::vector<std::string> vPaths;
    std::vector<std::string> vLabels;
    std::string strExecutable;
    bool bInterrupted = false; // the runs were cut short
};

struct tagHistoryLine
{
    std::string strStore;
    std::string strWait;
    std::string strMetric = "average_fps";
    std::vector<std::string> vWhere;
    std::string strBy;
    std::string strMinChange, strMinPoints;
    std::string strJson, strHtml;
};

// Each returns the exit status; throws CUsageError for a command line that
// cannot be carried out.
int runStoreAdd(const tagStoreLine& line);
int runHistory(const tagHistoryLine& line);
