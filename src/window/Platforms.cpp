#include "window/Platform.h"

#include <cstring>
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
    const char* strName;
    PlatformMaker fnMake;
};

// The platforms VELKOR_PLATFORM chooses from; without it, x11.
std::vector<tagPlatformEntry>& platforms()
{
    static std::vector<tagPlatformEntry> known = {
        {"x11", makeX11Platform},
        {"wayland", makeWaylandPlatform},
        {"device", makeDevicePlatform},
        {"surfaceless", makeSurfacelessPlatform},
    };
    return known;
}
}

std::unique_ptr<CPlatform> makePlatform(const char* name)
{
    const char* wanted = name && *name ? name : "x11";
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
