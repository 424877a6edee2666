#pragma once

#include <string>

namespace velkor
{

// What a program that runs experiments (velkor-experiment, velkor-bisect)
// does around them.

// Ctrl-C (and SIGTERM, SIGHUP from a closed terminal, SIGPIPE from a reader
// of the output that went away) ends the current run and starts no other.
// System calls it meets are restarted, so that no wait for a run is cut
// short. Children are waited for whatever the program's starter did with
// SIGCHLD: ignored, they would vanish with their exit status.
void catchStops();

// A program of the build this one came from, found from where this program
// was started: a build may replace or remove its file while it runs (a search
// over commits rebuilds velkor beside it).
std::string besideSelf(const std::string& name);

// The guard of the processes it starts is this very program, as it was
// started, even when its file has since been replaced or removed.
std::string launcher();

// What a program keeps its work in: folders PREFIX-DATE-TIME, each with its
// manifest.
struct tagRunFolderKind
{
    const char* strPrefix;   // "experiment"
    const char* strOne;      // "an experiment"
    const char* strMany;     // "experiments"
    const char* strManifest; // "experiment.json"
};

// A new folder of the kind in `runs`, made in one step: a folder another
// program made in the same second is never taken. Its full path; throws
// CUsageError when it cannot be made, or when `runs` is itself such a
// folder (it holds the manifest), given in place of the one they go in.
std::string newRunFolder(const std::string& runs, const tagRunFolderKind& kind);

} // namespace velkor
