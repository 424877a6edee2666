/*
 * Runs the textured-quad benchmark on an OpenGL ES context and compares texture contents, GL
 * state, printed messages and window pixels with expected values. A typical test puts texture and
 * quad records into the object's parameters, starts it through the fixture, draws with
 * executeQuant() and reads textures or the window back. Expected texels come from separate
 * reference routines, expected pixels from blend() and a software form of linear filtering.
 * Texture and quad indices follow record order, while drawing follows depth, farthest first.
 * Parameters have to be set before init(), and clean() returns the object to a state from which it
 * can start again.
 */
#include "format/ConsoleLines.h"
#include "workloads/textureset/Benchmark_0001.h"
#include "GlTestContext.h"
#include "Images.h"
#include "PeakMemory.h"
#include "ReferenceTextures.h"
#include "TempDir.h"

#include <GLES3/gl32.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

using namespace velkor;

namespace
{
using TexParams = CBenchmark_0001::tagTexParams;
using GeomParams = CBenchmark_0001::tagGeomParams;

// Width and height 0 ask for the image's own size, as the 5 by 3 uploads below show. A record
// alpha of 0 on an image without an alpha channel comes out as 255, opaque, while 9 stays 9.
TexParams fileTexture(const std::string& file, unsigned int alpha = 0)
{
    TexParams t;
    t.strFileName = file;
    t.nWidth = t.nHeight = 0;
    t.nAlpha = alpha;
    return t;
}

// The file name keeps its constructor value "PROC", which stands for a generated pattern instead
// of an image file.
TexParams procedural(unsigned int width, unsigned int height, unsigned int alpha = 128)
{
    TexParams t;
    t.nWidth = width;
    t.nHeight = height;
    t.nAlpha = alpha;
    return t;
}

// x and y are the centre in clip coordinates and size is the full edge: size 1 at (0, 0) spans
// -0.5 to 0.5, which is 720 by 270 pixels in the 1440 x 540 window.
GeomParams quad(unsigned int texture, float x, float y, float size, float depth)
{
    GeomParams g;
    g.nTexture = texture;
    g.fX = x;
    g.fY = y;
    g.fWidth = g.fHeight = size;
    g.fDepth = depth;
    return g;
}

// value is indexed by channel, so it needs an entry for each one.
std::vector<unsigned char> solid(int width, int height, int channels, std::vector<int> value)
{
    return makePixels(width, height, channels, [&](int, int, int c) { return value[size_t(c)]; });
}

// The result has four bytes per texel whatever the channel count of the source image, matching
// what uploaded() reads back.
std::vector<unsigned char> expectedTexels(unsigned int width, unsigned int height, const tagImage& colour,
                                          const tagAlphaSource& alpha)
{
    std::vector<unsigned char> texels(size_t(width) * height * 4);
    referenceAssembleFileTexture(texels.data(), width, height, colour, alpha);
    return texels;
}

// GL looks the parameter up by target, not by texture name, so the texture has to be bound first;
// it stays bound afterwards.
GLint textureParameter(GLuint texture, GLenum name)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

// Fixture with one benchmark object and its own asset directory. A test writes its images and
// fills b.m_stParameters first, then calls start() or textureLines(), since init() reads both.
// Drawing and readback need the context that init() makes. TearDown also cleans up after a failed
// assertion, and a test that has already cleaned is unaffected because clean() may be repeated.
class TextureSetTest : public ::testing::Test
{
protected:
    void TearDown() override { b.clean(); }

    // Parameters left empty make init() add one default texture and one default quad. Output is
    // captured around init() alone, so the returned lines are what start-up printed.
    std::vector<std::string> start()
    {
        b.setAssetsPath(assets.path());
        char name[] = "velkor";
        char* argv[] = {name, nullptr};
        testing::internal::CaptureStdout();
        b.init(1, argv);
        std::vector<std::string> lines = splitLines(testing::internal::GetCapturedStdout());
        preserveFrames();
        return lines;
    }

    // The lines printed after the program was rebuilt as OpenGL ES 3.00.
    std::vector<std::string> textureLines()
    {
        std::vector<std::string> lines = start();
        const auto fallback = std::find(lines.begin(), lines.end(), g_strEsFallbackLine);
        EXPECT_NE(fallback, lines.end());
        // Dropping the shader reports leaves the messages about textures and quads. Without the
        // fallback line the test is marked as failed and the result is empty; the conditional
        // keeps the iterator from moving past end().
        return std::vector<std::string>(fallback == lines.end() ? fallback : fallback + 1, lines.end());
    }

    // Triangles that one frame sent down the pipeline: two per quad drawn.
    GLuint64 trianglesOfOneFrame()
    {
        GLuint query = 0;
        glGenQueries(1, &query);
        // The query has to enclose the draw, so this helper renders a frame itself, and tests read
        // the window afterwards without drawing again. Asking for GL_QUERY_RESULT waits until the
        // count is complete.
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        EXPECT_NE(b.executeQuant(), 0);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint result = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &result);
        glDeleteQueries(1, &query);
        return result;
    }

    // An empty result means that the texture has no image, which is how the tests recognise a
    // failed load. Asking for 1 by 1 is enough for that.
    std::vector<unsigned char> uploaded(unsigned int index, unsigned int width, unsigned int height)
    {
        return readTextureLevel(b.m_pTextures[index], 0, int(width), int(height));
    }

