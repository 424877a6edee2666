/*
 * Checks the cube tessellator against fixed numbers, a reference implementation and geometric
 * properties. tessellate() makes the call on a buffer filled with a sentinel and returns the
 * floats, leftover capacity, triangle count and printed text in an Output, which the tests examine
 * through vertex() and untouchedFrom(). A vertex is x, y, z followed by texture u, v, and a grid
 * cell is two triangles, so a cell costs 30 floats at the usual stride. Capacity and triangle
 * count are in-out arguments, so the tests of refused calls pass known start values and expect
 * them back unchanged.
 */
#include "workloads/cube/Benchmark_0002.h"
#include "ReferenceTessellation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace velkor;

namespace
{
const unsigned int kStride = 5;
// Exactly representable in a float, so an element that was not written compares equal to it
// without a tolerance.
const float kSentinel = -12345.0f;
// Six faces of 320 by 320 cells at 30 floats make 18,432,000. That is room for the whole default
// cube, so the triangle cap and not the buffer ends that run.
const int kDefaultCapacity = 320 * 320 * 6 * 30;

struct Output
{
    std::vector<float> floats;
    int remaining;
    unsigned int triangles = 0;
    std::string printed;
};

Output tessellate(CBenchmark_0002& cube, int capacity, float size, int rows, int cols, float amplitude,
                  unsigned int stride = kStride)
{
    Output out;
    // The 64 extra elements reveal writes past the stated capacity, and a negative capacity still
    // yields a valid buffer.
    out.floats.assign(size_t(std::max(capacity, 0)) + 64, kSentinel);
    out.remaining = capacity;
    testing::internal::CaptureStdout();
    cube.tesselateCube(out.floats.data(), out.remaining, out.triangles, size, size, size, rows, cols, amplitude,
                       stride);
    out.printed = testing::internal::GetCapturedStdout();
    return out;
}

bool untouchedFrom(const std::vector<float>& floats, size_t first)
{
    for (size_t i = first; i < floats.size(); ++i)
        if (floats[i] != kSentinel)
            return false;
    return true;
}

const float* vertex(const Output& out, size_t index)
{
    return &out.floats[index * kStride];
}
}

TEST(CubeTessellation, DefaultCallStopsAtTheTriangleCap)
{
    CBenchmark_0002 cube;
    const Output out = tessellate(cube, kDefaultCapacity, 1.3f, 320, 320, 0.25f);
    EXPECT_EQ(out.printed, "");
    EXPECT_EQ(out.triangles, 500000u);
    // The capped triangles use 500000 * 15 = 7,500,000 floats, and 18,432,000 less that leaves
    // 10,932,000.
    EXPECT_EQ(out.remaining, 10932000);
    EXPECT_TRUE(untouchedFrom(out.floats, 500000 * 15));

    // Faces 0 (+Y) and 1 (-Y) whole, then face 2 (-X) up to row 142, column
    // 80. The ripple can sink a point by at most 0.125 below the box surface.
    const size_t faceTriangles = 320 * 320 * 2;
    for (size_t t = 0; t < 500000; t += 997)
    {
        const float* v = vertex(out, t * 3);
        if (t < faceTriangles)
            EXPECT_GT(v[1], 0.5f) << "triangle " << t;
        else if (t < 2 * faceTriangles)
            EXPECT_LT(v[1], -0.5f) << "triangle " << t;
        else
            EXPECT_LT(v[0], -0.5f) << "triangle " << t;
    }
    // Two faces take 409,600 triangles. The other 90,400 are 45,200 cells, or 141 full rows of 320
    // plus 80 cells. The last triangle is thus the second of cell (141, 79), counted from 0, and
    // its first vertex is the corner one row and one column further, (142, 80).
    const float* lastCorner = vertex(out, 499999 * 3);
    EXPECT_EQ(lastCorner[3], 80 * (1.0f / 320));
    EXPECT_EQ(lastCorner[4], 142 * (1.0f / 320));
    EXPECT_LE(lastCorner[0], -0.65f);
}

