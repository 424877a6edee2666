#pragma once

#include "format/Types.h"

#include <cstdint>

#include <optional>
#include <vector>

namespace velkor
{

// GPU time of spans of GL commands, from GL_EXT_disjoint_timer_query. A span
// is read back only once the GPU has finished it, so no frame waits for it,
// and the GPU is asked as seldom as its caller can: every question makes the
// driver catch up with the commands queued so far.
class CGpuTimer
{
public:
    // Looks the extension up on the current context; false when it is not offered.
    bool create();
    bool available() const { return m_pGetResult != nullptr; }
    // Starts a span; returns its query, 0 when there is no timer.
    unsigned int begin();
    void end();
    // Whether the GPU has finished the span; those begun before it are
    // finished too, as the GPU runs the commands in order.
    bool ready(unsigned int query);
    // The span's nanoseconds, waiting for them if need be. Empty when the
    // figure exceeds `wallNanoseconds`, the time the span could have taken,
    // which no GPU can exceed: a driver's timer is not trusted beyond that.
    // The query is released.
    std::optional<U64> take(unsigned int query, U64 wallNanoseconds);
    // Whether the GPU reported a disjoint event (a clock change, a reset)
    // since the last question: the spans taken since are void.
    bool disjointSinceLastAsked();
    // Releases a query whose result nobody wants.
    void discard(unsigned int query);
    // Deletes every query, taken or not; needs the context still current.
    void destroy();

private:
    typedef void (*GetResult)(unsigned int, unsigned int, uint64_t*);

    GetResult m_pGetResult = nullptr;
    std::vector<unsigned int> m_vFree;
    std::vector<unsigned int> m_vMade; // every query name made, for destroy
};

} // namespace velkor
