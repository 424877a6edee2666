#pragma once

#include <string>
#include <vector>

namespace velkor
{

// The command line as given: every value still text, checked by the command.
struct tagCommandLine
{
    std::vector<std::string> vInputs;
    std::string strTrace;
    std::string strSkip;
    std::string strSkipSeconds;
    std::string strFrom, strTo;
    std::string strCsv, strJson, strSvg, strMarkdown, strTraceJson;
    std::vector<std::string> vBaseline, vCandidate;
    std::string strMetric;
    bool bVerbose = false;
};

// Runs velkor-report: a single run, a set, or a comparison. Returns the exit
// status; throws CUsageError for a command line that cannot be carried out
// and std::runtime_error for an input that cannot be used.
int runReportCommand(const tagCommandLine& line);

} // namespace velkor
