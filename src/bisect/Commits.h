#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// The commits a search runs over, and their builds, through the git
// program: the user's checkout is never touched, each commit is built in a
// worktree of its own, kept in a cache by commit.

struct tagCommit
{
    std::string strSha;
    std::string strSubject;
};

// What git said, and whether it succeeded.
struct tagGitResult
{
    bool bOk = false;
    std::string strOutput; // standard output
    std::string strError;  // standard error, for a failure's line
};

tagGitResult runGit(const std::string& repository, const std::vector<std::string>& arguments);

// The commit a revision names; empty, with git's reason in `error`, when none.
std::optional<std::string> resolveCommit(const std::string& repository, const std::string& revision,
                                         std::string& error);

// good, then the commits after it up to bad, oldest first: those that have
// good as an ancestor and are bad's ancestors (with `firstParent`, along
// first parents only). Throws std::runtime_error with git's reason.
std::vector<tagCommit> commitRange(const std::string& repository, const std::string& good, const std::string& bad,
                                   bool firstParent);

// A commit's build: its worktree in the cache, built by `command` run there
// once (a commit built before by the same command, in any search, is not
// built again; a failure is remembered too, unless `retryFailed`), under
// `launcher`'s guard so that no build outlives the search; whether the build
// succeeded, with its log's path. A build stopped by a signal, or by a stop
// asked for, is remembered neither way: the next search builds it again.
struct tagBuild
{
    std::string strWorktree;
    std::string strLog;
    bool bBuilt = false;
    bool bFromCache = false;
    int nSignal = 0; // the signal that stopped it, when one did
};

tagBuild buildCommit(const std::string& repository, const std::string& cache, const tagCommit& commit,
                     const std::string& command, const std::string& launcher, bool retryFailed);

// `text` with every {build} replaced by `worktree`.
std::string withBuild(std::string text, const std::string& worktree);

} // namespace velkor
