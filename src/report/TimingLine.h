#pragma once

#include "ReportTypes.h"

#include <cstddef>

// The phases of a timing line in the order printed: clr, bind, cpu, render,
// swap, then the frame's total.
enum EPhase
{
    kPhaseClear,
    kPhaseBind,
    kPhaseCpu,
    kPhaseRender,
    kPhaseSwap,
    kPhaseTotal,
    kPhaseCount
};

extern const char* const g_strPhaseNames[kPhaseCount];

enum class ELineKind
{
    Other,     // not a timing line: start-up lines, reports, the signal line
    Timing,    // a frame
    Malformed, // starts like a timing line but is not one
    NotAdding, // a timing line whose phases do not add up to its total
};

struct tagFrameTimes
{
    U64 nValues[kPhaseCount];
};

// Classifies one line (without its newline) of velkor's output and, for a
// timing line, fills `times`.
ELineKind parseTimingLine(const char* begin, const char* end, tagFrameTimes& times);
