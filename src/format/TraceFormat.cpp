/*
 * Spells the start-up stages for trace headers.
 */
#include "format/TraceFormat.h"

namespace velkor
{

// Indexed by EStartupStage: keep its order; a missing name is null.
const char* const g_strStageNames[kStageCount] = {"window", "shaders", "tessellation", "upload", "texture",
                                                  "first_frame"};

} // namespace velkor
