#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velkor
{

// The block of "name : value" lines with which velkor names what it
// measured: printed at start-up, repeated in the frame trace's header, read
// by velkor-report.

// Its names, in the order printed.
enum ESystemName
{
    kSystemGlVendor,
    kSystemGlRenderer,
    kSystemGlVersion,
    kSystemGlShadingLanguageVersion,
    kSystemEglVendor,
    kSystemEglVersion,
    kSystemConfigRedSize,
    kSystemConfigGreenSize,
    kSystemConfigBlueSize,
    kSystemConfigAlphaSize,
    kSystemConfigDepthSize,
    kSystemConfigStencilSize,
    kSystemConfigSamples,
    kSystemSurfaceWidth,
    kSystemSurfaceHeight,
    kSystemSwapInterval,
    kSystemSwapIntervalMin,
    kSystemSwapIntervalMax,
    // Where and when: the machine, the velkor that measured, the run's start.
    kSystemHostName,
    kSystemHostKernel,
    kSystemHostCpu,
    kSystemHostCores,
    kSystemHostMemoryMb,
    kSystemVelkorVersion,
    kSystemRunStart,
    // Off-screen and Wayland runs: a run in an X11 window prints none of
    // these. The device is the device platform's, the compositor (the name
    // of its process, where the system tells it) Wayland's, the frame's end
    // off-screen runs' only.
    kSystemPlatform,
    kSystemDevice,
    kSystemCompositor,
    kSystemSurfaceKind,
    // A Wayland window whose compositor asked for a size before the first
    // frame, in a state that bounds it ("1024 x 640 fullscreen"): the
    // surface stays at surface.width x surface.height, and its window
    // geometry, the part the compositor places, is window.geometry.
    kSystemWindowAsked,
    kSystemWindowGeometry,
    kSystemFrameEnd,
    // A window whose swap interval is above 0: whether the display makes the
    // swaps wait ("yes") or nothing does ("no", a software renderer or a
    // server without direct rendering, such as Xvfb). On Wayland it is seen
    // only in the frames, and printed after them, where they showed it.
    kSystemSwapPaced,
    // A run whose texture could not be read ("missing"): its cube is drawn
    // without an image, another workload than the one velkor measures.
    kSystemTexture,
    // After the frames: whether one frame read back showed the scene
    // ("yes", or "no" where it was blank: the driver drew nothing), and the
    // percent of its pixels the scene covered.
    kSystemDrawn,
    kSystemDrawnCoverage,
    kSystemNameCount
};

// The names that every run prints; the rest are printed where they apply.
inline constexpr int kSystemWindowedNameCount = kSystemPlatform;
extern const char* const g_strSystemNames[kSystemNameCount];
// run.start's value: the run's start in UTC, for strftime and strptime.
inline constexpr char g_strRunStartFormat[] = "%Y-%m-%dT%H:%M:%SZ";
// Between a name and its value.
inline constexpr char g_strSystemSeparator[] = " : ";

// One line of the block.
struct tagSystemValue
{
    std::string strName;
    std::string strValue;
};

// "name : value", without a newline.
std::string systemLine(const tagSystemValue& value);
// Whether two runs that differ in this entry were measured on different
// systems. The machine's name, its memory, the velkor that measured and the
// start time differ between runs that measure the same thing.
bool systemNameCompared(const std::string& name);
// Whether this entry may change along one machine's history of one setup:
// the software's versions (kernel, driver, velkor) and the start time. The
// other entries make a run's configuration.
bool systemNameVersioned(const std::string& name);
// The software renderer that a GL_RENDERER string names ("llvmpipe"), or
// null: such frames measure the CPU, and no display paces their swaps.
const char* softwareRenderer(const std::string& renderer);
// Whether the block's swaps wait for a display: a window whose interval in
// force is above 0 where the block says so, or where it does not say and is
// an X11 window's from before the line was printed; another platform's that
// does not say could not tell.
bool swapsPaced(const std::vector<tagSystemValue>& block);
// Whether the block says its frames drew nothing (drawn : no).
bool drewNothing(const std::vector<tagSystemValue>& block);
// A line of the block, back into its name and value. Only the block's own
// names count.
bool parseSystemLine(const std::string& line, tagSystemValue& value);
// `values` in the block's order, each name's values in the order given.
std::vector<tagSystemValue> inBlockOrder(std::vector<tagSystemValue> values);
// The value of `name` in `block`, or null.
const std::string* systemValue(const std::vector<tagSystemValue>& block, ESystemName name);

} // namespace velkor
