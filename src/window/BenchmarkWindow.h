#pragma once

// The window both benchmarks draw in: 1440 x 540 at 0, 0, no display layers,
// an OpenGL ES context current on the calling thread.

// Resets the window-system options and sets the benchmarks' values.
void setBenchmarkWindowOptions();

// Opens the window with the command line attached to it. On failure the layer
// has printed the failed step and released what it made; this adds
// "Error initializing NVidia window system" and returns false.
bool openBenchmarkWindow(int argc, char** argv);
