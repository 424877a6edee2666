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
//   # trace_format : 4
//   # gl.vendor : ...                      (the system block)
//   # startup.window_us : 132109           (one line per start-up stage)
//   # gpu_timer : GL_EXT_disjoint_timer_query
//   # presentation_clock : CLOCK_MONOTONIC_RAW   (the compositor's, or "unavailable")
//   # start_us counts from ...
//   frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us,present_us
//   1,426813,337,4,30,351837,77854,430062,,447213
//   2,856875,12,3,28,351900,77800,429743,,discarded
//   ...
//   # trace_end : 57                       (the rows written; velkor finished the trace)
//
// present_us is when the compositor showed the frame, moved from its clock
// onto start_us's; "discarded" for a frame replaced before it was shown;
// empty where nothing reported it. Version 3 had neither that column nor the
// clock's line, version 2 no closing line either, version 1 no version line;
// all are otherwise the same.

// What the report says to get a run's microseconds.
inline constexpr char g_strTraceAdvice[] =
    "a trace has the microseconds (VELKOR_TRACE=FILE; scripts/run and scripts/compare keep one)";
inline constexpr char g_strTraceMarker[] = "# velkor frame trace";
inline constexpr char g_strTraceHeaderPrefix[] = "# ";
inline constexpr char g_strTraceVersionName[] = "trace_format";
inline constexpr unsigned g_nTraceVersion = 4;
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
    kColumnCount
};
inline constexpr char g_strTraceColumns[] =
    "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us,present_us";
// Up to version 3: no present_us.
inline constexpr char g_strTraceColumnsUnpresented[] =
    "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us";
inline constexpr char g_cTraceSeparator = ',';

} // namespace velkor
