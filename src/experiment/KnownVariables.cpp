/*
 * Checks the name of an environment variable against a fixed table of documented names and offers
 * the table's spelling when the two nearly agree. misspeltVariable() first looks for the exact
 * name, then upper-cases the name and each table entry in turn and lets withinOneEdit() compare
 * them. Nothing is kept between calls, and the environment itself is not read here.
 */
#include "experiment/KnownVariables.h"

#include "format/Variables.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velkor
{

namespace
{
// From each project's documentation of its environment variables.
const std::string_view kKnown[] = {
    g_strPlatformVariable, g_strDeviceVariable, g_strFramesVariable, g_strTraceVariable, g_strStoreVariable,
    "VELKOR_LABELS", "VELKOR_UNDER_TEST", "VELKOR_QUIET", "VELKOR_BUILD_DIR", "VELKOR_RUNS_DIR",
    // The display
    "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "WAYLAND_DEBUG", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
    // Mesa's loader, EGL and GL
    "LIBGL_DEBUG", "LIBGL_DRIVERS_PATH", "LIBGL_ALWAYS_INDIRECT", "LIBGL_ALWAYS_SOFTWARE", "LIBGL_NO_DRAWARRAYS",
    "LIBGL_SHOW_FPS", "LIBGL_DRI2_DISABLE", "LIBGL_DRI3_DISABLE", "LIBGL_KOPPER_DISABLE", "LIBGL_KOPPER_DRI2",
    "EGL_PLATFORM", "EGL_LOG_LEVEL", "EGL_DRIVER", "DRI_PRIME", "vblank_mode", "mesa_glthread",
    "MESA_NO_ASM", "MESA_NO_MMX", "MESA_NO_3DNOW", "MESA_NO_SSE", "MESA_NO_ERROR", "MESA_DEBUG", "MESA_LOG",
    "MESA_LOG_FILE", "MESA_PROCESS_NAME", "MESA_EXTENSION_OVERRIDE", "MESA_EXTENSION_MAX_YEAR",
    "MESA_GL_VERSION_OVERRIDE", "MESA_GLES_VERSION_OVERRIDE", "MESA_GLSL_VERSION_OVERRIDE",
    "MESA_DRICONF_EXECUTABLE_OVERRIDE", "MESA_LOADER_DRIVER_OVERRIDE", "MESA_GLTHREAD", "MESA_GLSL",
    "MESA_SHADER_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR", "MESA_SHADER_CACHE_MAX_SIZE",
    "MESA_DISK_CACHE_SINGLE_FILE", "MESA_DISK_CACHE_MULTI_FILE", "MESA_DISK_CACHE_DATABASE",
    "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CAPTURE_PATH", "MESA_SHADER_DUMP_PATH", "MESA_SHADER_READ_PATH",
    "MESA_SPIRV_LOG_LEVEL", "MESA_NO_MINMAX_CACHE", "MESA_VK_VERSION_OVERRIDE", "MESA_VK_WSI_PRESENT_MODE",
    "MESA_VK_DEVICE_SELECT", "MESA_VK_ABORT_ON_DEVICE_LOSS", "MESA_VK_TRACE", "NIR_DEBUG", "ST_DEBUG",
    // Gallium and its software drivers
    "GALLIUM_DRIVER", "GALLIUM_NOOP", "GALLIUM_HUD", "GALLIUM_HUD_PERIOD", "GALLIUM_HUD_VISIBLE",
    "GALLIUM_HUD_TOGGLE_SIGNAL", "GALLIUM_HUD_SCALE", "GALLIUM_HUD_ROTATION", "GALLIUM_HUD_DUMP_DIR",
    "GALLIUM_DUMP_CPU", "GALLIUM_OVERRIDE_CPU_CAPS", "GALLIUM_PRINT_OPTIONS", "GALLIUM_LOG_FILE", "GALLIUM_TRACE",
    "GALLIUM_THREAD", "GALLIUM_DDEBUG", "GALLIUM_DDEBUG_SKIP", "GALLIUM_PIPE_SEARCH_DIR", "DRAW_FSE",
    "DRAW_NO_FSE", "DRAW_USE_LLVM", "TGSI_PRINT_SANITY", "LP_NUM_THREADS", "LP_DEBUG", "LP_PERF",
    "LP_NATIVE_VECTOR_WIDTH", "GALLIVM_DEBUG", "GALLIVM_PERF", "SOFTPIPE_DEBUG", "SOFTPIPE_DUMP_FS",
    "SOFTPIPE_DUMP_GS", "SOFTPIPE_NO_RAST", "SOFTPIPE_USE_LLVM",
    // Hardware drivers
    "INTEL_DEBUG", "INTEL_MEASURE", "INTEL_NO_HW", "INTEL_DEVID_OVERRIDE", "AMD_DEBUG", "R600_DEBUG",
    "RADV_DEBUG", "RADV_PERFTEST", "ZINK_DEBUG", "ZINK_DESCRIPTORS", "VIRGL_DEBUG", "V3D_DEBUG", "FD_MESA_DEBUG",
    "PAN_MESA_DEBUG", "LIMA_DEBUG", "ETNA_MESA_DEBUG", "VK_ICD_FILENAMES", "VK_DRIVER_FILES",
    "VK_INSTANCE_LAYERS", "VK_LOADER_DEBUG",
    // libglvnd and NVIDIA's GL
    "__GLX_VENDOR_LIBRARY_NAME", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS",
    "__NV_PRIME_RENDER_OFFLOAD", "__GL_SYNC_TO_VBLANK", "__GL_SYNC_DISPLAY_DEVICE", "__GL_THREADED_OPTIMIZATIONS",
    "__GL_SHADER_DISK_CACHE", "__GL_SHADER_DISK_CACHE_PATH", "__GL_SHADER_DISK_CACHE_SIZE", "__GL_YIELD",
    "__GL_FSAA_MODE", "__GL_LOG_MAX_ANISO", "__GL_MaxFramesAllowed", "__GL_GSYNC_ALLOWED", "__GL_VRR_ALLOWED",
};

// The lambda takes an unsigned char because toupper() is undefined for the negative values a plain
// char can hold.
std::string folded(std::string_view name)
{
    std::string text(name);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Whether one letter added, dropped, changed or swapped with its neighbour
// turns `a` into `b` (or they are the same).
bool withinOneEdit(std::string_view a, std::string_view b)
{
    // Swaps the local views only, so that below `b` is the longer one whenever the lengths differ.
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    // The first place where the two differ; each kind of edit is then judged by what follows it.
    size_t first = 0;
    while (first < a.size() && a[first] == b[first])
        ++first;
    // One letter more in `b`: skip it and the rests must agree. LP_DEBG against LP_DEBUG differs
    // first at 6, and both rests are "G".
    if (a.size() < b.size())
        return a.substr(first) == b.substr(first + 1);
    // Same length: either no difference at all, or one changed letter. The end must be tested
    // first, since substr() throws for a start beyond the size.
    if (first == a.size() || a.substr(first + 1) == b.substr(first + 1))
        return true;
    // Two neighbours swapped: LP_DEBGU against LP_DEBUG has G and U crossed at 6 and 7, with
    // nothing after them.
    return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
           a.substr(first + 2) == b.substr(first + 2);
}
}

std::optional<std::string> misspeltVariable(const std::string& name)
{
    // The exact test has to come first, as documented names can be one letter apart:
    // LIBGL_DRI3_DISABLE would otherwise be reported as a misspelt LIBGL_DRI2_DISABLE.
    if (std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown))
        return std::nullopt;
    const std::string text = folded(name);
    // The table has lower-case letters too (vblank_mode), so both sides are folded; names that
    // differ by case alone then compare equal. The first near entry wins: LIBGL_DRI_DISABLE gives
    // LIBGL_DRI2_DISABLE, not the DRI3 one.
    for (const std::string_view known : kKnown)
        if (withinOneEdit(text, folded(known)))
            return std::string(known);
    return std::nullopt;
}

} // namespace velkor
