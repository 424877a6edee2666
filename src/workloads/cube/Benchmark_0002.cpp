#include "workloads/cube/Benchmark_0002.h"

#include "console/FrameLines.h"
#include "run/BenchmarkWindow.h"
#include "run/ServerCalls.h"
#include "image/ImageFile.h"
#include "window/nvgldemo.h"
#include "format/FailureLines.h"
#include "format/TimingLine.h"

#include <GLES3/gl3.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

// A failed clock must stop the run in every build type, Release included, so
// this check may not depend on NDEBUG.
#undef NDEBUG
#include <cassert>

using namespace velkor;

// The last reading of GetTickCount in microseconds: the trace's figures come
// from the same readings as the printed milliseconds.
static U64 g_nLastReadingUs = 0;

static U64 GetTickCount()
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        assert(false);
    g_nLastReadingUs = microsecondsFromTimespec(ts);
    return millisecondsFromTimespec(ts);
}

static U64 readClock(U64& microseconds)
{
    const U64 milliseconds = GetTickCount();
    microseconds = g_nLastReadingUs;
    return milliseconds;
}

namespace
{
const char* const kTexturedVertexSource =
    "#version 300 es\nlayout (location = 0) in vec3 aPos;\nlayout (location = 1) in vec2 aTexCoord;\nout vec2 "
    "TexCoord;\nuniform mat4 model;\nuniform mat4 view;\nuniform mat4 projection;\nvoid main()\n{\n\tgl_Position = "
    "projection * view * model * vec4(aPos, 1.0f);\n\tTexCoord = vec2(aTexCoord.x, aTexCoord.y);\n}";
const char* const kTexturedFragmentSource =
    "#version 300 es\nprecision highp float;\nout vec4 FragColor;\nin vec2 TexCoord;\n// texture samplers\nuniform "
    "sampler2D m_nTexture1;\n//uniform sampler2D texture2;\nvoid main()\n{\n\tFragColor = texture(m_nTexture1, "
    "TexCoord);\n}";
const char* const kColourVertexSource =
    "#version 300 es\nlayout (location = 0) in vec3 aPos;\nout vec4 PosColor;\nuniform mat4 model;\nuniform mat4 "
    "view;\nuniform mat4 projection;\nvoid main()\n{\n\tgl_Position = projection * view * model * vec4(aPos, "
    "1.0f);\n   PosColor = gl_Position;\n}";
const char* const kColourFragmentSource =
    "#version 300 es\nprecision highp float;\nin vec4 PosColor;\nout vec4 FragColor;\nvoid main()\n{\n\tFragColor = "
    "PosColor;\n}";

const unsigned int kFloatsPerVertex = 5;
const int kBytesPerCell = 120;
const int kFloatsPerCell = 30;
const U64 kAngleWrapMs = 6283185307ull;
const double kAngleTimeDivisor = 1e9;
const float kNear = 0.1f;
// Every frame's background, and what the frame read back after the run is
// told apart from.
const float kClearColour[3] = {0.2f, 0.3f, 0.3f};
const float kFar = 100.0f;
}

CBenchmark_0002::CBenchmark_0002()
    : m_nFaces(6), m_nMaxTriangles(500000), m_nGridRows(320), m_nGridCols(320), m_nViewWidth(1000),
      m_nViewHeight(1000), m_nWaveEnable(100), m_nWavesRows(32), m_nWavesCols(32), m_fWaveAmplitude(0.5f),
      m_fSizeX(1.3f), m_fSizeY(1.3f), m_fSizeZ(1.3f), m_fDisplacement(0.25f), m_fFov(45.0f), m_fAxisX(0.5f),
      m_fAxisY(1.0f), m_fAxisZ(0.0f), m_fAngleOffset(1.5707964f), m_fAngleSpeed(300000.0f), m_fTranslateX(0.0f),
      m_fTranslateY(0.0f), m_fTranslateZ(-3.0f), m_nTextured(1), m_nMipmaps(0), m_strTexture("texture.jpg"),
      m_bInitialized(false), m_nTexture(0), m_nTriangles(0), m_nVBO(0), m_nVAO(0), m_pShader(nullptr),
      m_nTimeTotal(0), m_nTimeClear(0), m_nTimeBind(0), m_nTimeCpu(0), m_nTimeRender(0), m_nTimeSwap(0),
      m_bDisplayLost(false), m_pTrace(nullptr), m_pPlatform(nullptr)
{
}

// GPU objects belong to the context and are released by clean, never here.
CBenchmark_0002::~CBenchmark_0002() = default;

void CBenchmark_0002::setAssetsPath(const std::string& path)
{
    m_strAssetsPath = path;
}

std::string CBenchmark_0002::texturePath() const
{
    return m_strAssetsPath + "/" + m_strTexture;
}

void CBenchmark_0002::setFrameTrace(CFrameTrace* trace)
{
    m_pTrace = trace;
}

// Start-up stages are timed for the trace only: without one, set-up reads no clock.
U64 CBenchmark_0002::stageClock() const
{
    if (!m_pTrace)
        return 0;
    U64 microseconds = 0;
    readClock(microseconds);
    return microseconds;
}

