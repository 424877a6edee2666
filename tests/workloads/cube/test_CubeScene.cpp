#include "workloads/cube/Benchmark_0002.h"
#include "GlTestContext.h"
#include "Images.h"
#include "PeakMemory.h"
#include "TempDir.h"
#include "VelkorRun.h"

#include <GLES3/gl3.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <stb_image.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

using namespace velkor;

namespace
{
const unsigned char kClear[3] = {51, 76, 76};
// Before any frame of this process: the rotation's time base, shared by every
// cube of the process, is taken later.
const auto g_stProcessStart = std::chrono::steady_clock::now();

class CubeSceneTest : public ::testing::Test
{
protected:
    void TearDown() override { cube.clean(); }

    std::vector<std::string> start()
    {
        cube.setAssetsPath(assets.path());
        char name[] = "velkor";
        char* argv[] = {name, nullptr};
        testing::internal::CaptureStdout();
        const int result = cube.init(1, argv);
        std::vector<std::string> lines = afterSystemBlock(splitLines(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(result, 1);
        preserveFrames();
        return lines;
    }

    std::string frame()
    {
        testing::internal::CaptureStdout();
        cube.executeQuant();
        return testing::internal::GetCapturedStdout();
    }

    void expectFirstFrameOfOneColour();

    TempDir assets;
    CBenchmark_0002 cube;
};

bool near(const unsigned char* pixel, const unsigned char* colour)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(pixel[c]) - int(colour[c])) > 1)
            return false;
    return true;
}

std::vector<float> uniformMatrix(unsigned int program, const char* name)
{
    std::vector<float> m(16);
    glGetUniformfv(program, glGetUniformLocation(program, name), m.data());
    return m;
}

void expectMatrixNear(const std::vector<float>& actual, const glm::mat4& expected, float tolerance, const char* what)
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(actual[column * 4 + row], expected[column][row], tolerance)
                << what << " [" << column << "][" << row << "]";
}
}

TEST_F(CubeSceneTest, VertexBufferHoldsTheTessellation)
{
    const std::vector<std::string> lines = start();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "triangles : 500000");
    EXPECT_EQ(cube.m_nTriangles, 500000u);

    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), cube.m_nVBO);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 73728000);

    CBenchmark_0002 expected;
    std::vector<float> vertices(18432000);
    int remaining = int(vertices.size());
    unsigned int triangles = 0;
    expected.tesselateCube(vertices.data(), remaining, triangles, 1.3f, 1.3f, 1.3f, 320, 320, 0.25f, 5);
    const void* uploaded = glMapBufferRange(GL_ARRAY_BUFFER, 0, 30000000, GL_MAP_READ_BIT);
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(memcmp(uploaded, vertices.data(), 30000000), 0);
    glUnmapBuffer(GL_ARRAY_BUFFER);

    struct Attribute
    {
        GLuint index;
        GLint components;
        uintptr_t offset;
    };
    for (const Attribute& a : {Attribute{0, 3, 0}, Attribute{1, 2, 12}})
    {
        GLint value = 0;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        EXPECT_EQ(value, GL_TRUE) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
        EXPECT_EQ(value, a.components) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &value);
        EXPECT_EQ(value, 20) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
        EXPECT_EQ(value, GL_FLOAT) << a.index;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
        EXPECT_EQ(value, GL_FALSE) << a.index;
        void* pointer = nullptr;
        glGetVertexAttribPointerv(a.index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), a.offset) << a.index;
    }
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

// A cube textured in one colour, drawn once: the clear colour in the corners,
// the texture's colour on the cube, nothing else.
void CubeSceneTest::expectFirstFrameOfOneColour()
{
    const unsigned char colour[3] = {200, 30, 90};
    ASSERT_TRUE(writePng(assets.file("texture.jpg"), 16, 16, 3,
                         makePixels(16, 16, 3, [&](int, int, int c) { return colour[c]; })));
    const std::vector<std::string> lines = start();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Texture loaded : Color channels = 3, w = 16, h = 16");

    const std::string timing = frame();
    ASSERT_FALSE(timing.empty());
    EXPECT_EQ(timing.back(), '\n');
    EXPECT_TRUE(isTimingLine(timing.substr(0, timing.size() - 1))) << timing;

    const WindowImage image = readWindow();
    ASSERT_EQ(image.width, 1440);
    ASSERT_EQ(image.height, 540);
    for (auto corner : {std::pair{0, 0}, std::pair{1439, 0}, std::pair{0, 539}, std::pair{1439, 539}})
        EXPECT_TRUE(near(image.pixel(corner.first, corner.second), kClear)) << corner.first << "," << corner.second;
    size_t cubePixels = 0, otherPixels = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const unsigned char* p = image.pixel(x, y);
            cubePixels += near(p, colour);
            otherPixels += !near(p, colour) && !near(p, kClear);
        }
    EXPECT_EQ(otherPixels, 0u);
    EXPECT_GT(cubePixels, size_t(image.width) * image.height / 5);
}

