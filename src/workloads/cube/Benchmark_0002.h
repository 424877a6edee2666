#pragma once

#include "run/DrawnFrame.h"
#include "trace/FrameTrace.h"
#include "window/Platform.h"
#include "shader/Shader.h"
#include "clock/TickCount.h"

#include <string>

// The cube workload: a tessellated, displaced, textured box rotating about a
// fixed axis, one timed frame per executeQuant call.
class CBenchmark_0002
{
public:
    CBenchmark_0002();
    virtual ~CBenchmark_0002();
    CBenchmark_0002(const CBenchmark_0002&) = delete;
    CBenchmark_0002& operator=(const CBenchmark_0002&) = delete;

    void setAssetsPath(const std::string& path);
    // The image the cube is textured with.
    std::string texturePath() const;
    int init(int argc, char** argv);
    void clean();
    void executeQuant();
    // After the timed frames: the scene drawn once more, untimed and never
    // shown, and read back, to tell a driver that draws from one that does
    // not. No frame pays for it.
    velkor::tagDrawnFrame drawOnceAndReadBack();
    // Frames and start-up stages also go to `trace` (null: no trace).
    void setFrameTrace(velkor::CFrameTrace* trace);

    void initGeometry();
    void tesselateCube(float* vertices, int& remaining, unsigned int& triangles, float sizeX, float sizeY, float sizeZ,
                       int rows, int cols, float amplitude, unsigned int stride);
    void globalToLocalSizes(int face, float& sizeRow, float& sizeCol, float& sizeNormal, float sizeX, float sizeY,
                            float sizeZ);
    void localToGlobalCoordinates(int face, float& x, float& y, float& z, float r, float c, float h);
    float offsetW(int row, int col, int rows, int cols);

    // Rotation angle of the model, milliseconds after the first frame.
    float rotationAngle(U64 elapsed) const;

    // Settings: written by the constructor only.
    unsigned int m_nFaces;
    unsigned int m_nMaxTriangles;
    int m_nGridRows;
    int m_nGridCols;
    unsigned int m_nViewWidth;
    unsigned int m_nViewHeight;
    int m_nWaveEnable;
    unsigned int m_nWavesRows;
    unsigned int m_nWavesCols;
    float m_fWaveAmplitude;
    float m_fSizeX;
    float m_fSizeY;
    float m_fSizeZ;
    float m_fDisplacement;
    float m_fFov;
    float m_fAxisX;
    float m_fAxisY;
    float m_fAxisZ;
    float m_fAngleOffset;
    float m_fAngleSpeed;
    float m_fTranslateX;
    float m_fTranslateY;
    float m_fTranslateZ;
    int m_nTextured;
    int m_nMipmaps;
    std::string m_strTexture;

    // State.
    std::string m_strAssetsPath;
    bool m_bInitialized;
    unsigned int m_nTexture;
    unsigned int m_nTriangles;
    unsigned int m_nVBO;
    unsigned int m_nVAO;
    Shader* m_pShader;
    U64 m_nTimeTotal;
    U64 m_nTimeClear;
    U64 m_nTimeBind;
    U64 m_nTimeCpu;
    U64 m_nTimeRender;
    U64 m_nTimeSwap;
    // Set when a frame could not be presented (the display went away): the
    // run must stop, and that frame printed no result.
    bool m_bDisplayLost;
    velkor::CFrameTrace* m_pTrace;
    // Where the frames are drawn, from a successful init to clean.
    velkor::CPlatform* m_pPlatform;

private:
    void loadTexture();
    // The model, view and projection of the frame at this moment, into `program`.
    void setSceneUniforms(unsigned int program);
    void reportLostFrame(bool swapFailed);
    U64 stageClock() const;
    U64 endStage(velkor::EStartupStage stage, U64 since);
};
