#pragma once

#include "format/Types.h"
#include "format/Variables.h"

#include <cstddef>

namespace velkor
{

// The frame trace: a CSV of every frame in microseconds, after a header of
// "# name : value" lines. Its first line marks it; the format's version
// follows, so that a reader can tell a trace it knows from a newer one.
//
//   # velkor frame trace
//   # trace_format : 5
//   # gl.vendor : ...                      (the system block)
//   # startup.window_us : 132109           (one line per start-up stage)
//   # gpu_timer : GL_EXT_disjoint_timer_query
//   # presentation_clock : CLOCK_MONOTONIC_RAW   (the compositor's, or "unavailable")
//   # start_us counts from ...
//   frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us,present_us,refresh_ns,sequence,present_flags
//   1,426813,337,4,30,351837,77854,430062,,447213,16666666,1822,vsync|hw_clock|hw_completion
//   2,856875,12,3,28,351900,77800,429743,,discarded,,,
//   ...
//   # trace_end : 57                       (the rows written; velkor finished the trace)
//
// present_us is when the compositor showed the frame, moved from its clock
// onto start_us's; "discarded" for a frame replaced before it was shown;
// empty where nothing reported it. A frame shown has as the compositor said
// them the display's refresh period (0 where it has none), its refresh
// counter (0 where it has none) and the flags of how it was shown, joined
// by '|' (none: a time the compositor made up, with no display's stamp).
// Version 4 had none of those three columns; version 3 neither present_us
// nor the clock's line, version 2 no closing line either, version 1 no
// version line; all are otherwise the same.

// What the report says to get a run's microseconds.
inline constexpr char g_strTraceAdvice[] =
    "a trace has the microseconds (VELKOR_TRACE=FILE; scripts/run and scripts/compare keep one)";
inline constexpr char g_strTraceMarker[] = "# velkor frame trace";
inline constexpr char g_strTraceHeaderPrefix[] = "# ";
inline constexpr char g_strTraceVersionName[] = "trace_format";
inline constexpr unsigned g_nTraceVersion = 5;
// The first version that closes its rows with the end line.
inline constexpr unsigned g_nTraceVersionClosed = 3;
inline constexpr char g_strTraceEndName[] = "trace_end";

// Start-up stages whose microseconds head the trace, in the order they run.
enum EStartupStage
{
    kStageWindow,
    kStageShaders,
    kStageTessellation,
    kStageUpload,
    kStageTexture,
    kStageFirstFrame,
    kStageCount
};
extern const char* const g_strStageNames[kStageCount];
// A stage's header name is this prefix, its name and this suffix.
inline constexpr char g_strStagePrefix[] = "startup.";
inline constexpr char g_strStageSuffix[] = "_us";

inline constexpr char g_strGpuTimerName[] = "gpu_timer";
inline constexpr char g_strGpuTimerAvailable[] = "GL_EXT_disjoint_timer_query";
inline constexpr char g_strGpuTimerUnavailable[] = "unavailable";
inline constexpr char g_strPresentationClockName[] = "presentation_clock";
inline constexpr char g_strPresentationUnavailable[] = "unavailable";
inline constexpr char g_strPresentationDiscarded[] = "discarded";
// A presentation's flags, the compositor's bits in this order: shown at a
// vertical blank, stamped by the display's clock, its completion seen by the
// hardware, and the buffer scanned out without a copy.
enum EPresentFlag
{
    kPresentFlagVsync = 1,
    kPresentFlagHardwareClock = 2,
    kPresentFlagHardwareCompletion = 4,
    kPresentFlagZeroCopy = 8,
};
inline constexpr int kPresentFlagCount = 4;
inline constexpr const char* g_strPresentFlags[kPresentFlagCount] = {"vsync", "hw_clock", "hw_completion", "zero_copy"};
inline constexpr char g_cPresentFlagSeparator = '|';
// The flags that say the display itself stamped the time.
inline constexpr unsigned kPresentFlagsOfTheDisplay =
    kPresentFlagVsync | kPresentFlagHardwareClock | kPresentFlagHardwareCompletion;
inline constexpr char g_strTraceNote[] =
    "# start_us counts from the start of set-up; an empty value was not measured";

// The columns of a row, in order; gpu_us and present_us may be empty.
enum ETraceColumn
{
    kColumnFrame,
    kColumnStart,
    kColumnClear,
    kColumnBind,
    kColumnCpu,
    kColumnRender,
    kColumnSwap,
    kColumnTotal,
    kColumnGpu,
    kColumnPresent,
    kColumnRefresh,
    kColumnSequence,
    kColumnPresentFlags,
    kColumnCount
};
inline constexpr char g_strTraceColumns[] =
    "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us,present_us,refresh_ns,sequence,present_flags";
// Version 4: no refresh_ns, sequence or present_flags.
inline constexpr char g_strTraceColumnsWithoutDisplay[] =
    "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us,present_us";
// Up to version 3: no present_us.
inline constexpr char g_strTraceColumnsUnpresented[] =
    "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us";
inline constexpr char g_cTraceSeparator = ',';

} // namespace velkor