// ctest runs every test in its own process, so this is the process's first
// frame and its angle is the starting angle.
TEST_F(CubeSceneTest, FirstFrameShowsClearColourAndTextureOnly)
{
    expectFirstFrameOfOneColour();
}

// The same frame with no window: a pbuffer on an EGL device or on Mesa's
// surfaceless platform, no X server reachable.
class CubeSceneOffscreenTest : public CubeSceneTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(CubeSceneOffscreenTest, FirstFrameShowsClearColourAndTextureOnly)
{
    const ScopedOffscreen offscreen(GetParam());
    expectFirstFrameOfOneColour();
    const std::vector<tagSystemValue>& block = benchmarkSystemBlock();
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(block[block.size() - 2].strName + " : " + block[block.size() - 2].strValue, "surface.kind : pbuffer");
    EXPECT_EQ(block.back().strName + " : " + block.back().strValue, "frame_end : glFinish");
    EXPECT_EQ(*systemValue(block, kSystemPlatform), GetParam());
    EXPECT_EQ(demoState.nativeDisplay, nullptr);
}

// The same frame in a window on a Wayland compositor, which says where it ran.
TEST_F(CubeSceneTest, FirstFrameOnWaylandShowsClearColourAndTextureOnly)
{
    const ScopedWayland wayland;
    ASSERT_TRUE(wayland.compositor().ready()) << wayland.compositor().log();
    expectFirstFrameOfOneColour();
    const std::vector<tagSystemValue>& block = benchmarkSystemBlock();
    std::vector<std::string> added;
    for (size_t i = size_t(kSystemWindowedNameCount); i < block.size(); ++i)
        added.push_back(block[i].strName + " : " + block[i].strValue);
    EXPECT_EQ(added, (std::vector<std::string>{"platform : wayland", "compositor : weston", "surface.kind : window"}));
    EXPECT_EQ(*systemValue(block, kSystemSwapInterval), "0") << "Mesa's Wayland surface honours 0";
}

INSTANTIATE_TEST_SUITE_P(Platforms, CubeSceneOffscreenTest, ::testing::ValuesIn(g_strOffscreenPlatforms), platformName);

TEST_F(CubeSceneTest, FrameUploadsTheThreeMatrices)
{
    start();
    frame();
    const unsigned int program = cube.m_pShader->m_nProgram;
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), program);

    const std::vector<float> projection = uniformMatrix(program, "projection");
    const float focal = 1.0f / std::tan(float(3.141592653589793 / 8));
    const float expectedProjection[16] = {focal, 0, 0, 0, 0, focal, 0, 0, 0, 0, -1.002002f, -1, 0, 0, -0.2002002f, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(projection[i], expectedProjection[i], 1e-6f) << "projection element " << i;
    expectMatrixNear(uniformMatrix(program, "view"), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -3)), 0.0f,
                     "view");
    // The model turns about the cube's axis, from pi/2 at the process's first
    // frame (this one, when the test has a process of its own) at 0.3 radians
    // a second: its angle, read back from the matrix, lies between pi/2 and
    // where the turn can have reached since the process started.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_stProcessStart).count();
    const std::vector<float> m = uniformMatrix(program, "model");
    const glm::vec3 axis = glm::normalize(glm::vec3(0.5f, 1.0f, 0.0f));
    const double cosine = (m[0] + m[5] + m[10] - 1.0) / 2.0;
    const double sine = (axis.x * (m[6] - m[9]) + axis.y * (m[8] - m[2]) + axis.z * (m[1] - m[4])) / 2.0;
    double angle = std::atan2(sine, cosine);
    while (angle < 1.5707964 - 1e-6)
        angle += 2 * 3.141592653589793;
    expectMatrixNear(m, glm::rotate(glm::mat4(1.0f), float(angle), axis), 1e-5f, "model");
    EXPECT_GE(angle, 1.5707964 - 1e-6);
    EXPECT_LE(angle, 1.5707964 + 0.3 * seconds + 0.0003 + 1e-6);
}

