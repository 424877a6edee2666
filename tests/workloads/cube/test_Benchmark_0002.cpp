/*
 * Checks the life cycle of CBenchmark_0002, from its constructed values through init to clean,
 * including a start that fails for want of an X server. A successful init fills both the object's
 * own handles and the process-wide demoState, and clean empties both again. The tests also call
 * clean on objects that hold nothing, where it must have no effect.
 */
#include "format/ConsoleLines.h"
#include "workloads/cube/Benchmark_0002.h"
#include "GlTestContext.h"
#include "TempDir.h"

#include <cstdlib>

using namespace velkor;

TEST(CubeBenchmark, ConstructedWithDefaults)
{
    const CBenchmark_0002 b;
    EXPECT_EQ(b.m_nFaces, 6u);
    EXPECT_EQ(b.m_nMaxTriangles, 500000u);
    EXPECT_EQ(b.m_nGridRows, 320);
    EXPECT_EQ(b.m_nGridCols, 320);
    EXPECT_EQ(b.m_nViewWidth, 1000u);
    EXPECT_EQ(b.m_nViewHeight, 1000u);
    EXPECT_EQ(b.m_nWaveEnable, 100);
    EXPECT_EQ(b.m_nWavesRows, 32u);
    EXPECT_EQ(b.m_nWavesCols, 32u);
    EXPECT_EQ(b.m_fWaveAmplitude, 0.5f);
    // The comparison is exact, so the f suffix matters: 1.3 as a double differs from the nearest
    // float.
    EXPECT_EQ(b.m_fSizeX, 1.3f);
    EXPECT_EQ(b.m_fSizeY, 1.3f);
    EXPECT_EQ(b.m_fSizeZ, 1.3f);
    EXPECT_EQ(b.m_fDisplacement, 0.25f);
    EXPECT_EQ(b.m_fFov, 45.0f);
    EXPECT_EQ(b.m_fAxisX, 0.5f);
    EXPECT_EQ(b.m_fAxisY, 1.0f);
    EXPECT_EQ(b.m_fAxisZ, 0.0f);
    // Halved as a double and then rounded to float, which gives 1.5707964, a quarter turn in
    // radians.
    EXPECT_EQ(b.m_fAngleOffset, float(3.141592653589793 / 2));
    EXPECT_EQ(b.m_fAngleSpeed, 300000.0f);
    EXPECT_EQ(b.m_fTranslateX, 0.0f);
    EXPECT_EQ(b.m_fTranslateY, 0.0f);
    EXPECT_EQ(b.m_fTranslateZ, -3.0f);
    EXPECT_EQ(b.m_nTextured, 1);
    EXPECT_EQ(b.m_nMipmaps, 0);
    EXPECT_EQ(b.m_strTexture, "texture.jpg");
    EXPECT_EQ(b.m_strAssetsPath, "");
    EXPECT_FALSE(b.m_bInitialized);
    EXPECT_EQ(b.m_nTexture, 0u);
    EXPECT_EQ(b.m_nTriangles, 0u);
    EXPECT_EQ(b.m_nVBO, 0u);
    EXPECT_EQ(b.m_nVAO, 0u);
    EXPECT_EQ(b.m_pShader, nullptr);
    for (U64 time : {b.m_nTimeTotal, b.m_nTimeClear, b.m_nTimeBind, b.m_nTimeCpu, b.m_nTimeRender, b.m_nTimeSwap})
        EXPECT_EQ(time, 0u);
}

TEST(CubeBenchmark, SetAssetsPathCopiesThePath)
{
    CBenchmark_0002 b;
    std::string path = "/some/where";
    b.setAssetsPath(path);
    // Changing the source afterwards is what tells a copy from a kept reference.
    path = "changed";
    EXPECT_EQ(b.m_strAssetsPath, "/some/where");
}

// A benchmark that was never started must leave a window that someone else
// owns alone: no GPU call, no shutdown.
TEST(CubeBenchmark, CleanWithoutInitTouchesNothing)
{
    ASSERT_TRUE(openTestWindow());
    // A copy by value, since a reference would only compare demoState with itself.
    const NvGlDemoState before = demoState;
    CBenchmark_0002 b;
    b.clean();
    b.clean();
    EXPECT_EQ(demoState.context, before.context);
    EXPECT_EQ(demoState.nativeWindow, before.nativeWindow);
    EXPECT_EQ(eglGetCurrentContext(), before.context);
    NvGlDemoShutdown();
}

TEST(CubeBenchmark, InitThenCleanTwice)
{
    // No texture.jpg is put here, yet init must return 1: a missing texture does not stop the
    // start.
    TempDir assets;
    CBenchmark_0002 b;
    b.setAssetsPath(assets.path());
    char name[] = "velkor";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    const int started = b.init(1, argv);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, 1) << output;
    EXPECT_TRUE(b.m_bInitialized);
    EXPECT_NE(b.m_pShader, nullptr);
    EXPECT_NE(b.m_nVAO, 0u);
    EXPECT_NE(b.m_nVBO, 0u);
    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);

    b.clean();
    EXPECT_FALSE(b.m_bInitialized);
    EXPECT_EQ(b.m_pShader, nullptr);
    EXPECT_EQ(demoState.display, EGL_NO_DISPLAY);
    EXPECT_EQ(demoState.nativeDisplay, nullptr);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // Everything is already released, so this call must not release it a second time.
    b.clean();
    EXPECT_FALSE(b.m_bInitialized);
}

TEST(CubeBenchmark, FailedWindowSystemLeavesObjectAsConstructed)
{
    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", ":65000", 1);
    CBenchmark_0002 b;
    char name[] = "velkor";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    const int result = b.init(1, argv);
    const std::string output = testing::internal::GetCapturedStdout();
    // Put back right after the failed start, so that the unreachable server affects nothing but
    // init.
    setenv("DISPLAY", saved.c_str(), 1);

    EXPECT_EQ(result, 0);
    // The order shows the path of the failure: the window system reports its reason first, then
    // init adds its own line.
    EXPECT_EQ(output, std::string("X failed to open display.\nError initializing NVidia window system\n"));
    EXPECT_FALSE(b.m_bInitialized);
    EXPECT_EQ(b.m_pShader, nullptr);
    EXPECT_EQ(b.m_nTriangles, 0u);
    // Cleaning up after a failed start must be as harmless as on an object that was never started.
    b.clean();
    EXPECT_FALSE(b.m_bInitialized);
}
