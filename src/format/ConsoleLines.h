#pragma once

// The lines with which velkor closes its console after the last frame. A log
// that lacks them was cut short: velkor was killed, or its output was lost.
inline constexpr char g_strCleaningLine[] = "cleaning...";
inline constexpr char g_strDoneLine[] = "done...";