U64 CBenchmark_0002::endStage(EStartupStage stage, U64 since)
{
    const U64 now = stageClock();
    if (m_pTrace)
        m_pTrace->setStage(stage, now - since);
    return now;
}

int CBenchmark_0002::init(int argc, char** argv)
{
    const U64 start = stageClock();
    if (m_pTrace)
        m_pTrace->setOrigin(start);
    const std::vector<tagSystemValue> texture = textureFacts(texturePath());
    m_pPlatform = openBenchmarkWindow(argc, argv, texture);
    if (!m_pPlatform)
        return 0;
    if (!texture.empty())
        adviseOnMissingTexture(texturePath());
    endStage(kStageWindow, start);
    if (m_pTrace)
        m_pTrace->setWindow(benchmarkSystemBlock(), m_pPlatform->presentationSource());
    initGeometry();
    m_bInitialized = true;
    return 1;
}

void CBenchmark_0002::clean()
{
    if (!m_bInitialized)
        return;
    m_bInitialized = false;
    if (m_pTrace)
        m_pTrace->finish();
    delete m_pShader;
    m_pShader = nullptr;
    const CServerCall serverCall;
    glDeleteVertexArrays(1, &m_nVAO);
    glDeleteBuffers(1, &m_nVBO);
    NvGlDemoShutdown();
    m_pPlatform = nullptr;
}

void CBenchmark_0002::initGeometry()
{
    U64 stage = stageClock();
    m_pShader = new Shader();
    if (m_nTextured)
        m_pShader->init(kTexturedVertexSource, kTexturedFragmentSource);
    else
        m_pShader->init(kColourVertexSource, kColourFragmentSource);
    stage = endStage(kStageShaders, stage);

    glEnable(GL_DEPTH_TEST);

    const int cells = m_nGridRows * m_nGridCols * int(m_nFaces);
    const GLsizeiptr bytes = GLsizeiptr(cells * kBytesPerCell);
    int capacity = cells * kFloatsPerCell;

    glGenVertexArrays(1, &m_nVAO);
    glGenBuffers(1, &m_nVBO);
    glBindVertexArray(m_nVAO);
    glBindBuffer(GL_ARRAY_BUFFER, m_nVBO);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    // The tessellator writes straight into the buffer's storage and only what
    // it wrote is flushed: no heap copy of the vertices, and nothing of ours
    // touches the undefined tail that the draw never reads. A failed mapping
    // reaches the tessellator as a null array, which it reports.
    float* vertices = static_cast<float*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
    const U64 mapped = stageClock();
    m_nTriangles = 0;
    tesselateCube(vertices, capacity, m_nTriangles, m_fSizeX, m_fSizeY, m_fSizeZ, m_nGridRows, m_nGridCols,
                  m_fDisplacement, kFloatsPerVertex);
    const U64 tessellated = endStage(kStageTessellation, mapped);
    printf("triangles : %u\n", m_nTriangles);
    if (vertices)
    {
        glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0,
                                 GLsizeiptr(size_t(m_nTriangles) * 3 * kFloatsPerVertex * sizeof(float)));
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }

    const GLsizei stride = kFloatsPerVertex * sizeof(float);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(1);
    // The upload is the buffer's work around the tessellation that fills it.
    stage = endStage(kStageUpload, tessellated - (mapped - stage));

    if (!m_nTextured)
        return;
    loadTexture();
    glUseProgram(m_pShader->m_nProgram);
    glUniform1i(glGetUniformLocation(m_pShader->m_nProgram, "m_nTexture1"), 0);
    endStage(kStageTexture, stage);
}

void CBenchmark_0002::loadTexture()
{
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &m_nTexture);
    glBindTexture(GL_TEXTURE_2D, m_nTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // GL refuses an image beyond its largest texture without a word: such an
    // image is refused from its header, before it is decoded.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const tagImageLimits limits = {unsigned(maxSize), unsigned(maxSize), ~U64(0)};
    CImageFile image;
    if (!image.load(texturePath(), 4, limits))
    {
        std::cout << failureLine(kFailCubeTexture, image.m_strFailure.c_str()) << std::endl;
        return;
    }
    printf("Texture loaded : Color channels = %d, w = %d, h = %d\n", image.m_nChannels, image.m_nWidth,
           image.m_nHeight);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.m_nWidth, image.m_nHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.m_pPixels);
    // Grey images would get mipmaps of expanded grey; only colour images get them.
    if (m_nMipmaps && (image.m_nChannels == 3 || image.m_nChannels == 4))
        glGenerateMipmap(GL_TEXTURE_2D);
}

float CBenchmark_0002::rotationAngle(U64 elapsed) const
{
    const U64 wrapped = elapsed % kAngleWrapMs;
    // Milliseconds over 10^9, not seconds: the speed of 300000 per unit makes
    // it 0.3 radians per second.
    const float scaled = float(double(wrapped) / kAngleTimeDivisor);
    return scaled * m_fAngleSpeed + m_fAngleOffset;
}

