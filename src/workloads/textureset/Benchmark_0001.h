/*
 * Declares the parameters and state of a workload, with the steps that turn the parameters into
 * texels and quads. generateGeometryData reads the nGen fields of m_stParameters and overwrites
 * records already in its vGeomParams; setupGeometryData converts one such record into corner
 * positions. generateTexture and setupGeometryData write to memory the caller provides and change
 * no member. rand32 keeps its state in the caller's variable, so equal seeds give equal records.
 */
#pragma once

#include "shader/Shader.h"
#include "window/Platform.h"
#include "clock/TickCount.h"

#include <map>
#include <string>
#include <vector>

// Printed when the context refuses the workload's "#version 330 core" program
// and the same program is built as OpenGL ES 3.00 instead.
extern const char* const g_strEsFallbackLine;

// The texture-set workload: a set of textures, procedural or from image
// files, drawn on a set of alpha-blended quads from the farthest to the
// nearest.
class CBenchmark_0001
{
public:
    // Bounds of generated quad records, with the names of tagGeomParams.
    struct tagGenValues
    {
        float fWidth = 0.0f;
        float fHeight = 0.0f;
        float fX = 0.0f;
        float fY = 0.0f;
        float fDepth = 0.0f;
    };

    struct tagTexParams
    {
        unsigned int nWidth = 1024;
        unsigned int nHeight = 1024;
        unsigned int nAlpha = 128;
        std::string strAlphaFileName;
        unsigned int nAlphaChannel = 0;
        std::string strFileName = "PROC";
        unsigned int nFiltering = 1;
        unsigned int bMipmaps = 0;
    };

    // fX and fY are the centre of the quad: setupGeometryData puts the corners half of fWidth and
    // fHeight to either side.
    struct tagGeomParams
    {
        unsigned int nTexture = 0;
        float fWidth = 1.0f;
        float fHeight = 1.0f;
        float fX = 0.0f;
        float fY = 0.0f;
        float fDepth = 0.0f;
    };

    struct tagBmParameters1
    {
        unsigned int nGenCount = 0;
        unsigned int nGenFirst = 0;
        unsigned int nGenRandom = 0;
        unsigned int nGenSeed = 0;
        unsigned int nGenTexFirst = 0;
        unsigned int nGenTexLast = 0;
        unsigned int nGenRows = 0;
        unsigned int nGenColumns = 0;
        // On a grid, stGenMin holds the size of the quads and the position and depth of the first,
        // and the width and height of stGenMax are the distances between neighbours. In random
        // mode the two are the ends of each range.
        tagGenValues stGenMin;
        tagGenValues stGenMax;
        std::vector<tagTexParams> vTexParams;
        std::vector<tagGeomParams> vGeomParams;
    };

    static const unsigned int kMaxTextures = 1024;
    static const unsigned int kMaxGeometries = 2048;

    CBenchmark_0001();
    virtual ~CBenchmark_0001();
    CBenchmark_0001(const CBenchmark_0001&) = delete;
    CBenchmark_0001& operator=(const CBenchmark_0001&) = delete;

    void setAssetsPath(const std::string& path);
    void init(int argc, char** argv);
    int executeQuant();
    void clean();
    void createShaders();

    void createTextures();
    // `size` is in bytes, 4 per texel: 1024 x 1024 needs 4194304. A null or too small buffer gives
    // false with nothing written. Only an alpha of exactly 0 selects a computed alpha pattern;
    // otherwise the low 8 bits are the constant, so 256 stores 0.
    bool generateTexture(unsigned char* pixels, unsigned int size, unsigned int width, unsigned int height,
                         unsigned int alpha);
    // Modes 2 to 5 are mipmap filters, which OpenGL accepts for minification only; a mode outside
    // 1 to 5 gives GL_NEAREST.
    unsigned int getFiltering(unsigned int mode);
    // A state of 0 stays 0, since shifts and exclusive-ors of zero give zero.
    unsigned int rand32(unsigned int& state);

    void createGeomeryes();
    void generateGeometryData();
    void setupGeometryData(const tagGeomParams& geometry, float* out, unsigned int stride);
    unsigned int convertUVtoIndex(unsigned int u, unsigned int v, unsigned int width, unsigned int height);

    tagBmParameters1 m_stParameters;
    std::string m_strAssetsPath;
    unsigned int m_bInitialized;
    unsigned int m_nTextures;
    unsigned int* m_pTextures;
    unsigned int m_nGeometries;
    unsigned int* m_pGeomTexture;
    unsigned int* m_pVBO;
    unsigned int* m_pVAO;
    unsigned int* m_pEBO;
    Shader* m_pShader;
    // Where the frames are drawn, from a successful init to clean.
    velkor::CPlatform* m_pPlatform;
    unsigned int m_nPixelBufferSize;
    unsigned char* m_pPixelBuffer;
    std::map<float, unsigned int> m_mapDepthOrder;
    U64 m_nTimeTextures;
    U64 m_nTimeLoad;
    U64 m_nTimeGenerate;
    unsigned int m_nCountTextures;
    unsigned int m_nCountImages;
    unsigned int m_nCountGenerated;
    unsigned int m_nCountTexels;
    unsigned int m_nCountGeometries;

private:
    bool createProceduralTexture(const tagTexParams& params, unsigned int maxSize, unsigned int& width,
                                 unsigned int& height);
    bool createFileTexture(const tagTexParams& params, unsigned int maxSize, unsigned int& width,
                           unsigned int& height);
    unsigned int textureCapacity() const;
    unsigned int geometryCapacity() const;
};