    // ASSERT_TRUE leaves just this helper: if the write fails, the calling test goes on but is
    // reported as failed.
    void writeImage(const std::string& name, int width, int height, int channels,
                    const std::vector<unsigned char>& pixels)
    {
        ASSERT_TRUE(writePng(assets.file(name), width, height, channels, pixels));
    }

    // One frame of the default object: the blended default quad on the clear colour.
    void expectDefaultQuadFrame(const std::vector<unsigned char>& pattern);

    TempDir assets;
    CBenchmark_0001 b;
};

// Compares red, green and blue and ignores alpha. The tolerance of 2 steps in 255 absorbs rounding
// in filtering and blending: a component of 0.2 expects 51 and accepts 49 to 53.
bool near(const unsigned char* pixel, std::vector<float> colour)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(pixel[c] - colour[size_t(c)] * 255.0f) > 2.0f)
            return false;
    return true;
}

// Same mixing as the blend function GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA. Red at alpha 128 / 255 =
// 0.502 over the clear colour gives a red of 0.502 + 0.2 * 0.498 = 0.602, about 153 of 255.
std::vector<float> blend(std::vector<float> source, float alpha, std::vector<float> destination)
{
    for (size_t c = 0; c < 3; ++c)
        destination[c] = source[c] * alpha + destination[c] * (1.0f - alpha);
    return destination;
}

const std::vector<float> kClearColour = {0.2f, 0.3f, 0.3f};
const float kDefaultAlpha = 128.0f / 255.0f;

// The default quad spans clip coordinates -0.5 to 0.5 in the 1440 x 540
// window: window pixels 360 to 1079 across and 135 to 404 down.
bool insideDefaultQuad(int x, int y)
{
    // Clip -0.5 lies at (-0.5 + 1) / 2 * 1440 = 360 across and 540 / 4 = 135 down. The upper
    // bounds are exclusive.
    return x >= 360 && x < 1080 && y >= 135 && y < 405;
}

// The default procedural texture as a linear filter samples it at the centre
// of window pixel (x, y), top row first, in colour components from 0 to 1.
std::vector<float> defaultQuadTexel(const std::vector<unsigned char>& pattern, int x, int y)
{
    // Samples are taken at pixel centres, hence + 0.5. Column 360 gives s = 360.5 / 720 - 0.5 =
    // 0.0007 and row 135 gives t = 1.5 - 135.5 / 270 = 0.998. t falls as y grows because rows
    // count from the top while t runs upwards.
    const double s = (x + 0.5) / 720.0 - 0.5;
    const double t = 1.5 - (y + 0.5) / 270.0;
    // Texel centres lie at half positions too, hence - 0.5. For column 360, s * 1024 = 0.711 and u
    // = 0.211, so texel 0 weighs 0.789 and texel 1 weighs 0.211.
    const double u = s * 1024 - 0.5, v = t * 1024 - 0.5;
    const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
    const double fu = u - u0, fv = v - v0;
    // Adding 1024 before the remainder turns index -1 into 1023, and 1024 becomes 0, as GL_REPEAT
    // does.
    auto at = [&](int i, int j, int c) { return pattern[(size_t((j + 1024) % 1024) * 1024 + (i + 1024) % 1024) * 4 + c]; };
    std::vector<float> colour(3);
    for (int c = 0; c < 3; ++c)
        colour[size_t(c)] = float(((1 - fu) * (1 - fv) * at(u0, v0, c) + fu * (1 - fv) * at(u0 + 1, v0, c) +
                                   (1 - fu) * fv * at(u0, v0 + 1, c) + fu * fv * at(u0 + 1, v0 + 1, c)) /
                                  255.0);
    return colour;
}

std::vector<unsigned char> defaultPattern()
{
    std::vector<unsigned char> pattern(1024 * 1024 * 4);
    referenceGenerateTexture(pattern.data(), unsigned(pattern.size()), 1024, 1024, 128);
    return pattern;
}

// Pixels across the window, inside and outside the default quad.
const std::pair<int, int> kProbes[] = {{0, 0},     {100, 300}, {1439, 539}, {720, 60},  {720, 470},
                                       {361, 136}, {720, 270}, {500, 200},  {1000, 380}, {1078, 403}};
}

// Probes outside the quad must show the bare clear colour, so a quad of the wrong size or place is
// caught as well as wrong texels. b has to be initialised, with the default quad as its scene.
void TextureSetTest::expectDefaultQuadFrame(const std::vector<unsigned char>& pattern)
{
    EXPECT_NE(b.executeQuant(), 0);
    const WindowImage image = readWindow();
    for (auto [x, y] : kProbes)
    {
        const std::vector<float> expected =
            insideDefaultQuad(x, y) ? blend(defaultQuadTexel(pattern, x, y), kDefaultAlpha, kClearColour) : kClearColour;
        EXPECT_TRUE(near(image.pixel(x, y), expected)) << x << "," << y;
    }
}

