#pragma once

#include <string>
#include <vector>

namespace velkor
{

// One run's files; "-" is standard input.
struct tagRunFiles
{
    std::string strName;
    std::string strLog;
    std::string strTrace;
};

bool isDirectory(const std::string& path);
// The runs of the inputs: a file is a run; a folder holds a run per *.log,
// each with the *.trace.csv of the same name, and per trace without a log, in
// name order (named "folder/run" where several folders are given); with `interrupted`, also the runs cut short beside them
// (*.log.interrupted with *.trace.csv.interrupted), which are no set's runs.
// Throws std::runtime_error for a folder that cannot be read or holds no run.
std::vector<tagRunFiles> runsOf(const std::vector<std::string>& inputs, bool interrupted = false);
// A file as one run: a log with the trace of its name beside it
// ("run.log.interrupted" with "run.trace.csv.interrupted"), as a folder pairs
// them, and a trace with the log of its name; any other file alone.
tagRunFiles runOfFile(const std::string& path);
// Whether a file's name carries the mark of a run cut short (".interrupted").
bool markedInterrupted(const std::string& path);
// The run's inputs for a person: "run.log with trace run.trace.csv".
std::string sourceName(const tagRunFiles& run);

} // namespace velkor
