#pragma once

namespace velkor
{

// The window both benchmarks draw in: 1440 x 540 at 0, 0, no display layers,
// an OpenGL ES context current on the calling thread.

// The environment variables that take the benchmarks off-screen: the platform
// ("x11", the default; "device"; "surfaceless") and, on the device platform,
// the device (an index or a DRM node path; "list" lists them).
extern const char* const g_strPlatformVariable;
extern const char* const g_strDeviceVariable;

// Resets the window-system options and sets the benchmarks' values, the
// platform and device from the environment.
void setBenchmarkWindowOptions();

// Opens the window with the command line attached to it. On failure the layer
// has printed the failed step and released what it made; this adds
// "Error initializing NVidia window system" and returns false.
bool openBenchmarkWindow(int argc, char** argv);

} // namespace velkor
