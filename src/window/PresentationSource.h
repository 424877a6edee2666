#pragma once

#include "format/Types.h"

#include <string>
#include <vector>

namespace velkor
{

// What the display said of one frame: shown, and when, or discarded
// (replaced by a later frame before it was ever shown).
struct tagPresentation
{
    U64 nFrame;        // the frame whose swap it was, counted from 1
    bool bPresented;
    U64 nMicroseconds; // when shown, on CLOCK_MONOTONIC: the clock of the frames' readings
    U64 nRefreshNs = 0; // the display's refresh period then; 0 where it has none
    U64 nSequence = 0;  // the display's refresh counter; 0 where it has none
    unsigned nFlags = 0; // how it was shown: kPresentFlag... bits, as the compositor said
};

// A display that reports when each frame reached the screen. Asked and read
// between frames only, never inside one.
class CPresentationSource
{
public:
    virtual ~CPresentationSource() = default;
    // The clock of the reports, by name ("CLOCK_MONOTONIC_RAW").
    virtual std::string presentationClock() const = 0;
    // Asks for the report on the next frame swapped, frame `frame`; false
    // where it cannot be asked, or too many are still outstanding.
    virtual bool requestPresentation(U64 frame) = 0;
    // The reports that came since the last call, in place of what `reports` held.
    virtual void takePresentations(std::vector<tagPresentation>& reports) = 0;
    // Waits up to `milliseconds` for the reports still outstanding.
    virtual void awaitPresentations(int milliseconds) = 0;
};

} // namespace velkor
