#pragma once

#include "format/SystemBlock.h"
#include "format/Types.h"
#include "window/Platform.h"

#include <optional>
#include <vector>

namespace velkor
{

// The window both benchmarks draw in: 1440 x 540 at 0, 0, no display layers,
// an OpenGL ES context current on the calling thread; and the system block
// that names what a run measures, printed once the window is open.

// Resets the window-system options and sets the benchmarks' values, the
// platform and device from the environment.
void setBenchmarkWindowOptions();

// Opens the window with the command line attached to it and prints the
// system block: the window's facts, the machine's and the workload's own
// (`workloadFacts`). Returns the platform it
// opened on. On failure the layer has printed the failed step and released
// what it made; this adds "Error initializing NVidia window system" (and,
// where no server was there, what to do instead) and returns null.
CPlatform* openBenchmarkWindow(int argc, char** argv, const std::vector<tagSystemValue>& workloadFacts = {});

// The workload's facts about its texture: none when the file can be read;
// else the block's mark that the run draws without it.
std::vector<tagSystemValue> textureFacts(const std::string& path);
// For a run that goes on without its texture, on standard error: the folder
// it was looked for in and how to run from the right one.
void adviseOnMissingTexture(const std::string& path);

// The block the last window opened printed; empty before the first.
const std::vector<tagSystemValue>& benchmarkSystemBlock();

// What frames at `framesPerSecond` show of a display refreshing at
// `refreshHz` with swaps at `swapInterval`: "yes" where they came at the
// pace it allows (one each interval's refreshes or one every other, within
// 5 %), "no" where they came faster than it allows (nothing held them).
// Null where the frames were slower (the renderer set their pace, whether
// or not the display would have) or the refresh is unknown.
const char* observedPace(double framesPerSecond, double refreshHz, long swapInterval);

// Where the block could not say whether the display paced the swaps, what a
// run's `frames` frames over `seconds` showed of it (observedPace), as its
// swap_paced line; nothing for fewer than 10 frames.
std::optional<tagSystemValue> observedSwapPacing(U64 frames, double seconds);

} // namespace velkor