TEST(TextureSetBenchmark, ConstructedWithDefaults)
{
    const CBenchmark_0001 b;
    const auto& p = b.m_stParameters;
    EXPECT_EQ(std::vector<unsigned int>({p.nGenCount, p.nGenFirst, p.nGenRandom, p.nGenSeed, p.nGenTexFirst,
                                         p.nGenTexLast, p.nGenRows, p.nGenColumns}),
              std::vector<unsigned int>(8, 0u));
    for (const auto* bounds : {&p.stGenMin, &p.stGenMax})
        EXPECT_EQ(std::vector<float>({bounds->fWidth, bounds->fHeight, bounds->fX, bounds->fY, bounds->fDepth}),
                  std::vector<float>(5, 0.0f));
    EXPECT_TRUE(p.vTexParams.empty());
    EXPECT_TRUE(p.vGeomParams.empty());
    EXPECT_EQ(b.m_strAssetsPath, "");
    EXPECT_EQ(b.m_bInitialized, 0u);
    EXPECT_EQ(b.m_nTextures, 0u);
    EXPECT_EQ(b.m_nGeometries, 0u);
    // The name arrays, the staging buffer and the shader object exist from construction on, before
    // there is a GL context; the shader's program stays 0 until init().
    for (const void* array : {static_cast<const void*>(b.m_pTextures), static_cast<const void*>(b.m_pGeomTexture),
                              static_cast<const void*>(b.m_pVBO), static_cast<const void*>(b.m_pVAO),
                              static_cast<const void*>(b.m_pEBO), static_cast<const void*>(b.m_pPixelBuffer)})
        EXPECT_NE(array, nullptr);
    ASSERT_NE(b.m_pShader, nullptr);
    EXPECT_EQ(b.m_pShader->m_nProgram, 0u);
    // 3840 * 2160 * 4 bytes, one RGBA image of that size.
    EXPECT_EQ(b.m_nPixelBufferSize, 33177600u);
    EXPECT_TRUE(b.m_mapDepthOrder.empty());
    EXPECT_EQ(std::vector<U64>({b.m_nTimeTextures, b.m_nTimeLoad, b.m_nTimeGenerate}), std::vector<U64>(3, 0u));
    EXPECT_EQ(std::vector<unsigned int>({b.m_nCountTextures, b.m_nCountImages, b.m_nCountGenerated, b.m_nCountTexels,
                                         b.m_nCountGeometries}),
              std::vector<unsigned int>(5, 0u));

    const TexParams t;
    EXPECT_EQ(std::vector<unsigned int>({t.nWidth, t.nHeight, t.nAlpha, t.nAlphaChannel, t.nFiltering, t.bMipmaps}),
              std::vector<unsigned int>({1024, 1024, 128, 0, 1, 0}));
    EXPECT_EQ(t.strFileName, "PROC");
    EXPECT_EQ(t.strAlphaFileName, "");
    const GeomParams g;
    EXPECT_EQ(g.nTexture, 0u);
    EXPECT_EQ(std::vector<float>({g.fWidth, g.fHeight, g.fX, g.fY, g.fDepth}),
              std::vector<float>({1, 1, 0, 0, 0}));
}

// A failed init() still sets m_bInitialized, so the flag alone does not tell that a context
// exists: executeQuant() returns 0 in this state, and clean() resets the flag. The default texture
// and quad records are not added when the window system fails.
TEST(TextureSetBenchmark, WithoutAWindowSystem)
{
    CBenchmark_0001 b;
    EXPECT_EQ(b.executeQuant(), 0);
    b.clean();

    // Copied into a string because the setenv() below may invalidate the pointer that getenv()
    // returned.
    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", ":65000", 1);
    char name[] = "velkor";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    b.init(1, argv);
    const std::string output = testing::internal::GetCapturedStdout();
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(output, std::string("X failed to open display.\nError initializing NVidia window system\n"));
    EXPECT_EQ(b.m_bInitialized, 1u);
    EXPECT_EQ(b.m_nTextures, 0u);
    EXPECT_EQ(b.m_nGeometries, 0u);
    EXPECT_TRUE(b.m_stParameters.vTexParams.empty());
    EXPECT_EQ(b.executeQuant(), 0);
    b.clean();
    EXPECT_EQ(b.m_bInitialized, 0u);
    b.clean();
}