TEST(CubeTessellation, MatchesTheStraightforwardFormByteForByte)
{
    struct Case
    {
        const char* what;
        int waves;
        unsigned int faces;
        unsigned int cap;
        int rows, cols;
        float amplitude;
        unsigned int stride;
    };
    // The uneven grid has 37 * 53 * 12 = 23,532 triangles and stays under its cap. The last case
    // would have 25 * 25 * 2 * 4 = 5,000 and is cut at 2001, after the first triangle of a cell.
    const Case cases[] = {
        {"defaults", 100, 6, 500000, 320, 320, 0.25f, 5},
        {"whole cube, uneven grid", 100, 6, 5000000, 37, 53, 0.25f, 5},
        {"no ripple", 0, 6, 5000000, 40, 30, 0.4f, 5},
        {"wide stride, odd cap", 1, 4, 2001, 25, 25, 0.1f, 8},
    };
    for (const Case& c : cases)
    {
        CBenchmark_0002 cube;
        cube.m_nWaveEnable = c.waves;
        cube.m_nFaces = c.faces;
        cube.m_nMaxTriangles = c.cap;
        const int capacity = c.rows * c.cols * 6 * 6 * int(c.stride);
        const Output fast = tessellate(cube, capacity, 1.3f, c.rows, c.cols, c.amplitude, c.stride);

        // Same size and fill as the other buffer, so the memcmp also covers the gaps left by the
        // wide stride and the tail: a stray write on one side shows up as a difference.
        std::vector<float> floats(fast.floats.size(), kSentinel);
        int remaining = capacity;
        unsigned int triangles = 0;
        referenceTesselateCube(cube, floats.data(), remaining, triangles, 1.3f, 1.3f, 1.3f, c.rows, c.cols,
                               c.amplitude, c.stride);
        EXPECT_EQ(fast.triangles, triangles) << c.what;
        EXPECT_EQ(fast.remaining, remaining) << c.what;
        EXPECT_EQ(memcmp(fast.floats.data(), floats.data(), floats.size() * sizeof(float)), 0) << c.what;
    }
}

TEST(CubeTessellation, TwoByTwoGridFirstCell)
{
    CBenchmark_0002 cube;
    const Output out = tessellate(cube, 2 * 2 * 6 * 30, 1.3f, 2, 2, 0.25f);
    // As (row, column) corners the cell runs (0,0), (1,0), (0,1), then (1,1), (0,1), (1,0). Corner
    // (1,1) is the one inside the face, not on its edge, and it alone is raised: 0.65 + 0.25 * 1.5
    // = 1.025.
    const float expected[6][5] = {
        {-0.65f, 0.65f, -0.65f, 0.0f, 0.0f}, {-0.65f, 0.65f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.65f, -0.65f, 0.5f, 0.0f},
        {0.0f, 1.025f, 0.0f, 0.5f, 0.5f},    {0.0f, 0.65f, -0.65f, 0.5f, 0.0f}, {-0.65f, 0.65f, 0.0f, 0.0f, 0.5f},
    };
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(vertex(out, v)[k], expected[v][k]) << "vertex " << v << " float " << k;
    EXPECT_EQ(cube.offsetW(1, 1, 2, 2), 1.5f);
}

TEST(CubeTessellation, CentreHeightWithoutRipple)
{
    CBenchmark_0002 cube;
    cube.m_nWaveEnable = 0;
    const Output out = tessellate(cube, 4 * 4 * 6 * 30, 1.3f, 4, 4, 0.25f);
    // Corner (2, 2) of face 0 is vertex 3 of cell (2, 2), the sixth cell.
    const float* centre = vertex(out, 5 * 6 + 3);
    EXPECT_EQ(centre[3], 0.5f);
    EXPECT_EQ(centre[4], 0.5f);
    EXPECT_EQ(centre[1], 0.65f + 0.25f);
    EXPECT_EQ(cube.offsetW(2, 2, 4, 4), 1.0f);
}

