#pragma once

#include "format/Types.h"

#include <cstdint>

#include <map>
#include <optional>
#include <vector>

// GPU time of spans of GL commands, from GL_EXT_disjoint_timer_query. A span
// is read back only once the GPU has finished it, so no frame waits for it.
class CGpuTimer
{
public:
    // Looks the extension up on the current context; false when it is not offered.
    bool create();
    bool available() const { return m_pGetResult != nullptr; }
    // Starts a span; returns its query, 0 when there is no timer.
    unsigned int begin();
    void end();
    bool ready(unsigned int query);
    // The span's nanoseconds, waiting for them if need be. Empty when the GPU
    // reported a disjoint event (a clock change, a reset) or when the figure
    // exceeds the wall time since the span began, which no GPU can take: a
    // driver's timer is not trusted beyond that. The query is released.
    std::optional<U64> take(unsigned int query);
    // Releases a query whose result nobody wants.
    void discard(unsigned int query);
    // Deletes every query; needs the context still current.
    void destroy();

private:
    typedef void (*GetResult)(unsigned int, unsigned int, uint64_t*);

    bool disjointSinceLastAsked();

    GetResult m_pGetResult = nullptr;
    std::vector<unsigned int> m_vFree;
    struct tagSpan
    {
        U64 nNumber; // a disjoint event voids every span begun before it was seen
        U64 nBeganNs;
    };
    std::map<unsigned int, tagSpan> m_mapSpans;
    U64 m_nSpans = 0;
    U64 m_nFirstValidSpan = 0;
};