TEST_F(CubeSceneTest, UntexturedModeDrawsPositionColours)
{
    cube.m_nTextured = 0;
    const std::vector<std::string> lines = start();
    EXPECT_EQ(lines, std::vector<std::string>{"triangles : 500000"});
    EXPECT_EQ(cube.m_nTexture, 0u);
    EXPECT_FALSE(glIsTexture(1));
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    const unsigned int program = cube.m_pShader->m_nProgram;
    EXPECT_EQ(glGetUniformLocation(program, "m_nTexture1"), -1);

    frame();
    GLint texture = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    EXPECT_EQ(texture, 0);
    expectMatrixNear(uniformMatrix(program, "view"), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -3)), 0.0f,
                     "view");

    const WindowImage image = readWindow();
    EXPECT_TRUE(near(image.pixel(0, 0), kClear));
    std::vector<unsigned int> colours;
    for (int y = 0; y < image.height; y += 7)
        for (int x = 0; x < image.width; x += 7)
        {
            const unsigned char* p = image.pixel(x, y);
            if (!near(p, kClear))
                colours.push_back(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
        }
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_GT(colours.size(), 100u) << "clip-space colours vary across the cube";
}

TEST(CubeTexture, LoadMessagesUploadAndMipmaps)
{
    struct Case
    {
        const char* what;
        const char* file;
        int width, height, channels;
        bool jpeg;
        int mipmaps;
        const char* message;
        bool expectMipmaps;
    };
    const Case cases[] = {
        {"colour JPEG", "texture.jpg", 512, 256, 3, true, 1, "Texture loaded : Color channels = 3, w = 512, h = 256",
         true},
        {"RGBA without mipmaps", "texture.jpg", 8, 4, 4, false, 0,
         "Texture loaded : Color channels = 4, w = 8, h = 4", false},
        {"grey", "texture.jpg", 64, 32, 1, false, 1, "Texture loaded : Color channels = 1, w = 64, h = 32", false},
        {"grey and alpha", "texture.jpg", 16, 16, 2, false, 1, "Texture loaded : Color channels = 2, w = 16, h = 16",
         false},
        {"missing", nullptr, 0, 0, 0, false, 1, "Failed to load texture : can't fopen", false},
        {"not an image", "garbage", 0, 0, 0, false, 1, "Failed to load texture : unknown image type", false},
    };
    for (const Case& c : cases)
    {
        TempDir assets;
        if (c.file && c.width)
        {
            const auto pixels = makePixels(c.width, c.height, c.channels, [](int x, int y, int ch) { return x * 37 + y * 11 + ch * 80; });
            ASSERT_TRUE((c.jpeg ? writeJpg : writePng)(assets.file(c.file), c.width, c.height, c.channels, pixels));
        }
        else if (c.file)
        {
            FILE* f = fopen(assets.file("texture.jpg").c_str(), "wb");
            fputs("this is not an image at all", f);
            fclose(f);
        }

        CBenchmark_0002 cube;
        cube.m_nGridRows = cube.m_nGridCols = 2;
        cube.m_nMipmaps = c.mipmaps;
        cube.setAssetsPath(assets.path());
        char name[] = "velkor";
        char* argv[] = {name, nullptr};
        testing::internal::CaptureStdout();
        const int started = cube.init(1, argv);
        const std::vector<std::string> lines = afterSystemBlock(splitLines(testing::internal::GetCapturedStdout()));
        ASSERT_EQ(started, 1) << c.what;
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[1], c.message) << c.what;
        EXPECT_NE(cube.m_nTexture, 0u) << c.what;

        GLint sampler = -1;
        glGetUniformiv(cube.m_pShader->m_nProgram, glGetUniformLocation(cube.m_pShader->m_nProgram, "m_nTexture1"),
                       &sampler);
        EXPECT_EQ(sampler, 0) << c.what;

        if (c.width)
        {
            int w = 0, h = 0, n = 0;
            unsigned char* decoded = stbi_load(assets.file(c.file).c_str(), &w, &h, &n, 4);
            ASSERT_NE(decoded, nullptr);
            const std::vector<unsigned char> level0 = readTextureLevel(cube.m_nTexture, 0, w, h);
            ASSERT_EQ(level0.size(), size_t(w) * h * 4) << c.what;
            EXPECT_EQ(memcmp(level0.data(), decoded, level0.size()), 0) << c.what;
            stbi_image_free(decoded);
            EXPECT_EQ(readTextureLevel(cube.m_nTexture, 1, w / 2, h / 2).empty(), !c.expectMipmaps) << c.what;
        }
        else
        {
            EXPECT_TRUE(readTextureLevel(cube.m_nTexture, 0, 1, 1).empty()) << c.what;
        }
        cube.clean();
    }
}

