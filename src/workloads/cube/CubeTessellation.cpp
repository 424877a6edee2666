#include "workloads/cube/Benchmark_0002.h"

#include "format/FailureLines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

using namespace velkor;

namespace
{
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const unsigned int kCubeFaces = 6;

// Where a face's row, column and height coordinates land among x, y, z
// (0, 1, 2), and whether the height points along the negative axis.
struct FaceAxes
{
    int row;
    int col;
    int normal;
    float normalSign;
};

const FaceAxes kFaceAxes[kCubeFaces] = {
    {2, 0, 1, 1.0f},  // +Y: x = c, y = h, z = r
    {0, 2, 1, -1.0f}, // -Y: x = r, y = -h, z = c
    {2, 1, 0, -1.0f}, // -X: x = -h, y = c, z = r
    {1, 2, 0, 1.0f},  // +X: x = h, y = r, z = c
    {0, 1, 2, 1.0f},  // +Z: x = r, y = c, z = h
    {1, 0, 2, -1.0f}, // -Z: x = c, y = r, z = -h
};

bool isCubeFace(int face)
{
    return face >= 0 && face < int(kCubeFaces);
}

float rippleSine(unsigned int waves, int index, int count)
{
    return float(std::sin((waves * kTwoPi - kPi) * index / count));
}

double bulgeSine(int index, int count)
{
    return std::sin(index * kPi / count);
}

// bulge + ripple, the ripple's products in single and the sum in double
// precision.
float displacement(double bulgeRow, double bulgeCol, float rippleRow, float rippleCol, bool withRipple,
                   float rippleAmplitude)
{
    const float ripple = withRipple ? rippleRow * rippleCol * rippleAmplitude : 0.0f;
    return float(bulgeRow * bulgeCol + ripple);
}

// A face-local coordinate from the grid's unit position, centred on the face.
float centred(float size, float unit)
{
    return size * unit - 0.5f * size;
}

// The factors of the displacement that depend on one grid index only, so a
// whole face needs them once per row and once per column.
struct GridAxis
{
    std::vector<float> unit;
    std::vector<double> bulge;
    std::vector<float> ripple;

    GridAxis(int count, unsigned int waves, bool withRipple)
        : unit(size_t(count) + 1), bulge(size_t(count) + 1), ripple(size_t(count) + 1, 0.0f)
    {
        const float step = 1.0f / float(count);
        for (int i = 0; i <= count; ++i)
        {
            unit[i] = float(i) * step;
            bulge[i] = bulgeSine(i, count);
            if (withRipple)
                ripple[i] = rippleSine(waves, i, count);
        }
    }
};

inline void writeVertex(float* vertex, const FaceAxes& axes, float r, float c, float h, float s, float t)
{
    vertex[axes.row] = r;
    vertex[axes.col] = c;
    vertex[axes.normal] = axes.normalSign * h;
    vertex[3] = s;
    vertex[4] = t;
}
}

float CBenchmark_0002::offsetW(int row, int col, int rows, int cols)
{
    const bool withRipple = m_nWaveEnable != 0;
    return displacement(bulgeSine(row, rows), bulgeSine(col, cols),
                        withRipple ? rippleSine(m_nWavesRows, row, rows) : 0.0f,
                        withRipple ? rippleSine(m_nWavesCols, col, cols) : 0.0f, withRipple, m_fWaveAmplitude);
}

void CBenchmark_0002::globalToLocalSizes(int face, float& sizeRow, float& sizeCol, float& sizeNormal, float sizeX,
                                         float sizeY, float sizeZ)
{
    if (!isCubeFace(face))
        return;
    const float sizes[3] = {sizeX, sizeY, sizeZ};
    const FaceAxes& axes = kFaceAxes[face];
    sizeRow = sizes[axes.row];
    sizeCol = sizes[axes.col];
    sizeNormal = sizes[axes.normal];
}

void CBenchmark_0002::localToGlobalCoordinates(int face, float& x, float& y, float& z, float r, float c, float h)
{
    if (!isCubeFace(face))
        return;
    float xyz[3];
    const FaceAxes& axes = kFaceAxes[face];
    xyz[axes.row] = r;
    xyz[axes.col] = c;
    xyz[axes.normal] = axes.normalSign * h;
    x = xyz[0];
    y = xyz[1];
    z = xyz[2];
}

