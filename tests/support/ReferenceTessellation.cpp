/*
 * Writes each cell of a cube's face grids as two separate triangles, with no shared vertices. A
 * corner is five floats, position then s and t, and corners start stride floats apart. The cube
 * supplies the face sizes, the height offsets and the mapping from face to cube coordinates, while
 * the grid arithmetic is done here. The caller's remaining counts down in floats and triangles
 * counts up, and output stops early when either budget runs out.
 */
#include "ReferenceTessellation.h"

#include <cstdio>

using namespace velkor;

namespace
{
void writeCorner(float* vertex, float x, float y, float z, float s, float t)
{
    vertex[0] = x;
    vertex[1] = y;
    vertex[2] = z;
    vertex[3] = s;
    vertex[4] = t;
}
}

void referenceTesselateCube(CBenchmark_0002& cube, float* vertices, int& remaining, unsigned int& triangles,
                            float sizeX, float sizeY, float sizeZ, int rows, int cols, float amplitude,
                            unsigned int stride)
{
    // Written as !(size > 0) so that NaN is refused too; size <= 0 would let it through.
    if (!vertices || remaining == 0 || !(sizeX > 0) || !(sizeY > 0) || !(sizeZ > 0) || rows <= 0 || cols <= 0)
    {
        printf("tesselateCube - invalid parameters!\n");
        return;
    }
    if (cube.m_nFaces == 0)
        return;
    // Multiplying by a step can round differently from dividing i by rows, so this order of
    // operations is part of the exact result.
    const float rowStep = 1.0f / float(rows);
    const float colStep = 1.0f / float(cols);
    float* out = vertices;
    for (unsigned int f = 0; f < cube.m_nFaces && f < 6; ++f)
    {
        float sizeRow = 0, sizeCol = 0, sizeNormal = 0;
        cube.globalToLocalSizes(int(f), sizeRow, sizeCol, sizeNormal, sizeX, sizeY, sizeZ);
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j)
            {
                // A cell starts only if all six corners fit: 30 floats at stride 5. The signed
                // cast keeps a negative remaining from turning into a huge unsigned number.
                if (remaining < (long long)(6 * stride))
                    return;
                const float t0 = float(i - 1) * rowStep, t1 = float(i) * rowStep;
                const float s0 = float(j - 1) * colStep, s1 = float(j) * colStep;
                // Centres the face on zero: with sizeRow 2 and 4 rows, the first row runs from -1
                // to -0.5.
                const float r0 = sizeRow * t0 - 0.5f * sizeRow, r1 = sizeRow * t1 - 0.5f * sizeRow;
                const float c0 = sizeCol * s0 - 0.5f * sizeCol, c1 = sizeCol * s1 - 0.5f * sizeCol;
                // Half the normal size is the flat face; offsetW, scaled by amplitude, moves the
                // corner off it.
                const float h00 = cube.offsetW(i - 1, j - 1, rows, cols) * amplitude + 0.5f * sizeNormal;
                const float h10 = cube.offsetW(i, j - 1, rows, cols) * amplitude + 0.5f * sizeNormal;
                const float h01 = cube.offsetW(i - 1, j, rows, cols) * amplitude + 0.5f * sizeNormal;
                const float h11 = cube.offsetW(i, j, rows, cols) * amplitude + 0.5f * sizeNormal;
                float p00[3], p10[3], p01[3], p11[3];
                cube.localToGlobalCoordinates(int(f), p00[0], p00[1], p00[2], r0, c0, h00);
                cube.localToGlobalCoordinates(int(f), p10[0], p10[1], p10[2], r1, c0, h10);
                cube.localToGlobalCoordinates(int(f), p01[0], p01[1], p01[2], r0, c1, h01);
                cube.localToGlobalCoordinates(int(f), p11[0], p11[1], p11[2], r1, c1, h11);
                // The limit is tested before each triangle, so a cell may end with only its first
                // one written and counted.
                if (triangles >= cube.m_nMaxTriangles)
                    return;
                writeCorner(out, p00[0], p00[1], p00[2], s0, t0);
                writeCorner(out + stride, p10[0], p10[1], p10[2], s0, t1);
                writeCorner(out + 2 * stride, p01[0], p01[1], p01[2], s1, t0);
                ++triangles;
                remaining -= int(3 * stride);
                if (triangles >= cube.m_nMaxTriangles)
                    return;
                // Starting from the opposite corner gives this triangle the same winding as the
                // first.
                writeCorner(out + 3 * stride, p11[0], p11[1], p11[2], s1, t1);
                writeCorner(out + 4 * stride, p01[0], p01[1], p01[2], s1, t0);
                writeCorner(out + 5 * stride, p10[0], p10[1], p10[2], s0, t1);
                ++triangles;
                remaining -= int(3 * stride);
                out += 6 * stride;
            }
    }
}
