#pragma once

// The environment variables velkor's programs read, named once for the
// programs that read them and for the runner that checks an arm's names.

namespace velkor
{

// Where the benchmarks draw: "x11" (the default), "wayland", "device" or
// "surfaceless".
inline constexpr char g_strPlatformVariable[] = "VELKOR_PLATFORM";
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

} // namespace velkor
