#pragma once

#include "format/TimingLine.h"

#include <optional>

namespace velkor
{

// Sums and ends of velkor's figures need more than 64 bits.
typedef unsigned __int128 U128;

// What the compositor said of a frame.
enum class EShown
{
    Unreported,
    Presented,
    Discarded, // replaced by a later frame before it was ever shown
};

// One frame as read, in the source's unit (velkor's milliseconds, or a
// trace's microseconds).
struct tagFrame
{
    U64 nNumber; // the run's own: a trace's frame column, a log's count of timing lines
    U64 nValues[kPhaseCount];
    std::optional<U64> nGpu;
    U128 nStart; // since the start of the run's first frame
    EShown eShown = EShown::Unreported;
    U128 nShownAt = 0; // when presented, on nStart's scale
    // How it was shown (kPresentFlag... bits), where the trace says.
    std::optional<unsigned> nShownFlags = std::nullopt;
};

} // namespace velkor
