/*
 * Checks how quad records are written into vGeomParams, as a grid or at random, and how one record
 * becomes four vertices. Most tests set m_stParameters on a fresh object, run generateGeometryData
 * and read the records back; the corner and cell index tests call their method directly. Floats
 * are compared exactly, so expected values must be computed in an order that rounds the same way.
 * The list has to be sized before generation, because records are overwritten in place and the
 * list does not grow.
 */
#include "workloads/textureset/Benchmark_0001.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Geom = CBenchmark_0001::tagGeomParams;

std::vector<Geom> records(size_t count)
{
    // Marker values lie outside the ranges the tests set up, so a skipped record can be told from
    // a written one.
    Geom marker;
    marker.nTexture = 999;
    marker.fWidth = marker.fHeight = marker.fX = marker.fY = marker.fDepth = -7.0f;
    return std::vector<Geom>(count, marker);
}

bool untouched(const Geom& g)
{
    return g.nTexture == 999 && g.fWidth == -7.0f && g.fDepth == -7.0f;
}
}

TEST(QuadPlacement, GridFillsRowsLeftToRightAndComesNearer)
{
    CBenchmark_0001 b;
    auto& p = b.m_stParameters;
    p.vGeomParams = records(6);
    p.nGenFirst = 1;
    p.nGenCount = 4;
    p.nGenColumns = 3;
    p.nGenRows = 2;
    p.nGenTexFirst = 2;
    p.nGenTexLast = 4;
    p.stGenMin = {0.2f, 0.3f, -0.9f, 0.8f, 0.5f};
    // In grid mode the size in stGenMax is the step between cells, while the quad's own size comes
    // from stGenMin. Here x runs -0.9, -0.65, -0.4, then returns to -0.9 as y drops from 0.8 to
    // 0.3.
    p.stGenMax.fWidth = 0.25f;
    p.stGenMax.fHeight = 0.5f;
    b.generateGeometryData();

    EXPECT_TRUE(untouched(p.vGeomParams[0]));
    EXPECT_TRUE(untouched(p.vGeomParams[5]));
    const float xs[] = {-0.9f, -0.9f + 0.25f, -0.9f + 2 * 0.25f, -0.9f};
    const float ys[] = {0.8f, 0.8f, 0.8f, 0.8f - 0.5f};
    const unsigned int textures[] = {2, 3, 4, 2};
    float depth = 0.5f;
    for (int k = 0; k < 4; ++k)
    {
        const Geom& g = p.vGeomParams[size_t(k) + 1];
        EXPECT_EQ(g.nTexture, textures[k]) << k;
        EXPECT_EQ(g.fWidth, 0.2f) << k;
        EXPECT_EQ(g.fHeight, 0.3f) << k;
        EXPECT_EQ(g.fX, xs[k]) << k;
        EXPECT_EQ(g.fY, ys[k]) << k;
        EXPECT_EQ(g.fDepth, depth) << k;
        // Subtracting step by step matters: 0.5f - k * 0.0001f can round differently and fail the
        // exact comparison.
        depth = depth - 0.0001f;
    }
}

