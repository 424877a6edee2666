#pragma once

// The environment variables velkor's programs read, named once for the
// programs that read them and for the runner that checks an arm's names.

namespace velkor
{

// Where the benchmarks draw: "x11" (the default), "wayland", "device" or
// "surfaceless".
inline constexpr char g_strPlatformVariable[] = "VELKOR_PLATFORM";
inline constexpr const char* g_strPlatformNames[] = {"x11", "wayland", "device", "surfaceless"};
// On the device platform, the device: an index or a DRM node path; "list"
// lists them.
inline constexpr char g_strDeviceVariable[] = "VELKOR_DEVICE";
// The number of frames after which a run ends as an interrupt would end it,
// so that runs can do equal work.
inline constexpr char g_strFramesVariable[] = "VELKOR_FRAMES";
// The trace file.
inline constexpr char g_strTraceVariable[] = "VELKOR_TRACE";
// The store's SQLite file or PostgreSQL URL.
inline constexpr char g_strStoreVariable[] = "VELKOR_STORE";
// The scripts' folder of runs, and of their store where VELKOR_STORE names none.
inline constexpr char g_strRunsFolderVariable[] = "VELKOR_RUNS_DIR";

// Every variable of velkor's own that its programs and scripts read, for
// the checks that catch a misspelt one.
inline constexpr const char* g_strOwnVariables[] = {
    g_strPlatformVariable, g_strDeviceVariable, g_strFramesVariable, g_strTraceVariable, g_strStoreVariable,
    g_strRunsFolderVariable, "VELKOR_LABELS", "VELKOR_UNDER_TEST", "VELKOR_QUIET", "VELKOR_BUILD_DIR"};

} // namespace velkor
