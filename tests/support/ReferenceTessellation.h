#pragma once

#include "workloads/cube/Benchmark_0002.h"

// The cube tessellation written the straightforward way, offsetW evaluated
// afresh at the four corners of every cell: the yardstick that the
// benchmark's own tessellator must match byte for byte.
void referenceTesselateCube(CBenchmark_0002& cube, float* vertices, int& remaining, unsigned int& triangles,
                            float sizeX, float sizeY, float sizeZ, int rows, int cols, float amplitude,
                            unsigned int stride);