TEST(QuadPlacement, DegenerateGrids)
{
    struct Case
    {
        const char* what;
        unsigned int columns, rows;
        std::vector<float> xs, ys;
    };
    // Zero columns or rows act as one. With one column and three rows, the fourth record wraps
    // back to row 0, so y runs 0, -1, -2, 0. stGenMin is not set, so these numbers also rely on
    // its default position being 0.
    const Case cases[] = {
        {"no columns", 0, 3, {0, 0, 0, 0}, {0, -1, -2, 0}},
        {"one column", 1, 3, {0, 0, 0, 0}, {0, -1, -2, 0}},
        {"no rows", 2, 0, {0, 1, 0, 1}, {0, 0, 0, 0}},
        {"one row", 2, 1, {0, 1, 0, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        CBenchmark_0001 b;
        auto& p = b.m_stParameters;
        p.vGeomParams = records(4);
        p.nGenCount = 4;
        p.nGenColumns = c.columns;
        p.nGenRows = c.rows;
        p.stGenMax.fWidth = 1.0f;
        p.stGenMax.fHeight = 1.0f;
        b.generateGeometryData();
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(p.vGeomParams[k].fX, c.xs[k]) << c.what << " record " << k;
            EXPECT_EQ(p.vGeomParams[k].fY, c.ys[k]) << c.what << " record " << k;
        }
    }
}

TEST(QuadPlacement, RandomPlacementDrawsSixNumbersPerRecord)
{
    CBenchmark_0001 b;
    auto& p = b.m_stParameters;
    p.vGeomParams = records(2);
    p.nGenCount = 2;
    p.nGenRandom = 1;
    p.nGenSeed = 1;
    p.nGenTexFirst = 3;
    p.nGenTexLast = 7;
    p.stGenMin = {0.1f, 0.2f, -1.0f, -0.5f, -0.9f};
    p.stGenMax = {0.5f, 0.4f, 1.0f, 0.5f, 0.9f};
    b.generateGeometryData();
    // A second run must reproduce the first, which holds only if drawing leaves nGenSeed as it
    // was.
    b.generateGeometryData();

    unsigned int state = 1;
    unsigned int texture = 3;
    // The factor is about 1 / 4294967295, so draw 0 gives min and the largest 32-bit draw gives
    // max. The product is formed in double and narrowed before min is added.
    auto between = [](float min, float max, unsigned int draw) {
        return min + float(double(max - min) * 2.3283064370807974e-10 * draw);
    };
    for (const Geom& g : p.vGeomParams)
    {
        // Braced initialisers are evaluated left to right, so the draws land in the order texture,
        // width, height, x, y, depth.
        const unsigned int draws[6] = {b.rand32(state), b.rand32(state), b.rand32(state),
                                       b.rand32(state), b.rand32(state), b.rand32(state)};
        // The modulus is 7 - 3 = 4 and the base rises by one per record, so record 0 can get 3..6
        // and record 1 can get 4..7.
        EXPECT_EQ(g.nTexture, texture + draws[0] % 4);
        EXPECT_EQ(g.fWidth, between(0.1f, 0.5f, draws[1]));
        EXPECT_EQ(g.fHeight, between(0.2f, 0.4f, draws[2]));
        EXPECT_EQ(g.fX, between(-1.0f, 1.0f, draws[3]));
        EXPECT_EQ(g.fY, between(-0.5f, 0.5f, draws[4]));
        EXPECT_EQ(g.fDepth, between(-0.9f, 0.9f, draws[5]));
        ++texture;
    }
    // First draw from seed 1 is 270369: texture 3 + 270369 mod 4 = 4.
    EXPECT_EQ(p.vGeomParams[0].nTexture, 4u);
    EXPECT_EQ(p.nGenSeed, 1u);
}

TEST(QuadPlacement, RandomWithSeedZeroGivesTheLowerBounds)
{
    CBenchmark_0001 b;
    auto& p = b.m_stParameters;
    p.vGeomParams = records(3);
    p.nGenCount = 3;
    p.nGenRandom = 1;
    p.nGenTexFirst = 5;
    p.nGenTexLast = 6;
    p.stGenMin = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    p.stGenMax = {1, 1, 1, 1, 1};
    b.generateGeometryData();
    // State 0 yields only zeros, so the textures show the per-record cycle alone.
    const unsigned int textures[] = {5, 6, 5};
    for (size_t k = 0; k < 3; ++k)
    {
        const Geom& g = p.vGeomParams[k];
        EXPECT_EQ(g.nTexture, textures[k]);
        EXPECT_EQ(std::vector<float>({g.fWidth, g.fHeight, g.fX, g.fY, g.fDepth}),
                  std::vector<float>({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    }
}

TEST(QuadPlacement, EqualTextureBoundsGiveOneTexture)
{
    CBenchmark_0001 b;
    auto& p = b.m_stParameters;
    p.vGeomParams = records(5);
    p.nGenCount = 5;
    p.nGenRandom = 1;
    p.nGenSeed = 12345;
    // The texture range is 9 - 9 = 0 here, which cannot serve as a modulus for the random offset.
    p.nGenTexFirst = p.nGenTexLast = 9;
    b.generateGeometryData();
    for (const Geom& g : p.vGeomParams)
        EXPECT_EQ(g.nTexture, 9u);
}

TEST(QuadPlacement, StopsAtTheEndOfTheList)
{
    CBenchmark_0001 b;
    auto& p = b.m_stParameters;
    p.vGeomParams = records(3);
    p.nGenFirst = 2;
    // Ten records are asked for from index 2 of a list of three, so just the last one may be
    // written.
    p.nGenCount = 10;
    b.generateGeometryData();
    EXPECT_EQ(p.vGeomParams.size(), 3u);
    EXPECT_TRUE(untouched(p.vGeomParams[1]));
    EXPECT_FALSE(untouched(p.vGeomParams[2]));

    p.nGenFirst = 3;
    p.vGeomParams = records(3);
    b.generateGeometryData();
    for (const Geom& g : p.vGeomParams)
        EXPECT_TRUE(untouched(g));

    p.vGeomParams.clear();
    p.nGenFirst = 0;
    b.generateGeometryData();
    EXPECT_TRUE(p.vGeomParams.empty());
}

TEST(QuadPlacement, CornersOfAQuad)
{
    CBenchmark_0001 b;
    Geom g;
    g.fWidth = 0.5f;
    g.fHeight = 0.25f;
    g.fX = 0.1f;
    g.fY = -0.2f;
    g.fDepth = 0.3f;
    std::vector<float> out(4 * 6, 42.0f);
    b.setupGeometryData(g, out.data(), 6);
    // With half sizes 0.25 and 0.125 the edges are x = 0.35 and -0.15, y = -0.075 and -0.325.
    // Corners go right top, right bottom, left bottom, left top; the last three floats of each
    // six-float vertex stay untouched.
    const float r = 0.1f + 0.5f * 0.5f, l = 0.1f - 0.5f * 0.5f, t = -0.2f + 0.25f * 0.5f, d = -0.2f - 0.25f * 0.5f;
    const std::vector<float> expected = {r, t, 0.3f, 42, 42, 42, r, d, 0.3f, 42, 42, 42,
                                         l, d, 0.3f, 42, 42, 42, l, t, 0.3f, 42, 42, 42};
    EXPECT_EQ(out, expected);
}

TEST(QuadPlacement, GridCellIndexWrapsBothWays)
{
    CBenchmark_0001 b;
    EXPECT_EQ(b.convertUVtoIndex(2, 1, 4, 3), 6u);
    // 6 mod 4 = 2 and 4 mod 3 = 1, so this is the cell above: 1 * 4 + 2 = 6.
    EXPECT_EQ(b.convertUVtoIndex(6, 4, 4, 3), 6u);
    EXPECT_EQ(b.convertUVtoIndex(0, 0, 1, 1), 0u);
    EXPECT_EQ(b.convertUVtoIndex(3, 2, 4, 3), 11u);
}