void CBenchmark_0002::setSceneUniforms(unsigned int program)
{
    // The rotation clock starts with the first frame of the process.
    static const U64 timeBase = GetTickCount();
    const float angle = rotationAngle(GetTickCount() - timeBase);
    const glm::mat4 model = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(m_fAxisX, m_fAxisY, m_fAxisZ));
    const glm::mat4 view = glm::translate(glm::mat4(1.0f), glm::vec3(m_fTranslateX, m_fTranslateY, m_fTranslateZ));
    const glm::mat4 projection =
        glm::perspective(glm::radians(m_fFov), float(m_nViewWidth) / float(m_nViewHeight), kNear, kFar);
    const GLint modelLocation = glGetUniformLocation(program, "model");
    const GLint viewLocation = glGetUniformLocation(program, "view");
    glUniformMatrix4fv(modelLocation, 1, GL_FALSE, glm::value_ptr(model));
    glUniformMatrix4fv(viewLocation, 1, GL_FALSE, glm::value_ptr(view));
    glUniformMatrix4fv(glGetUniformLocation(program, "projection"), 1, GL_FALSE, glm::value_ptr(projection));
}

velkor::tagDrawnFrame CBenchmark_0002::drawOnceAndReadBack()
{
    const velkor::CServerCall serverCall;
    glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_nTexture);
    glUseProgram(m_pShader->m_nProgram);
    setSceneUniforms(m_pShader->m_nProgram);
    glBindVertexArray(m_nVAO);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(3 * m_nTriangles));
    const size_t width = size_t(std::max(0, demoState.width)), height = size_t(std::max(0, demoState.height));
    std::vector<unsigned char> pixels(width * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    unsigned char clear[3];
    for (int channel = 0; channel < 3; ++channel)
        clear[channel] = static_cast<unsigned char>(std::lround(kClearColour[channel] * 255.0f));
    return velkor::drawnFrameOf(pixels, width, height, clear);
}

void CBenchmark_0002::executeQuant()
{
    if (m_pTrace)
        m_pTrace->beginFrame();
    tagFrameReadings readings;
    U64* us = readings.nTimestamps;
    // From the first reading to the last, outside the phases: the swap waits
    // on the display server, and the driver may ask it anywhere in between.
    enterServerCall();
    m_nTimeTotal = m_nTimeClear = readClock(us[0]);
    glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    m_nTimeBind = readClock(us[1]);
    m_nTimeClear = m_nTimeBind - m_nTimeClear;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_nTexture);

    m_nTimeCpu = readClock(us[2]);
    m_nTimeBind = m_nTimeCpu - m_nTimeBind;
    const unsigned int program = m_pShader->m_nProgram;
    glUseProgram(program);
    setSceneUniforms(program);

    m_nTimeRender = readClock(us[3]);
    m_nTimeCpu = m_nTimeRender - m_nTimeCpu;
    glBindVertexArray(m_nVAO);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(3 * m_nTriangles));

    m_nTimeSwap = readClock(us[4]);
    m_nTimeRender = m_nTimeSwap - m_nTimeRender;
    // A swap on a failed X connection spins inside the driver for many
    // seconds: it is not attempted.
    const bool swapped = !m_pPlatform->lost() && eglSwapBuffers(demoState.display, demoState.surface);
    m_pPlatform->finishFrame();

    const U64 end = readClock(us[5]);
    leaveServerCall();
    m_nTimeSwap = end - m_nTimeSwap;
    m_nTimeTotal = end - m_nTimeTotal;
    const bool connectionLost = m_pPlatform->lost();
    if (!swapped || connectionLost)
    {
        reportLostFrame(!connectionLost);
        return;
    }
    const U64 values[kPhaseCount] = {m_nTimeClear, m_nTimeBind, m_nTimeCpu, m_nTimeRender, m_nTimeSwap, m_nTimeTotal};
    char line[kTimingLineMax];
    printFrameLine(line, writeTimingLine(line, values));
    if (m_pTrace)
        m_pTrace->endFrame(readings);
    const CServerCall serverCall;
    m_pPlatform->handleEvents();
}

// A frame that did not reach the display measured something else than a
// frame: it prints no timing line, and the run stops. `swapFailed`: EGL
// refused the swap on a connection that still works.
void CBenchmark_0002::reportLostFrame(bool swapFailed)
{
    m_bDisplayLost = true;
    if (m_pTrace)
        m_pTrace->abandonFrame();
    releaseFrameLines();
    std::string reason;
    if (swapFailed)
    {
        char text[64];
        snprintf(text, sizeof text, "eglSwapBuffers failed with EGL error 0x%04X", unsigned(eglGetError()));
        reason = text;
    }
    else
    {
        reason = std::string("the connection to the ") + m_pPlatform->serverName() + " failed";
        if (const std::string detail = m_pPlatform->lostDetail(); !detail.empty())
            reason += ": " + detail;
    }
    std::cout << failureLine(kFailDisplayLost, reason.c_str()) << std::endl;
}
