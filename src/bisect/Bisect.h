#pragma once

#include "bisect/Commits.h"
#include "bisect/Manifest.h"
#include "bisect/Search.h"
#include "format/ExperimentFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor
{

class CBisect
{
public:
    // A new search in `folder`, its runs stored in `store` (empty: none).
    CBisect(tagBisectOptions options, std::vector<tagCommit> commits, std::string folder, std::string store);
    // A search as its folder's manifest left it, its runs stored in `store`
    // (empty: where a manifest of the first schema said); throws CNotASearch.
    static CBisect resumed(const std::string& folder, const std::string& store);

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
    // Builds that the cache remembers as failed are made again.
    void retryFailedBuilds() { m_bRetryFailedBuilds = true; }

private:
    tagComparison measure(size_t commit, size_t baseline, const std::function<bool(const std::vector<double>&)>& decided);
    std::optional<std::string> armFor(size_t commit, std::string& error);
    tagBisectManifest manifest() const;
    void save() const;
    void store(const std::string& step, EArm arm, size_t commit) const;
    void progress(size_t commit) const;

    tagBisectOptions m_stOptions;
    std::vector<tagCommit> m_vCommits;
    std::string m_strFolder;
    std::string m_strStore; // where the runs go; never written to a file
    CSearch m_stSearch;
    std::optional<tagCulprit> m_stCulprit;
    bool m_bStopped = false;
    bool m_bRetryFailedBuilds = false;
    unsigned m_nSteps = 0;
    std::string m_strJson, m_strSvg;
    double m_fStart = 0;          // when this invocation began measuring
    unsigned m_nStepsAtStart = 0; // steps decided before it
};

} // namespace velkor