TEST_F(TextureSetTest, DefaultObjectOnThisContext)
{
    const std::vector<std::string> lines = start();
    // The version-330 shader sources do not compile in an ES context, so both stages and then the
    // link fail, in this order, before the program is rebuilt.
    const std::vector<std::string> headings = {"ERROR::SHADER_COMPILATION_ERROR of type: VERTEX",
                                               "ERROR::SHADER_COMPILATION_ERROR of type: FRAGMENT",
                                               "ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM"};
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind("ERROR::", 0) == 0)
            found.push_back(line);
    EXPECT_EQ(found, headings);
    // The version-330 reports come first, the line that says what replaced them last.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), g_strEsFallbackLine);
    GLint linked = 0;
    glGetProgramiv(b.m_pShader->m_nProgram, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);

    EXPECT_EQ(b.m_nTextures, 1u);
    EXPECT_EQ(b.m_nGeometries, 1u);
    ASSERT_EQ(b.m_stParameters.vTexParams.size(), 1u);
    ASSERT_EQ(b.m_stParameters.vGeomParams.size(), 1u);
    // The key is the depth and the value the quad's index, so the sorted map itself holds the
    // drawing order.
    EXPECT_EQ(b.m_mapDepthOrder, (std::map<float, unsigned int>{{0.0f, 0u}}));
    EXPECT_EQ(std::vector<unsigned int>({b.m_nCountTextures, b.m_nCountImages, b.m_nCountGenerated, b.m_nCountTexels,
                                         b.m_nCountGeometries}),
              std::vector<unsigned int>({1, 0, 1, 1024 * 1024, 1}));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);

    const std::vector<unsigned char> pattern = defaultPattern();
    EXPECT_EQ(uploaded(0, 1024, 1024), pattern);

    // The element buffer binding is part of the vertex array object, so binding the VAO first
    // makes the query show which buffer was recorded in it.
    glBindVertexArray(b.m_pVAO[0]);
    GLint elements = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
    EXPECT_EQ(GLuint(elements), b.m_pEBO[0]);
    // Six 16-bit indices take 12 bytes. Triangles 0 1 3 and 1 2 3 share the diagonal from bottom
    // right to top left.
    const auto* indices = static_cast<const GLushort*>(glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, 12, GL_MAP_READ_BIT));
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(std::vector<GLushort>(indices, indices + 6), std::vector<GLushort>({0, 1, 3, 1, 2, 3}));
    glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, b.m_pVBO[0]);
    // Four vertices of x, y, z, u, v are 20 floats or 80 bytes, in the order top right, bottom
    // right, bottom left, top left.
    const auto* vertices = static_cast<const float*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, 80, GL_MAP_READ_BIT));
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(std::vector<float>(vertices, vertices + 20),
              std::vector<float>({0.5f, 0.5f, 0, 1, 1, 0.5f, -0.5f, 0, 1, 0, -0.5f, -0.5f, 0, 0, 0, -0.5f, 0.5f, 0, 0, 1}));
    glUnmapBuffer(GL_ARRAY_BUFFER);

    expectDefaultQuadFrame(pattern);
}

// The default quad with no window: a pbuffer on an EGL device or on Mesa's
// surfaceless platform, no X server reachable.
class TextureSetOffscreenTest : public TextureSetTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(TextureSetOffscreenTest, DefaultQuad)
{
    {
        // The scope ends right after start(): the choice of platform matters while init() opens
        // the display, and the frame drawn later has to work without it.
        const ScopedOffscreen offscreen(GetParam());
        start();
    }
    ASSERT_NE(demoState.context, EGL_NO_CONTEXT);
    EXPECT_EQ(demoState.nativeDisplay, nullptr);
    EXPECT_EQ(*systemValue(benchmarkSystemBlock(), kSystemPlatform), GetParam());
    expectDefaultQuadFrame(defaultPattern());
}

TEST_F(TextureSetTest, DefaultQuadOnWayland)
{
    // Declared before start() so that a compositor is running when init() looks for a display. Its
    // log goes into the failure message.
    const ScopedWayland wayland;
    ASSERT_TRUE(wayland.compositor().ready()) << wayland.compositor().log();
    start();
    ASSERT_NE(demoState.context, EGL_NO_CONTEXT);
    EXPECT_EQ(*systemValue(benchmarkSystemBlock(), kSystemPlatform), "wayland");
    expectDefaultQuadFrame(defaultPattern());
}

// Runs the offscreen test once for each entry of g_strOffscreenPlatforms, with platformName
// supplying the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Platforms, TextureSetOffscreenTest, ::testing::ValuesIn(g_strOffscreenPlatforms), platformName);

TEST_F(TextureSetTest, QuadsAreDrawnFarthestFirstAndBlended)
{
    writeImage("red.png", 4, 4, 3, solid(4, 4, 3, {255, 0, 0}));
    writeImage("blue.png", 4, 4, 3, solid(4, 4, 3, {0, 0, 255}));
    auto& p = b.m_stParameters;
    p.vTexParams = {fileTexture("red.png", 128), fileTexture("blue.png", 128)};
    // The near quad comes first in record order: order by record would hide it.
    p.vGeomParams = {quad(1, 0.0f, 0.0f, 1.0f, -0.5f), quad(0, 0.0f, 0.0f, 2.0f, 0.5f)};
    start();
    // Two quads of two triangles. This call also draws the frame that readWindow() fetches below.
    EXPECT_EQ(trianglesOfOneFrame(), 4u);

    const float alpha = 128.0f / 255.0f;
    const std::vector<float> clear = {0.2f, 0.3f, 0.3f};
    const std::vector<float> far = blend({1, 0, 0}, alpha, clear);
    // Blue over red over the clear colour comes to about (0.300, 0.074, 0.576) and is expected at
    // the centre. The two pixels near the window's corners lie outside the near quad, which spans
    // half of the width and height, and show red over the clear colour.
    const std::vector<float> both = blend({0, 0, 1}, alpha, far);
    const WindowImage image = readWindow();
    EXPECT_TRUE(near(image.pixel(10, 10), far));
    EXPECT_TRUE(near(image.pixel(720, 270), both));
    EXPECT_TRUE(near(image.pixel(1439 - 10, 539 - 10), far));
}