// Writes the same floats as evaluating offsetW at the four corners of every
// cell, but computes each factor of the displacement once per row or column
// and each grid point's height once per row of cells.
void CBenchmark_0002::tesselateCube(float* vertices, int& remaining, unsigned int& triangles, float sizeX, float sizeY,
                                    float sizeZ, int rows, int cols, float amplitude, unsigned int stride)
{
    if (!vertices || remaining == 0 || !(sizeX > 0.0f) || !(sizeY > 0.0f) || !(sizeZ > 0.0f) || rows <= 0 ||
        cols <= 0)
    {
        printf("%s\n", failureLine(kFailTessellation).c_str());
        return;
    }

    const bool withRipple = m_nWaveEnable != 0;
    const GridAxis rowAxis(rows, m_nWavesRows, withRipple);
    const GridAxis colAxis(cols, m_nWavesCols, withRipple);
    std::vector<float> colCoord(size_t(cols) + 1);
    std::vector<float> lowerHeights(size_t(cols) + 1);
    std::vector<float> upperHeights(size_t(cols) + 1);
    const long long cellFloats = 6ll * stride;
    const int triangleFloats = int(3 * stride);

    auto rowHeights = [&](int i, float sizeNormal, std::vector<float>& heights) {
        for (int j = 0; j <= cols; ++j)
        {
            const float offset = displacement(rowAxis.bulge[i], colAxis.bulge[j], rowAxis.ripple[i],
                                              colAxis.ripple[j], withRipple, m_fWaveAmplitude);
            heights[j] = offset * amplitude + 0.5f * sizeNormal;
        }
    };

    float* cell = vertices;
    // A cube has six faces; larger face counts still give just those six.
    const unsigned int faces = std::min(m_nFaces, kCubeFaces);
    for (unsigned int f = 0; f < faces; ++f)
    {
        float sizeRow = 0.0f, sizeCol = 0.0f, sizeNormal = 0.0f;
        globalToLocalSizes(int(f), sizeRow, sizeCol, sizeNormal, sizeX, sizeY, sizeZ);
        const FaceAxes& axes = kFaceAxes[f];
        for (int j = 0; j <= cols; ++j)
            colCoord[j] = centred(sizeCol, colAxis.unit[j]);
        rowHeights(0, sizeNormal, lowerHeights);

        for (int i = 1; i <= rows; ++i)
        {
            rowHeights(i, sizeNormal, upperHeights);
            const float r0 = centred(sizeRow, rowAxis.unit[i - 1]);
            const float r1 = centred(sizeRow, rowAxis.unit[i]);
            const float t0 = rowAxis.unit[i - 1];
            const float t1 = rowAxis.unit[i];
            for (int j = 1; j <= cols; ++j)
            {
                if (remaining < cellFloats || triangles >= m_nMaxTriangles)
                    return;
                const float c0 = colCoord[j - 1], c1 = colCoord[j];
                const float s0 = colAxis.unit[j - 1], s1 = colAxis.unit[j];
                writeVertex(cell, axes, r0, c0, lowerHeights[j - 1], s0, t0);
                writeVertex(cell + stride, axes, r1, c0, upperHeights[j - 1], s0, t1);
                writeVertex(cell + 2 * stride, axes, r0, c1, lowerHeights[j], s1, t0);
                ++triangles;
                remaining -= triangleFloats;
                if (triangles >= m_nMaxTriangles)
                    return;
                writeVertex(cell + 3 * stride, axes, r1, c1, upperHeights[j], s1, t1);
                writeVertex(cell + 4 * stride, axes, r0, c1, lowerHeights[j], s1, t0);
                writeVertex(cell + 5 * stride, axes, r1, c0, upperHeights[j - 1], s0, t1);
                ++triangles;
                remaining -= triangleFloats;
                cell += cellFloats;
            }
            std::swap(lowerHeights, upperHeights);
        }
    }
}
