#pragma once

#include <nlohmann/json.hpp>

namespace velkor
{

// What the machine was told and how it stood before the first block: the
// inherited environment that changes a GPU run (LP_*, GALLIUM_*, MESA_*,
// __GL_*, VELKOR_*, vblank_mode, the display), the CPUs' frequency governor
// and turbo, the load, swap in use and the processes that keep a CPU busy.
// Each warning names what may disturb the measurements, as pyperf's `system
// tune` would change it.
// The record goes into the manifest's "preflight", its warnings among it.
nlohmann::json preflight();

} // namespace velkor