// The drawing order is a map keyed by depth, so quads 0 and 1, both at 0.25, compete for one entry
// and the later index replaces the earlier. m_nGeometries still counts three quads, but two are
// drawn.
TEST_F(TextureSetTest, EqualDepthDrawsOnlyTheLaterQuad)
{
    writeImage("red.png", 2, 2, 3, solid(2, 2, 3, {255, 0, 0}));
    writeImage("blue.png", 2, 2, 3, solid(2, 2, 3, {0, 0, 255}));
    auto& p = b.m_stParameters;
    p.vTexParams = {fileTexture("red.png", 255), fileTexture("blue.png", 255)};
    // The centres -0.5, 0.5 and 0 land at columns 360, 1080 and 720, where the pixels are read.
    // The set has two textures, so index 7 is replaced by 0, and the small quad in the middle is
    // red.
    p.vGeomParams = {quad(0, -0.5f, 0.0f, 0.5f, 0.25f), quad(1, 0.5f, 0.0f, 0.5f, 0.25f), quad(7, 0.0f, 0.0f, 0.1f, 0.0f)};
    start();
    EXPECT_EQ(b.m_nGeometries, 3u);
    EXPECT_EQ(b.m_mapDepthOrder, (std::map<float, unsigned int>{{0.0f, 2u}, {0.25f, 1u}}));
    EXPECT_EQ(b.m_pGeomTexture[2], 0u) << "an index beyond the set shows texture 0";
    EXPECT_EQ(trianglesOfOneFrame(), 4u) << "two of the three quads";
    const WindowImage image = readWindow();
    EXPECT_TRUE(near(image.pixel(360, 270), {0.2f, 0.3f, 0.3f})) << "the earlier quad of equal depth is not drawn";
    EXPECT_TRUE(near(image.pixel(1080, 270), {0, 0, 1}));
    EXPECT_TRUE(near(image.pixel(720, 270), {1, 0, 0}));
}

TEST_F(TextureSetTest, FileTexturesAndTheirMessages)
{
    const std::vector<unsigned char> rgb = makePixels(5, 3, 3, [](int x, int y, int c) { return 40 * x + 7 * y + c; });
    const std::vector<unsigned char> rgba2 = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 40, 41, 42, 43};
    const std::vector<unsigned char> mask = makePixels(3, 2, 4, [](int x, int y, int c) { return 50 * c + 9 * x + y; });
    writeImage("rgb.png", 5, 3, 3, rgb);
    writeImage("rgba.png", 2, 2, 4, rgba2);
    writeImage("mask.png", 3, 2, 4, mask);
    writeImage("grey.png", 4, 4, 1, solid(4, 4, 1, {90}));
    FILE* garbage = fopen(assets.file("garbage.jpg").c_str(), "wb");
    fputs("not an image", garbage);
    fclose(garbage);

    // The order of the records fixes the texture indices used below: 0 is rgb, 1 is rgba stretched
    // to 4 by 4, 2 to 6 take mask channels 0 to 4, 7 has the missing mask, and 8 to 11 fail.
    std::vector<TexParams> records = {fileTexture("rgb.png"), fileTexture("rgba.png")};
    records[1].nWidth = records[1].nHeight = 4;
    // Channel 4 is one past the last of the mask's four channels, counted from 0; the reference
    // routine sets what it has to give.
    for (unsigned int channel = 0; channel <= 4; ++channel)
    {
        TexParams t = fileTexture("rgb.png", 7);
        t.strAlphaFileName = "mask.png";
        t.nAlphaChannel = channel;
        records.push_back(t);
    }
    TexParams missingAlpha = fileTexture("rgb.png", 9);
    missingAlpha.strAlphaFileName = "nowhere.png";
    records.push_back(missingAlpha);
    records.push_back(fileTexture("grey.png"));
    records.push_back(fileTexture("missing.png"));
    records.push_back(fileTexture("garbage.jpg"));
    // 4000 * 3000 * 4 = 48,000,000 bytes do not fit into the pixel buffer's 33,177,600.
    TexParams oversized = fileTexture("rgb.png");
    oversized.nWidth = 4000;
    oversized.nHeight = 3000;
    records.push_back(oversized);
    b.m_stParameters.vTexParams = records;

    const std::vector<std::string> lines = textureLines();
    const std::string dir = assets.path() + "/";
    // A colour file that is missing or cannot be decoded is reported twice. grey.png and the
    // oversized record, whose files are valid images, are reported once. A missing alpha file
    // gives one line and the texture is still made with the record's plain alpha.
    EXPECT_EQ(lines, std::vector<std::string>({
                         "Failed to load Alpha texture: " + dir + "nowhere.png",
                         "Failed to load texture: " + dir + "grey.png",
                         "Failed to load texture: " + dir + "missing.png",
                         "Failed to load texture: " + dir + "missing.png",
                         "Failed to load texture: " + dir + "garbage.jpg",
                         "Failed to load texture: " + dir + "garbage.jpg",
                         "Failed to load texture: " + dir + "rgb.png",
                     }));
    ASSERT_EQ(b.m_nTextures, 12u);

    const tagImage rgbImage = {rgb.data(), 5, 3, 3}, rgbaImage = {rgba2.data(), 2, 2, 4}, maskImage = {mask.data(), 3, 2, 4};
    EXPECT_EQ(uploaded(0, 5, 3), expectedTexels(5, 3, rgbImage, {nullptr, 0, 255, false}));
    EXPECT_EQ(uploaded(1, 4, 4), expectedTexels(4, 4, rgbaImage, {nullptr, 0, 255, true}));
    for (unsigned int channel = 0; channel <= 4; ++channel)
        EXPECT_EQ(uploaded(2 + channel, 5, 3), expectedTexels(5, 3, rgbImage, {&maskImage, channel, 7, false}))
            << "alpha channel " << channel;
    EXPECT_EQ(uploaded(7, 5, 3), expectedTexels(5, 3, rgbImage, {nullptr, 0, 9, false}));
    for (unsigned int failed = 8; failed < 12; ++failed)
        EXPECT_TRUE(uploaded(failed, 1, 1).empty()) << "texture " << failed << " has no image";

    // Decoded and used: 8 colour images and 5 alpha images.
    EXPECT_EQ(b.m_nCountImages, 13u);
    EXPECT_EQ(b.m_nCountGenerated, 0u);
    // Texture 0 has 15 texels, texture 1 has 16 and the next six have 15 each, 121 together. The
    // four failed records add no texels but still count in m_nCountTextures.
    EXPECT_EQ(b.m_nCountTexels, 5u * 3 + 16 + 6 * 5 * 3);
    EXPECT_EQ(b.m_nCountTextures, 12u);
}

