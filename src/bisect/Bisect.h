#pragma once

#include "bisect/Commits.h"
#include "bisect/Search.h"
#include "experiment/ArmRunner.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// What a search is told, kept in its manifest so that --resume goes on
// with the same.
struct tagBisectOptions
{
    std::string strRepository;
    std::string strGood, strBad; // as resolved
    std::string strBuild;        // run in each commit's worktree
    std::string strArm;          // with {build}
    std::string strDirectory;    // with {build}; empty: the arm's own assets folder
    tagRunLimits stLimits;
    unsigned long long nWarmUpFrames = 0;
    tagSearchRules stRules;
    bool bFirstParent = false;
    unsigned long long nSeed = 0;
    std::string strBuildCache;
    std::string strMetric;               // the figure compared (an experiment metric's key); empty: the rate
    std::string strStore;                // where every run goes, labelled commit=<sha>
    std::vector<std::string> vLabels;    // the series' own, NAME=VALUE
};

// The answer beside the search's verdict: the culprit against its parent.
struct tagCulprit
{
    size_t nCommit = 0;
    std::optional<tagComparison> stAgainstParent; // measured, unless its parent is good
    std::vector<size_t> vSkippedBeside;          // skipped commits that may be it instead
};

class CBisect
{
public:
    // A new search in `folder`.
    CBisect(tagBisectOptions options, std::vector<tagCommit> commits, std::string folder);
    // A search as its folder's manifest left it; throws std::runtime_error.
    static CBisect resumed(const std::string& folder);

    // Measures until the search ends: the exit status (0 named or nothing
    // to find, 1 undecided or unbuildable, 130 after a stop).
    int run();
    void writeSummary(std::ostream& out) const;
    // The manifest as JSON and the plot, to the files asked for; false after a
    // line that says what could not be written.
    bool writeOutputs() const;
    // The files the outputs go to at the end (not kept for a resumed search).
    void setOutputs(std::string json, std::string svg)
    {
        m_strJson = std::move(json);
        m_strSvg = std::move(svg);
    }
    const std::string& folder() const { return m_strFolder; }

private:
    tagComparison measure(size_t commit, size_t baseline, const std::function<bool(const std::vector<double>&)>& decided);
    std::optional<std::string> armFor(size_t commit, std::string& error);
    nlohmann::ordered_json manifest() const;
    void save() const;
    void store(const std::vector<std::string>& logs, size_t commit) const;
    void progress(size_t commit) const;

    tagBisectOptions m_stOptions;
    std::vector<tagCommit> m_vCommits;
    std::string m_strFolder;
    CSearch m_stSearch;
    std::optional<tagCulprit> m_stCulprit;
    bool m_bStopped = false;
    unsigned m_nSteps = 0;
    std::string m_strJson, m_strSvg;
    double m_fStart = 0;          // when this invocation began measuring
    unsigned m_nStepsAtStart = 0; // steps decided before it
};

inline constexpr char g_strBisectManifest[] = "bisect.json";

} // namespace velkor
