/*
 * Fills a range of quad records, at random or on a grid, and converts a record into the positions
 * of its four corners. Both modes share one loop and one cycling texture number, but only the
 * random mode draws from rand32. The records must exist beforehand, because the vector is never
 * resized here.
 */
#include "workloads/textureset/Benchmark_0001.h"

namespace
{
const double kDrawScale = 2.3283064370807974e-10;
const float kGridDepthStep = 0.0001f;

// min + (max - min) x draw / (2^32 - 1), with the spread in single and the
// scaling in double precision.
float between(float min, float max, unsigned int draw)
{
    // The spread may be negative, in which case the result runs down from min towards max.
    const float spread = max - min;
    return min + float(double(spread) * kDrawScale * draw);
}
}

void CBenchmark_0001::generateGeometryData()
{
    tagBmParameters1& p = m_stParameters;
    std::vector<tagGeomParams>& records = p.vGeomParams;
    // Generation also stops at the end of the vector: with 10 records, nGenFirst 6 and nGenCount
    // 8, only records 6 to 9 are written.
    if (p.nGenCount == 0 || p.nGenFirst >= records.size())
        return;

    unsigned int state = p.nGenSeed;
    unsigned int texture = p.nGenTexFirst;
    unsigned int spread = p.nGenTexLast < p.nGenTexFirst ? p.nGenTexFirst : p.nGenTexLast - p.nGenTexFirst;
    // Keeps the remainder below from dividing by zero when both texture bounds are equal.
    if (spread == 0)
        spread = 1;
    unsigned int column = 0, row = 0;
    float depth = p.stGenMin.fDepth;

    unsigned int written = 0;
    for (size_t k = p.nGenFirst; written < p.nGenCount && k < records.size(); ++k, ++written)
    {
        tagGeomParams& g = records[k];
        if (p.nGenRandom)
        {
            // Six draws per record, in this order; adding, dropping or moving one changes what a
            // given seed produces.
            g.nTexture = texture + rand32(state) % spread;
            g.fWidth = between(p.stGenMin.fWidth, p.stGenMax.fWidth, rand32(state));
            g.fHeight = between(p.stGenMin.fHeight, p.stGenMax.fHeight, rand32(state));
            g.fX = between(p.stGenMin.fX, p.stGenMax.fX, rand32(state));
            g.fY = between(p.stGenMin.fY, p.stGenMax.fY, rand32(state));
            g.fDepth = between(p.stGenMin.fDepth, p.stGenMax.fDepth, rand32(state));
        }
        else
        {
            g.nTexture = texture;
            g.fWidth = p.stGenMin.fWidth;
            g.fHeight = p.stGenMin.fHeight;
            g.fX = p.stGenMin.fX + float(column) * p.stGenMax.fWidth;
            g.fY = p.stGenMin.fY - float(row) * p.stGenMax.fHeight;
            g.fDepth = depth;
            // Depth falls with every record and does not restart when the grid does, so quads that
            // land on the same cell still differ in depth.
            depth = depth - kGridDepthStep;
            // With 3 columns and 2 rows the cells run (0,0), (1,0), (2,0), (0,1), (1,1), (2,1),
            // then (0,0) again. A column count of 0 acts as 1.
            if (column + 1 < p.nGenColumns)
                ++column;
            else
            {
                column = 0;
                row = row + 1 < p.nGenRows ? row + 1 : 0;
            }
        }
        texture = texture + 1 > p.nGenTexLast ? p.nGenTexFirst : texture + 1;
    }
}

// `stride` counts floats, not bytes, and must be at least 3 to keep the corners apart; `out` needs
// 3 x stride + 3 floats. Values between the positions are left alone, so other attributes can be
// interleaved.
void CBenchmark_0001::setupGeometryData(const tagGeomParams& geometry, float* out, unsigned int stride)
{
    const float right = geometry.fX + geometry.fWidth * 0.5f;
    const float left = geometry.fX - geometry.fWidth * 0.5f;
    const float top = geometry.fY + geometry.fHeight * 0.5f;
    const float bottom = geometry.fY - geometry.fHeight * 0.5f;
    const float corners[4][2] = {{right, top}, {right, bottom}, {left, bottom}, {left, top}};
    for (unsigned int k = 0; k < 4; ++k)
    {
        out[k * stride] = corners[k][0];
        out[k * stride + 1] = corners[k][1];
        out[k * stride + 2] = geometry.fDepth;
    }
}

// Gives a texel index, not a byte offset, and wraps both coordinates: u 5, v 3 in a 4 x 2 image
// gives 1 + 4 x 1 = 5. Neither dimension may be 0.
unsigned int CBenchmark_0001::convertUVtoIndex(unsigned int u, unsigned int v, unsigned int width,
                                               unsigned int height)
{
    return u % width + width * (v % height);
}