TEST_F(TextureSetTest, ProceduralSizesAndFilters)
{
    // 4096 * 4096 * 4 = 67,108,864 bytes exceed the pixel buffer, so that record fails with a
    // message. 0 by 16 needs no bytes and passes silently: it counts as generated and adds no
    // texels.
    std::vector<TexParams> records = {procedural(8, 4), procedural(0, 16), procedural(4096, 4096), procedural(2, 2, 300)};
    for (unsigned int mode = 0; mode <= 6; ++mode)
    {
        TexParams t = procedural(2, 2);
        t.nFiltering = mode;
        records.push_back(t);
    }
    records[0].bMipmaps = 1;
    b.m_stParameters.vTexParams = records;
    const std::vector<std::string> lines = textureLines();
    EXPECT_EQ(lines, std::vector<std::string>({"Failed to load texture: " + assets.path() + "/PROC"}));

    std::vector<unsigned char> pattern(8 * 4 * 4);
    ASSERT_TRUE(referenceGenerateTexture(pattern.data(), unsigned(pattern.size()), 8, 4, 128));
    EXPECT_EQ(uploaded(0, 8, 4), pattern);
    EXPECT_EQ(readTextureLevel(b.m_pTextures[0], 1, 4, 2).size(), 4u * 2 * 4) << "mipmaps were made";
    EXPECT_TRUE(uploaded(2, 1, 1).empty());
    const std::vector<unsigned char> alpha300 = uploaded(3, 2, 2);
    ASSERT_EQ(alpha300.size(), 16u);
    // Alpha is stored in one byte, so 300 becomes 300 - 256 = 44.
    EXPECT_EQ(alpha300[3], 44);
    EXPECT_EQ(b.m_nCountGenerated, 3u + 7u);
    EXPECT_EQ(b.m_nCountTexels, 8u * 4 + 0 + 4 + 7 * 4);

    // Mode 6, one past the known modes, falls back to GL_NEAREST. GL has no mipmap filters for
    // magnification, so modes 2 to 5 use GL_LINEAR there.
    const GLint minFilters[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST};
    const GLint magFilters[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR, GL_LINEAR, GL_LINEAR, GL_LINEAR, GL_NEAREST};
    for (unsigned int mode = 0; mode <= 6; ++mode)
    {
        EXPECT_EQ(textureParameter(b.m_pTextures[4 + mode], GL_TEXTURE_MIN_FILTER), minFilters[mode]) << mode;
        EXPECT_EQ(textureParameter(b.m_pTextures[4 + mode], GL_TEXTURE_MAG_FILTER), magFilters[mode]) << mode;
        EXPECT_EQ(textureParameter(b.m_pTextures[4 + mode], GL_TEXTURE_WRAP_S), GL_REPEAT) << mode;
        EXPECT_EQ(textureParameter(b.m_pTextures[4 + mode], GL_TEXTURE_WRAP_T), GL_REPEAT) << mode;
    }
}

TEST_F(TextureSetTest, RecordsBeyondTheNameArraysAreLeftOut)
{
    b.m_stParameters.vTexParams.assign(1030, procedural(1, 1));
    b.m_stParameters.vGeomParams.assign(2050, quad(1029, 0, 0, 0.01f, 0));
    // Distinct depths, exact in a float because 4096 is a power of two. With one shared depth the
    // map would shrink to a single entry, and the limit of 2048 quads would not show in its size.
    for (size_t i = 0; i < 2050; ++i)
        b.m_stParameters.vGeomParams[i].fDepth = float(i) / 4096.0f;
    const std::vector<std::string> lines = textureLines();
    EXPECT_EQ(lines, std::vector<std::string>({"Too many textures: 1030 requested, 1024 created",
                                               "Too many quads: 2050 requested, 2048 created"}));
    EXPECT_EQ(b.m_nTextures, 1024u);
    EXPECT_EQ(b.m_nGeometries, 2048u);
    EXPECT_EQ(b.m_mapDepthOrder.size(), 2048u);
    EXPECT_EQ(b.m_pGeomTexture[0], 0u) << "texture 1029 was never made";
    EXPECT_NE(b.executeQuant(), 0);
}

