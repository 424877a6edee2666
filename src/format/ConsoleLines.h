#pragma once

namespace velkor
{

// The lines with which velkor closes its console after the last frame. A log
// that lacks them was cut short: velkor was killed, or its output was lost.
inline constexpr char g_strCleaningLine[] = "cleaning...";
inline constexpr char g_strDoneLine[] = "done...";
// The stop handler's line, before the signal's number.
inline constexpr char g_strCaughtSignalPrefix[] = "Caught signal ";

// After the failure lines of a start with no X display, on standard error: the ways to run without one.
inline constexpr char g_strNoDisplayAdvice[] =
    "no display: velkor needs an X server (DISPLAY), or runs off-screen with VELKOR_PLATFORM=device or "
    "surfaceless; scripts/run starts a private X server when there is none";
// The same with VELKOR_PLATFORM=wayland and no compositor to connect to.
inline constexpr char g_strNoCompositorAdvice[] =
    "no compositor: VELKOR_PLATFORM=wayland needs a Wayland compositor (WAYLAND_DISPLAY in XDG_RUNTIME_DIR); "
    "scripts/run starts a private one when there is none";

} // namespace velkor
