#pragma once

#include "workloads/textureset/TextureAssembly.h"

// The texture computations written the straightforward way, every sine and
// every wrap-around computed afresh per texel: the yardsticks that the
// benchmark's own forms must match byte for byte.
bool referenceGenerateTexture(unsigned char* pixels, unsigned int size, unsigned int width, unsigned int height,
                              unsigned int alpha);
void referenceAssembleFileTexture(unsigned char* staging, unsigned int width, unsigned int height,
                                  const velkor::tagImage& colour, const velkor::tagAlphaSource& alpha);
