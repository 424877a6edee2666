/*
 * Runs git and the build commands as child processes for a search. Both go through one runner that
 * sends output to files and turns the child's end into a shell-like status. The range of commits
 * is read from git's log, and each commit is built in its own directory under the cache, where a
 * small verdict file beside the worktree tells later calls whether that build can be reused.
 */
#include "bisect/Commits.h"

#include "experiment/ArmRunner.h"
#include "process/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velkor
{

namespace
{
std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Runs `argv` to its end with its output and error into files; its exit
// status, 128 and the signal's number when a signal ended it (as a shell
// says), -1 when it could not run.
int runInto(const std::vector<std::string>& argv, const std::string& directory, const std::string& output,
            const std::string& error, const std::string& launcher = "")
{
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // One descriptor serves both streams when the paths are the same; opening the file twice would
    // give two offsets that overwrite each other.
    const int err = error == output ? out : open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    tagSpawnOptions options;
    options.vArgv = argv;
    options.strDirectory = directory;
    options.nOutput = out;
    options.nError = err;
    options.strLauncher = launcher;
    int status = -1;
    try
    {
        if (out >= 0 && err >= 0)
        {
            // A stop asked for ends the program (a build) and all it started.
            CChildProcess process(options);
            std::optional<int> ended;
            // SIGTERM is sent once and the loop then goes on waiting, so the status is that of a
            // child that has really ended.
            for (bool told = false; !(ended = process.wait(200));)
                if (g_bExperimentStop && !told)
                {
                    process.signalGroup(SIGTERM);
                    told = true;
                }
            status = WIFEXITED(*ended) ? WEXITSTATUS(*ended) : 128 + WTERMSIG(*ended);
        }
    }
    catch (const CSpawnError&)
    {
    }
    if (err != out && err >= 0)
        close(err);
    if (out >= 0)
        close(out);
    return status;
}
}

tagGitResult runGit(const std::string& repository, const std::vector<std::string>& arguments)
{
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                          ("velkor-git-" + std::to_string(getpid()));
    std::vector<std::string> argv = {"/usr/bin/git", "-C", repository};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string output = scratch.string() + ".out", error = scratch.string() + ".err";
    tagGitResult result;
    result.bOk = runInto(argv, "", output, error) == 0;
    result.strOutput = readWhole(output);
    result.strError = firstLine(readWhole(error));
    unlink(output.c_str());
    unlink(error.c_str());
    return result;
}

std::optional<std::string> resolveCommit(const std::string& repository, const std::string& revision,
                                         std::string& error)
{
    // The ^{commit} suffix follows a tag to its commit and rejects a name that leads to something
    // else, such as a blob. With --quiet an unknown name fails without a message, hence the
    // fallback text below.
    const tagGitResult result = runGit(repository, {"rev-parse", "--verify", "--quiet", revision + "^{commit}"});
    if (!result.bOk)
    {
        error = result.strError.empty() ? "no such commit" : result.strError;
        return std::nullopt;
    }
    return firstLine(result.strOutput);
}

std::vector<tagCommit> commitRange(const std::string& repository, const std::string& good, const std::string& bad,
                                   bool firstParent)
{
    std::vector<std::string> arguments = {"log", "--reverse", "--format=%H %s"};
    arguments.push_back(firstParent ? "--first-parent" : "--ancestry-path");
    arguments.push_back(good + ".." + bad);
    const tagGitResult result = runGit(repository, arguments);
    if (!result.bOk)
        throw std::runtime_error(result.strError);
    // The range good..bad leaves good out, so it is put first by hand with its subject fetched
    // separately. An empty range gives a list of good alone.
    const tagGitResult subject = runGit(repository, {"log", "-1", "--format=%s", good});
    std::vector<tagCommit> commits = {{good, firstLine(subject.strOutput)}};
    std::istringstream lines(result.strOutput);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            commits.push_back({line.substr(0, line.find(' ')),
                               line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1)});
    return commits;
}

tagBuild buildCommit(const std::string& repository, const std::string& cache, const tagCommit& commit,
                     const std::string& command, const std::string& launcher, bool retryFailed)
{
    tagBuild build;
    build.strWorktree = cache + "/" + commit.strSha;
    build.strLog = build.strWorktree + ".build.log";
    const std::string verdict = build.strWorktree + ".built";
    // A build's verdict is written last, with the command that made it: a
    // build cut short, or made by another command, is made again.
    const std::string known = readWhole(verdict);
    const std::string verdictLine = firstLine(known);
    // The file holds the verdict on its first line and the command after it, compared as a whole
    // because a command may span several lines. The size check comes first so that substr never
    // starts past the end of an empty file.
    const bool sameCommand = known.size() > verdictLine.size() && known.substr(verdictLine.size() + 1) == command + "\n";
    if (sameCommand && (verdictLine == "built" || (verdictLine == "failed" && !retryFailed)))
    {
        build.bBuilt = verdictLine == "built";
        build.bFromCache = true;
        return build;
    }
    std::error_code error;
    std::filesystem::create_directories(cache, error);
    // A linked worktree has a .git entry. Without one, whatever stands there is cleared, and prune
    // drops git's records of worktrees whose directories are gone before the path is added again.
    if (!std::filesystem::exists(build.strWorktree + "/.git", error))
    {
        std::filesystem::remove_all(build.strWorktree, error);
        runGit(repository, {"worktree", "prune"});
        const tagGitResult added =
            runGit(repository, {"worktree", "add", "--force", "--detach", build.strWorktree, commit.strSha});
        if (!added.bOk)
            throw std::runtime_error("the worktree of " + commit.strSha + " cannot be made: " + added.strError);
    }
    // The old verdict goes before the build starts, so a build cut short cannot leave it standing.
    unlink(verdict.c_str());
    const int status = runInto({"/bin/sh", "-c", command}, build.strWorktree, build.strLog, build.strLog, launcher);
    build.bBuilt = status == 0;
    // A shell whose build a signal ended says 128 and its number.
    const bool signalled = status > 128 && status <= 128 + SIGRTMAX;
    // Returning before the verdict is written is what makes the next search build again. A status
    // of 137 gives signal 9, while 255 lies above the range and counts as an ordinary failure. A
    // stop without a signal status is reported as SIGTERM.
    if (signalled || g_bExperimentStop)
    {
        build.nSignal = signalled ? status - 128 : SIGTERM;
        return build;
    }
    // The temporary stream closes the file at the end of this statement, so the rename below puts
    // a complete verdict in place in one step.
    std::ofstream(verdict + ".new") << (build.bBuilt ? "built\n" : "failed\n") << command << "\n";
    std::filesystem::rename(verdict + ".new", verdict, error);
    return build;
}

std::string withBuild(std::string text, const std::string& worktree)
{
    const std::string mark = "{build}";
    // The search resumes after the inserted path, so a path that itself holds {build} is not
    // expanded again and the loop ends.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + worktree.size()))
        text.replace(at, mark.size(), worktree);
    return text;
}

} // namespace velkor