TEST_F(TextureSetTest, CleanTwiceThenStartAgainFromTheDefaults)
{
    b.m_stParameters.vTexParams = {procedural(4, 4), procedural(2, 2)};
    b.m_stParameters.vGeomParams = {quad(0, 0, 0, 1, 0.5f), quad(1, 0, 0, 1, 0.25f)};
    start();
    EXPECT_EQ(b.m_nGeometries, 2u);
    // clean() empties the parameter vectors as well, so a caller who wants the same scene again
    // has to fill them anew. The second start() therefore works from default records.
    b.clean();
    EXPECT_EQ(b.m_bInitialized, 0u);
    EXPECT_EQ(b.m_nTextures, 0u);
    EXPECT_EQ(b.m_nGeometries, 0u);
    EXPECT_TRUE(b.m_stParameters.vTexParams.empty());
    EXPECT_TRUE(b.m_stParameters.vGeomParams.empty());
    EXPECT_EQ(demoState.context, EGL_NO_CONTEXT);
    b.clean();
    EXPECT_EQ(b.executeQuant(), 0);

    // The depths of the first run (0.5 for quad 0 among them) are gone: the
    // default quad is drawn once, blended once.
    start();
    EXPECT_EQ(b.m_nTextures, 1u);
    EXPECT_EQ(b.m_nGeometries, 1u);
    ASSERT_EQ(b.m_stParameters.vTexParams.size(), 1u);
    EXPECT_EQ(b.m_stParameters.vTexParams[0].strFileName, "PROC");
    EXPECT_EQ(b.m_mapDepthOrder, (std::map<float, unsigned int>{{0.0f, 0u}}));
    EXPECT_EQ(trianglesOfOneFrame(), 2u);
    const std::vector<unsigned char> pattern = defaultPattern();
    const WindowImage image = readWindow();
    for (auto [x, y] : {std::pair{720, 270}, std::pair{500, 200}})
        EXPECT_TRUE(near(image.pixel(x, y), blend(defaultQuadTexel(pattern, x, y), kDefaultAlpha, kClearColour)))
            << x << "," << y;
}

TEST_F(TextureSetTest, LargeImagesGiveTheirTopLeftPart)
{
    // The pattern exposes a wrong row length. Texel (0, 1) has 31 in channel 0, while a read with
    // rows of 3840 would find texel (3840, 0) there, whose value is 3840 * 7 = 26,880 = 105 * 256,
    // or 0 in a byte.
    auto texel = [](int x, int y, int c) { return (x * 7 + y * 31 + c * 85) & 0xFF; };
    writeImage("wide.png", 4000, 16, 3, makePixels(4000, 16, 3, texel));
    writeImage("edge.png", 3841, 8, 3, makePixels(3841, 8, 3, texel));
    // No size is requested, so images wider than 3840 are cut to that width without a message.
    // 4000 * 16 * 4 = 256,000 bytes would fit into the pixel buffer, so the limit at work is the
    // width. 3841 is the first width beyond it.
    b.m_stParameters.vTexParams = {fileTexture("wide.png", 255), fileTexture("edge.png", 255)};
    EXPECT_TRUE(textureLines().empty());

    struct Case
    {
        unsigned int texture;
        GLint width, height;
    };
    for (const Case& c : {Case{0, 3840, 16}, Case{1, 3840, 8}})
    {
        glBindTexture(GL_TEXTURE_2D, b.m_pTextures[c.texture]);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        EXPECT_EQ(width, c.width) << "texture " << c.texture;
        EXPECT_EQ(height, c.height) << "texture " << c.texture;
        // Rows are read with the image's own width: the second row starts at
        // the image's texel 4000 or 3841, not at 3840.
        const std::vector<unsigned char> texels = uploaded(c.texture, unsigned(c.width), unsigned(c.height));
        ASSERT_EQ(texels.size(), size_t(c.width) * c.height * 4);
        for (int y : {0, 1})
            for (int x : {0, 1, 2000, 3839})
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(texels[(size_t(y) * c.width + x) * 4 + ch], texel(x, y, ch))
                        << "texture " << c.texture << " texel " << x << "," << y;
    }
    EXPECT_EQ(b.m_nCountTexels, 3840u * 16 + 3840u * 8);
}

TEST_F(TextureSetTest, QuadWithoutADepthDisplacesNoOther)
{
    writeImage("red.png", 2, 2, 3, solid(2, 2, 3, {255, 0, 0}));
    b.m_stParameters.vTexParams = {fileTexture("red.png", 255)};
    // NaN is neither less nor greater than a number, so std::map would take it as equal to a key
    // already present, and storing it could overwrite that quad's entry. Such a quad is left out
    // of the drawing order but still counted in m_nGeometries.
    b.m_stParameters.vGeomParams = {quad(0, -0.5f, 0.0f, 0.4f, 0.5f), quad(0, 0.5f, 0.0f, 0.4f, -0.5f),
                                    quad(0, 0.0f, 0.0f, 0.4f, std::nanf(""))};
    EXPECT_EQ(textureLines(), std::vector<std::string>({"Quad 2 is not drawn: its depth is not a number"}));
    EXPECT_EQ(b.m_nGeometries, 3u);
    EXPECT_EQ(b.m_mapDepthOrder, (std::map<float, unsigned int>{{-0.5f, 1u}, {0.5f, 0u}}));
    EXPECT_EQ(trianglesOfOneFrame(), 4u);
    const WindowImage image = readWindow();
    EXPECT_TRUE(near(image.pixel(360, 270), {1, 0, 0}));
    EXPECT_TRUE(near(image.pixel(1080, 270), {1, 0, 0}));
    EXPECT_TRUE(near(image.pixel(720, 270), kClearColour));
}