TEST(CubeTessellation, ZeroAmplitudeGivesThePlainBox)
{
    CBenchmark_0002 cube;
    const Output out = tessellate(cube, 8 * 8 * 6 * 30, 1.3f, 8, 8, 0.0f);
    ASSERT_EQ(out.triangles, 8u * 8 * 6 * 2);
    for (size_t v = 0; v < out.triangles * 3; ++v)
    {
        const float* p = vertex(out, v);
        // A point on the box surface has a largest absolute coordinate of half the size, 1.3 / 2 =
        // 0.65.
        const float extent = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
        EXPECT_EQ(extent, 0.65f) << "vertex " << v;
    }
}

TEST(CubeTessellation, TrianglesAreCounterClockwiseFromOutside)
{
    CBenchmark_0002 cube;
    const Output out = tessellate(cube, 3 * 3 * 6 * 30, 1.3f, 3, 3, 0.0f);
    const float outward[6][3] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (unsigned int t = 0; t < out.triangles; ++t)
    {
        const float* a = vertex(out, t * 3);
        const float* b = vertex(out, t * 3 + 1);
        const float* c = vertex(out, t * 3 + 2);
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // Cross product of the edges from a to b and from a to c, which points to the side that
        // sees the triangle counter-clockwise. For the first triangle of face 0 the edges run
        // along +z and +x, giving +y.
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        // 3 * 3 cells of two triangles make 18 per face, so t / 18 is the face number.
        const float* o = outward[t / 18];
        EXPECT_GT(n[0] * o[0] + n[1] * o[1] + n[2] * o[2], 0.0f) << "triangle " << t << " of face " << t / 18;
    }
}

TEST(CubeTessellation, OddCapEndsInTheMiddleOfACell)
{
    CBenchmark_0002 cube;
    cube.m_nMaxTriangles = 3;
    const Output out = tessellate(cube, 4 * 4 * 6 * 30, 1.3f, 4, 4, 0.25f);
    EXPECT_EQ(out.triangles, 3u);
    EXPECT_EQ(out.remaining, 4 * 4 * 6 * 30 - 45);
    // Three triangles fill floats 0 to 44: the whole first cell and half of the second.
    EXPECT_NE(out.floats[44], kSentinel);
    EXPECT_TRUE(untouchedFrom(out.floats, 45));
}

TEST(CubeTessellation, InvalidArgumentsAreReportedAndWriteNothing)
{
    struct Case
    {
        const char* what;
        bool nullArray;
        int remaining;
        float sizeX, sizeY, sizeZ;
        int rows, cols;
    };
    // NaN fails both size <= 0 and size > 0, so a check written in the first form would let it
    // through.
    const Case cases[] = {
        {"null array", true, 1000, 1, 1, 1, 2, 2},   {"no capacity", false, 0, 1, 1, 1, 2, 2},
        {"zero width", false, 1000, 0, 1, 1, 2, 2},  {"negative height", false, 1000, 1, -1, 1, 2, 2},
        {"NaN depth", false, 1000, 1, 1, NAN, 2, 2}, {"no rows", false, 1000, 1, 1, 1, 0, 2},
        {"negative columns", false, 1000, 1, 1, 1, 2, -3},
    };
    for (const Case& c : cases)
    {
        CBenchmark_0002 cube;
        std::vector<float> floats(1000, kSentinel);
        int remaining = c.remaining;
        unsigned int triangles = 7;
        testing::internal::CaptureStdout();
        cube.tesselateCube(c.nullArray ? nullptr : floats.data(), remaining, triangles, c.sizeX, c.sizeY, c.sizeZ,
                           c.rows, c.cols, 0.25f, kStride);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "tesselateCube - invalid parameters!\n") << c.what;
        EXPECT_EQ(remaining, c.remaining) << c.what;
        EXPECT_EQ(triangles, 7u) << c.what;
        EXPECT_TRUE(untouchedFrom(floats, 0)) << c.what;
    }
}

