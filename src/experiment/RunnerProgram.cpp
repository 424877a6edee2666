/*
 * Gives an experiment-running program its surroundings: stop signals that only raise a flag, paths
 * to its sibling programs and to its own image, and a fresh folder for its results.
 */
#include "experiment/RunnerProgram.h"

#include "command/UsageError.h"
#include "experiment/ArmRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace velkor
{

namespace
{
void stop(int)
{
    g_bExperimentStop = 1;
}
}

void catchStops()
{
    struct sigaction action = {};
    action.sa_handler = stop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(sig, &action, nullptr);
    struct sigaction children = {};
    children.sa_handler = SIG_DFL;
    sigemptyset(&children.sa_mask);
    sigaction(SIGCHLD, &children, nullptr);
}

std::string besideSelf(const std::string& name)
{
    // Resolved once, at the first call. If the link cannot be read the folder stays empty and the
    // bare name is returned.
    static const std::filesystem::path folder = [] {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    }();
    return (folder / name).string();
}

std::string launcher()
{
    // The process number is spelled out because "self", opened by a child, would mean the child's
    // own image.
    return "/proc/" + std::to_string(getpid()) + "/exe";
}

std::string newRunFolder(const std::string& runs, const tagRunFolderKind& kind)
{
    std::error_code error;
    if (std::filesystem::exists(runs + "/" + kind.strManifest, error))
        throw CUsageError("--runs " + runs + ": is " + kind.strOne + "'s folder (it holds " + kind.strManifest +
                          "); give the folder that " + kind.strMany + " go in");
    const std::string prefix = kind.strPrefix;
    // A failure here is not checked, since mkdir below then fails too and reports the reason.
    std::filesystem::create_directories(runs, error);
    char stamp[32];
    const time_t now = time(nullptr);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&now));
    for (int i = 1;; ++i)
    {
        // The first try has no number; while the name is taken, "-2", "-3" and so on follow the
        // stamp.
        const std::string folder = runs + "/" + prefix + "-" + stamp + (i > 1 ? "-" + std::to_string(i) : "");
        if (mkdir(folder.c_str(), 0755) == 0)
            return std::filesystem::canonical(folder).string();
        if (errno != EEXIST)
            throw CUsageError("--runs " + runs + ": the " + prefix + "'s folder cannot be made: " + strerror(errno));
    }
}

} // namespace velkor