// Each name is used twice: as the colour file of an even texture and as the alpha file of the odd
// one after it. The colour use prints two lines and leaves no image. The alpha use prints one line
// and falls back to opaque, so the odd texture still shows its 4 by 4 colours.
TEST_F(TextureSetTest, HostileFilesAreRefusedBeforeDecoding)
{
    writeImage("rgb.png", 4, 4, 3, solid(4, 4, 3, {10, 20, 30}));
    std::vector<std::string> hostile = writeTinyHugeImages(assets.path(), 20000, 20000);
    // Within the staging limits, but declaring far more pixels than the files hold.
    for (const auto& [width, height] : {std::pair{16384ul, 16384ul}, std::pair{3840ul, 2160ul}})
    {
        const std::vector<std::string> truncated = writeTinyHugeImages(assets.path(), width, height);
        hostile.insert(hostile.end(), truncated.begin(), truncated.end());
    }
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did not
    // look at the file type first would hang here.
    ASSERT_EQ(mkfifo(assets.file("fifo").c_str(), 0600), 0);
    hostile.push_back("fifo");

    // What a harmless texture set costs, the driver's own memory included.
    {
        CBenchmark_0001 harmless;
        harmless.setAssetsPath(assets.path());
        harmless.m_stParameters.vTexParams = {fileTexture("rgb.png")};
        char name[] = "velkor";
        char* argv[] = {name, nullptr};
        testing::internal::CaptureStdout();
        harmless.init(1, argv);
        harmless.executeQuant();
        harmless.clean();
        testing::internal::GetCapturedStdout();
    }
    // Taken after a complete run of a small set, so the growth measured at the end leaves out what
    // the context and the driver need by themselves.
    const double harmlessPeak = peakResidentMegabytes();

    std::vector<std::string> expected;
    const std::string dir = assets.path() + "/";
    for (const std::string& name : hostile)
    {
        b.m_stParameters.vTexParams.push_back(fileTexture(name));
        TexParams masked = fileTexture("rgb.png", 0);
        masked.strAlphaFileName = name;
        b.m_stParameters.vTexParams.push_back(masked);
        expected.insert(expected.end(), {"Failed to load texture: " + dir + name, "Failed to load texture: " + dir + name,
                                         "Failed to load Alpha texture: " + dir + name});
    }
    EXPECT_EQ(textureLines(), expected);
    for (unsigned int i = 0; i < b.m_nTextures; i += 2)
    {
        EXPECT_TRUE(uploaded(i, 1, 1).empty()) << "texture " << i;
        EXPECT_EQ(uploaded(i + 1, 4, 4), solid(4, 4, 4, {10, 20, 30, 255})) << "texture " << i + 1;
    }
    EXPECT_NE(b.executeQuant(), 0);
    // Sanitizers add memory of their own, such as shadow memory and delayed frees, which would
    // blur a limit on growth.
    if (!kMemoryIsSanitized)
    {
        EXPECT_LT(peakResidentMegabytes() - harmlessPeak, kHostileInputGrowthLimitMb);
    }
}

// GL refuses a texture wider or taller than its largest without a word, so
// such a texture fails like one too large for the staging buffer.
TEST_F(TextureSetTest, TexturesBeyondTheLargestTextureFail)
{
    writeImage("rgb.png", 4, 4, 3, solid(4, 4, 3, {10, 20, 30}));
    // One past the largest dimension. If that is 16384, the strip of height 1 needs 16385 * 4 =
    // 65,540 bytes, far less than the pixel buffer holds, so the dimension and not the byte count
    // makes it fail.
    const unsigned int beyond = unsigned(largestTexture()) + 1;
    TexParams stretched = fileTexture("rgb.png", 255);
    stretched.nWidth = beyond;
    stretched.nHeight = 8;
    b.m_stParameters.vTexParams = {procedural(beyond, 1), procedural(16, beyond), stretched, procedural(4, 4)};
    const std::string dir = assets.path() + "/";
    EXPECT_EQ(textureLines(), std::vector<std::string>({"Failed to load texture: " + dir + "PROC",
                                                        "Failed to load texture: " + dir + "PROC",
                                                        "Failed to load texture: " + dir + "rgb.png"}));
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_TRUE(uploaded(i, 1, 1).empty()) << "texture " << i;
    // The record after three failures is made as usual: 4 * 4 texels of 4 bytes are 64, and it is
    // the one texture that the counters below include.
    EXPECT_EQ(uploaded(3, 4, 4).size(), 64u);
    EXPECT_EQ(b.m_nCountGenerated, 1u);
    EXPECT_EQ(b.m_nCountTexels, 16u);
}
