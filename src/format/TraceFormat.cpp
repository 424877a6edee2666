#include "format/TraceFormat.h"

const char* const g_strStageNames[kStageCount] = {"window", "shaders", "tessellation", "upload", "texture",
                                                  "first_frame"};