TEST(CubeBenchmark, RotationAngle)
{
    const CBenchmark_0002 cube;
    const float start = 1.5707964f;
    EXPECT_EQ(cube.rotationAngle(0), start);
    EXPECT_EQ(cube.rotationAngle(10000), float(1e-5) * 300000.0f + start);
    EXPECT_NEAR(cube.rotationAngle(10000), 3.141592653589793 / 2 + 3.0, 1e-6);
    EXPECT_NEAR(cube.rotationAngle(1), start + 0.0003f, 1e-7);
    // After 6283185307 ms, 300000 whole turns, the clock wraps and the angle
    // starts again from the offset.
    EXPECT_NEAR(cube.rotationAngle(6283185306ull), start + 300000 * 2 * 3.141592653589793, 0.25);
    EXPECT_EQ(cube.rotationAngle(6283185307ull), start);
    EXPECT_EQ(cube.rotationAngle(6283185307ull + 10000), cube.rotationAngle(10000));
}

namespace
{
// The lines after the system block of a small cube's start-up and first
// frame with `file` as its texture, which is left on the cube; empty when
// the window did not open.
std::vector<std::string> firstFrameWithTexture(const TempDir& files, const std::string& file, bool& imageLoaded)
{
    CBenchmark_0002 cube;
    cube.m_nGridRows = cube.m_nGridCols = 2;
    cube.m_strTexture = file;
    cube.setAssetsPath(files.path());
    char name[] = "velkor";
    char* argv[] = {name, nullptr};
    // The capture ends before any assertion, so that a failure is seen.
    testing::internal::CaptureStdout();
    const int started = cube.init(1, argv);
    if (started)
        cube.executeQuant();
    const std::string output = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines = started ? afterSystemBlock(splitLines(output)) : std::vector<std::string>();
    imageLoaded = started && !readTextureLevel(cube.m_nTexture, 0, 1, 1).empty();
    cube.clean();
    return lines;
}

// A PNG's first 33 bytes (its signature and header chunk) declaring `width`
// x `height` of RGB: all the decoder reads before refusing a size.
std::string pngHeader(const TempDir& files, unsigned long width, unsigned long height)
{
    EXPECT_TRUE(writePng(files.file("model.png"), 2, 2, 3, std::vector<unsigned char>(12, 7)));
    std::string header = readText(files.file("model.png")).substr(0, 33);
    for (int i = 0; i < 4; ++i)
    {
        header[size_t(16 + i)] = char(width >> (24 - 8 * i));
        header[size_t(20 + i)] = char(height >> (24 - 8 * i));
    }
    return header;
}
}

