/*
 * Turns a platform's name into a new platform object by searching one table of names and maker
 * functions, which starts with the four built in and grows through addPlatform.
 */
#include "window/Platform.h"

#include "format/Variables.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace velkor
{

// Each in its own file.
std::unique_ptr<CPlatform> makeX11Platform();
std::unique_ptr<CPlatform> makeWaylandPlatform();
std::unique_ptr<CPlatform> makeDevicePlatform();
std::unique_ptr<CPlatform> makeSurfacelessPlatform();

namespace
{
struct tagPlatformEntry
{
    // Only the pointer is kept, so the characters must outlive the table.
    const char* strName;
    PlatformMaker fnMake;
};

// The platforms VELKOR_PLATFORM chooses from, in the order of their names;
// without it, x11.
static_assert(std::size(g_strPlatformNames) == 4, "a maker for each platform's name");
std::vector<tagPlatformEntry>& platforms()
{
    // Built on the first call and kept until exit, so additions show in later lookups.
    static std::vector<tagPlatformEntry> known = {
        {g_strPlatformNames[0], makeX11Platform},
        {g_strPlatformNames[1], makeWaylandPlatform},
        {g_strPlatformNames[2], makeDevicePlatform},
        {g_strPlatformNames[3], makeSurfacelessPlatform},
    };
    return known;
}
}

std::unique_ptr<CPlatform> makePlatform(const char* name)
{
    const char* wanted = name && *name ? name : g_strPlatformNames[0];
    // The first exact match wins, so an entry added under a built-in name is never reached.
    for (const tagPlatformEntry& entry : platforms())
        if (strcmp(entry.strName, wanted) == 0)
            return entry.fnMake();
    return nullptr;
}

void addPlatform(const char* name, PlatformMaker maker)
{
    platforms().push_back({name, maker});
}

} // namespace velkor