TEST(CubeTessellation, SilentStops)
{
    struct Case
    {
        const char* what;
        int remaining;
        unsigned int faces;
    };
    // 29 floats are one short of a cell. A negative capacity ends quietly, whereas exactly 0 is
    // reported as invalid in the test above.
    const Case cases[] = {
        {"less than one cell", 29, 6},
        {"negative capacity", -30, 6},
        {"no faces", 1000, 0},
    };
    for (const Case& c : cases)
    {
        CBenchmark_0002 cube;
        cube.m_nFaces = c.faces;
        std::vector<float> floats(1000, kSentinel);
        int remaining = c.remaining;
        unsigned int triangles = 0;
        testing::internal::CaptureStdout();
        cube.tesselateCube(floats.data(), remaining, triangles, 1, 1, 1, 2, 2, 0.25f, kStride);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(remaining, c.remaining) << c.what;
        EXPECT_EQ(triangles, 0u) << c.what;
        EXPECT_TRUE(untouchedFrom(floats, 0)) << c.what;
    }
}

TEST(CubeTessellation, FacesBeyondTheSixthAreNotGenerated)
{
    CBenchmark_0002 six, eight;
    eight.m_nFaces = 8;
    // Room for eight faces, so the buffer cannot be what stops the second cube at six.
    const Output a = tessellate(six, 4 * 4 * 8 * 30, 1.3f, 4, 4, 0.25f);
    const Output b = tessellate(eight, 4 * 4 * 8 * 30, 1.3f, 4, 4, 0.25f);
    EXPECT_EQ(b.triangles, 4u * 4 * 6 * 2);
    EXPECT_EQ(b.remaining, a.remaining);
    EXPECT_EQ(a.floats, b.floats);
}

TEST(CubeTessellation, FaceTable)
{
    CBenchmark_0002 cube;
    // Sizes 1, 2, 3 along x, y, z; local point r = 10, c = 20, h = 30.
    const float sizes[6][3] = {{3, 1, 2}, {1, 3, 2}, {3, 2, 1}, {2, 3, 1}, {1, 2, 3}, {2, 1, 3}};
    // The distinct inputs reveal the axes: for face 0, {20, 30, 10} puts columns along x, the
    // normal along y and rows along z. Opposite faces swap r and c as well as the sign of h, which
    // keeps the winding outward on both.
    const float points[6][3] = {{20, 30, 10}, {10, -30, 20}, {-30, 20, 10},
                                {30, 10, 20}, {10, 20, 30},  {20, 10, -30}};
    for (int face = 0; face < 6; ++face)
    {
        float row = 0, col = 0, normal = 0;
        cube.globalToLocalSizes(face, row, col, normal, 1, 2, 3);
        EXPECT_EQ(row, sizes[face][0]) << face;
        EXPECT_EQ(col, sizes[face][1]) << face;
        EXPECT_EQ(normal, sizes[face][2]) << face;
        float x = 0, y = 0, z = 0;
        cube.localToGlobalCoordinates(face, x, y, z, 10, 20, 30);
        EXPECT_EQ(x, points[face][0]) << face;
        EXPECT_EQ(y, points[face][1]) << face;
        EXPECT_EQ(z, points[face][2]) << face;
    }
    // Face numbers outside 0 to 5 leave the output arguments as they were, so a caller has to
    // initialise them.
    for (int face : {-1, 6, 100})
    {
        float row = 7, col = 7, normal = 7, x = 7, y = 7, z = 7;
        cube.globalToLocalSizes(face, row, col, normal, 1, 2, 3);
        cube.localToGlobalCoordinates(face, x, y, z, 10, 20, 30);
        EXPECT_EQ(std::vector<float>({row, col, normal, x, y, z}), std::vector<float>(6, 7.0f)) << face;
    }
}