// Images that would hang start-up or make the decoder allocate gigabytes are
// refused before decoding, each with the reason of the format it is, and the
// run goes on with a texture without image. The limits are this context's.
TEST(CubeTexture, HostileFilesAreRefusedBeforeDecoding)
{
    TempDir files;
    const unsigned long largest = unsigned(largestTexture());
    const std::string beyond = std::to_string(largest + 1);
    std::vector<std::pair<std::string, std::string>> cases;
    for (const std::string& name : writeTinyHugeImages(files.path(), largest + 1, largest + 1))
        cases.push_back({name, "Failed to load texture : image too large (" + beyond + " x " + beyond + ")"});
    // Within GL's limits and the texels any image may have, but the header
    // declares far more pixels than the file holds.
    const unsigned long side = std::min(largest, 8192ul);
    for (const auto& [width, height] : {std::pair{side, side}, std::pair{3840ul, 2160ul}})
        for (const std::string& name : writeTinyHugeImages(files.path(), width, height))
            cases.push_back({name, "Failed to load texture : file truncated: its header declares " +
                                       std::to_string(width) + " x " + std::to_string(height) +
                                       ", the file has only " + std::to_string(readText(files.file(name)).size()) + " bytes"});
    // Within GL's limits (where they reach that far), but over 256 MB of
    // texels: refused from the header whatever the file holds, at once.
    for (const std::string& name : writeTinyHugeImages(files.path(), 16384, 16384))
        cases.push_back({name, "Failed to load texture : image too large (16384 x 16384)"});
    // A BMP's height as the file gives it, signed.
    std::string bmp = readText(files.file("tiny-16384x16384.bmp"));
    bmp.replace(18, 8, std::string("\x10\0\0\0\0\0\0\x80", 8));
    writeText(files.file("negative.bmp"), bmp);
    cases.push_back({"negative.bmp", "Failed to load texture : image has no pixels (16 x -2147483648)"});
    ASSERT_TRUE(writePng(files.file("wide.png"), int(largest + 1), 1, 3, std::vector<unsigned char>((largest + 1) * 3, 7)));
    cases.push_back({"wide.png", "Failed to load texture : image too large (" + beyond + " x 1)"});
    // More than the decoder takes (2^30 bytes of pixels): it refuses the
    // header, and the size is still named.
    const unsigned long huge = std::max(30000ul, largest + 1);
    writeText(files.file("huge.png"), pngHeader(files, huge, huge));
    cases.push_back({"huge.png", "Failed to load texture : image too large (" + std::to_string(huge) + " x " +
                                     std::to_string(huge) + ")"});
    // The decoder refuses a PNG that ends after its header without saying why.
    ASSERT_TRUE(writePng(files.file("full.png"), 64, 64, 3, std::vector<unsigned char>(64 * 64 * 3, 7)));
    writeText(files.file("header-only.png"), readText(files.file("full.png")).substr(0, 33));
    cases.push_back({"header-only.png", "Failed to load texture : no image data"});
    // A JPEG cut after its header: its decoder says nothing, and no other
    // format's complaint stands in for it.
    writeText(files.file("cut.jpg"), readText(VELKOR_ASSETS_DIR "/texture.jpg").substr(0, 300));
    cases.push_back({"cut.jpg", "Failed to load texture : no image data"});
    // A PNM's header cut short reads as a smaller image to the decoder.
    for (const char* header : {"P6\n512", "P6\n512 512", "P6\n512 512\n255", "P5 # a comment"})
    {
        const std::string name = "cut-" + std::to_string(strlen(header)) + ".ppm";
        writeText(files.file(name), header);
        cases.push_back({name, "Failed to load texture : file truncated: it ends inside its header, after " +
                                   std::to_string(strlen(header)) + " bytes"});
    }
    writeText(files.file("empty.ppm"), "P6\n0 0\n255\n");
    cases.push_back({"empty.ppm", "Failed to load texture : image has no pixels (0 x 0)"});
    ASSERT_EQ(mkfifo(files.file("fifo").c_str(), 0600), 0);
    cases.push_back({"fifo", "Failed to load texture : not a regular file"});
    cases.push_back({".", "Failed to load texture : not a regular file"});

    // What a harmless image costs, the driver's own memory included.
    ASSERT_TRUE(writePng(files.file("small.png"), 4, 4, 3, std::vector<unsigned char>(48, 7)));
    bool loaded = false;
    ASSERT_EQ(firstFrameWithTexture(files, "small.png", loaded).size(), 3u);
    ASSERT_TRUE(loaded);
    const double harmless = peakResidentMegabytes();
    for (const auto& [file, message] : cases)
    {
        const std::vector<std::string> lines = firstFrameWithTexture(files, file, loaded);
        ASSERT_EQ(lines.size(), 3u) << file;
        EXPECT_EQ(lines[1], message);
        EXPECT_EQ(lines[2].rfind("Times : ", 0), 0u) << file;
        EXPECT_FALSE(loaded) << file;
    }
    if (!kMemoryIsSanitized)
    {
        EXPECT_LT(peakResidentMegabytes() - harmless, kHostileInputGrowthLimitMb);
    }
}
