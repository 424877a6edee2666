/*
 * Draws a set of textured quads directly in clip coordinates, blended over one another in depth
 * order. init opens the window, links the program, then makes the textures and after them the
 * quads, because a quad's texture index is checked against the number of textures. Pixels, whether
 * generated or assembled from image files, pass through one RGBA staging buffer that the next
 * texture overwrites. executeQuant draws and presents one frame from the GL names and the depth
 * map left by those steps, and clean releases the GL objects before the window. A texture that
 * cannot be made prints a line and the run goes on.
 */
#include "workloads/textureset/Benchmark_0001.h"

#include "run/BenchmarkWindow.h"
#include "image/ImageFile.h"
#include "workloads/textureset/TextureAssembly.h"
#include "window/nvgldemo.h"
#include "format/FailureLines.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>

// A failed clock must stop the run in every build type, Release included, so
// this check may not depend on NDEBUG.
#undef NDEBUG
#include <cassert>

using namespace velkor;

const char* const g_strEsFallbackLine =
    "Texture-set program rebuilt from #version 300 es sources: the #version 330 core program did not link";

// The monotonic clock has no meaningful zero, so only differences between two results are usable.
// They do not jump when the system time is set.
static U64 GetTickCount()
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        assert(false);
    return millisecondsFromTimespec(ts);
}

namespace
{
const char* const kVertexSource =
    "#version 330 core\nlayout (location = 0) in vec3 aPos;\nlayout (location = 1) in vec2 aTexCoord;\nout vec2 "
    "TexCoord;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n    TexCoord = aTexCoord;\n};\n";
// A sampler uniform starts at 0, which is also the texture unit that glBindTexture addresses by
// default, so ourTexture reads whatever executeQuant binds.
const char* const kFragmentSource =
    "#version 330 core\nout vec4 FragColor;\n\nin vec2 TexCoord;\n\nuniform sampler2D ourTexture;\n\nvoid main()\n{\n"
    "    FragColor = texture(ourTexture, TexCoord);\n}\n";
// The same program in the dialect of an OpenGL ES context, which refuses
// "#version 330 core".
const char* const kEsVertexSource =
    "#version 300 es\nlayout (location = 0) in vec3 aPos;\nlayout (location = 1) in vec2 aTexCoord;\nout vec2 "
    "TexCoord;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n    TexCoord = aTexCoord;\n}\n";
// ES fragment shaders have no default precision for float, so the precision line is required for
// this source to compile.
const char* const kEsFragmentSource =
    "#version 300 es\nprecision highp float;\nout vec4 FragColor;\n\nin vec2 TexCoord;\n\nuniform sampler2D "
    "ourTexture;\n\nvoid main()\n{\n    FragColor = texture(ourTexture, TexCoord);\n}\n";

// One full image of the largest accepted size at four bytes per pixel: 3840 * 2160 * 4 = 33177600
// bytes.
const unsigned int kPixelBufferSize = 3840 * 2160 * 4;
const unsigned int kMaxFileWidth = 3840;
const unsigned int kMaxFileHeight = 2160;
// Three position floats followed by two texture coordinates, which makes a vertex 20 bytes with
// the coordinates starting at byte 12.
const unsigned int kFloatsPerVertex = 5;
// Two triangles sharing the edge between corners 1 and 3. The element type must stay in step with
// GL_UNSIGNED_SHORT in the draw call.
const GLushort kQuadIndices[6] = {0, 1, 3, 1, 2, 3};
// Indexed by corner, so the order here must match the order in which setupGeometryData writes the
// corner positions.
const float kQuadTexCoords[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};

// GL errors never change the flow here; reading them keeps one call's error
// from being blamed on the next.
void discardGlError()
{
    glGetError();
}

// Any image the staging buffer could hold in full; a larger one is only
// read for its top-left part, so nothing beyond this is worth decoding.
const tagImageLimits kImageLimits = {~0u, ~0u, U64(kMaxFileWidth) * kMaxFileHeight};

// Only a view: the pixels still belong to `file`, which must outlive the result. createFileTexture
// recognises an image that did not load by a null pPixels.
tagImage imageOf(const CImageFile& file)
{
    return {file.m_pPixels, unsigned(file.m_nWidth), unsigned(file.m_nHeight), unsigned(file.m_nChannels)};
}

bool fitsTexture(unsigned int width, unsigned int height, unsigned int maxSize)
{
    return width <= maxSize && height <= maxSize;
}

void printLine(const std::string& line)
{
    std::cout << line << std::endl;
}

bool linked(unsigned int program)
{
    // Starting from 0 makes a query that GL rejects count as not linked, since a failing
    // glGetProgramiv leaves the variable untouched.
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status != 0;
}

// Returns null instead of throwing when memory runs out. The capacity methods and createTextures
// test for that null, so a failed allocation ends in fewer objects rather than an exception.
template <typename T>
T* allocateArray(size_t count)
{
    return new (std::nothrow) T[count];
}

// The records beyond the name arrays are left out, and one line says so.
unsigned int countWithin(size_t records, unsigned int capacity, const char* what)
{
    if (records <= capacity)
        return unsigned(records);
    printf("Too many %s: %zu requested, %u created\n", what, records, capacity);
    return capacity;
}
}

// Allocates the staging buffer and the name arrays once, at fixed capacity, for the object's whole
// life. The GL names that fill the arrays come later, from init, when a context exists.
CBenchmark_0001::CBenchmark_0001()
    : m_bInitialized(0), m_nTextures(0), m_pTextures(nullptr), m_nGeometries(0), m_pGeomTexture(nullptr),
      m_pVBO(nullptr), m_pVAO(nullptr), m_pEBO(nullptr), m_pShader(new Shader()), m_pPlatform(nullptr), m_nPixelBufferSize(kPixelBufferSize),
      m_pPixelBuffer(nullptr), m_nTimeTextures(0), m_nTimeLoad(0), m_nTimeGenerate(0), m_nCountTextures(0),
      m_nCountImages(0), m_nCountGenerated(0), m_nCountTexels(0), m_nCountGeometries(0)
{
    // Left uninitialised: nothing reads a staging byte or a name before it is written.
    m_pPixelBuffer = allocateArray<unsigned char>(m_nPixelBufferSize);
    m_pTextures = allocateArray<unsigned int>(kMaxTextures);
    m_pGeomTexture = allocateArray<unsigned int>(kMaxGeometries);
    m_pVBO = allocateArray<unsigned int>(kMaxGeometries);
    m_pVAO = allocateArray<unsigned int>(kMaxGeometries);
    m_pEBO = allocateArray<unsigned int>(kMaxGeometries);
}

// Frees memory only. The GL objects are deleted by clean, which has to run while the arrays still
// hold their names.
CBenchmark_0001::~CBenchmark_0001()
{
    delete[] m_pEBO;
    delete[] m_pVAO;
    delete[] m_pVBO;
    delete[] m_pGeomTexture;
    delete[] m_pTextures;
    delete[] m_pPixelBuffer;
    delete m_pShader;
}

// Must be called before init, which builds each image path as this value, a slash and the file
// name.
void CBenchmark_0001::setAssetsPath(const std::string& path)
{
    m_strAssetsPath = path;
}

// Reports zero when the name array could not be allocated, so countWithin cuts the request to
// nothing and no name is written through a null pointer.
unsigned int CBenchmark_0001::textureCapacity() const
{
    return m_pTextures ? kMaxTextures : 0;
}

unsigned int CBenchmark_0001::geometryCapacity() const
{
    // A quad needs an entry in each of the four arrays, so one failed allocation rules out quads
    // altogether.
    return m_pGeomTexture && m_pVBO && m_pVAO && m_pEBO ? kMaxGeometries : 0;
}

void CBenchmark_0001::init(int argc, char** argv)
{
    // Set before the window is opened, so clean still reaches NvGlDemoShutdown after a failed
    // open. executeQuant therefore tests m_pPlatform as well.
    m_bInitialized = 1;
    m_pPlatform = openBenchmarkWindow(argc, argv);
    if (!m_pPlatform)
        return;

    // Totals are added to while textures are made, so a second init would otherwise carry on from
    // the first one's figures.
    m_nTimeTextures = m_nTimeLoad = m_nTimeGenerate = 0;
    m_nCountTextures = m_nCountImages = m_nCountGenerated = m_nCountTexels = m_nCountGeometries = 0;

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    createShaders();
    createTextures();
    createGeomeryes();
}

// Tries the desktop dialect first and judges it by link status, so the choice follows what the
// driver accepts and needs no query of the context type.
void CBenchmark_0001::createShaders()
{
    m_pShader->init(kVertexSource, kFragmentSource);
    if (linked(m_pShader->m_nProgram))
        return;
    printLine(g_strEsFallbackLine);
    // Deleted while m_nProgram still names the program that failed, before the second init builds
    // the replacement.
    glDeleteProgram(m_pShader->m_nProgram);
    m_pShader->init(kEsVertexSource, kEsFragmentSource);
}

// Returns the result of the buffer swap, or 0 when there was nothing to draw with or the display
// was lost.
int CBenchmark_0001::executeQuant()
{
    // Without a window system there is no context to draw with.
    if (!m_bInitialized || !m_pPlatform || demoState.context == EGL_NO_CONTEXT)
        return 0;

    discardGlError();
    glClearColor(0.2f, 0.3f, 0.3f, 1.0f);
    discardGlError();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Walks the map backwards, from the largest depth to the smallest: keys 0.2, 0.5 and 0.9 are
    // drawn as 0.9, 0.5, 0.2. Blending mixes a quad with what is already in the frame, so the
    // order changes the picture.
    for (auto entry = m_mapDepthOrder.rbegin(); entry != m_mapDepthOrder.rend(); ++entry)
    {
        const unsigned int quad = entry->second;
        discardGlError();
        // Without textures the name array is not read and texture 0 is bound. Otherwise
        // createGeomeryes has already limited the stored index to a valid one.
        glBindTexture(GL_TEXTURE_2D, m_nTextures ? m_pTextures[m_pGeomTexture[quad]] : 0);
        discardGlError();
        glUseProgram(m_pShader->m_nProgram);
        discardGlError();
        glBindVertexArray(m_pVAO[quad]);
        discardGlError();
        glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // The bound vertex array remembers its element buffer, so the null pointer means offset 0
        // in that buffer.
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    // A swap on a failed X connection would spin inside the driver.
    if (m_pPlatform->lost())
        return 0;
    const EGLBoolean swapped = eglSwapBuffers(demoState.display, demoState.surface);
    m_pPlatform->finishFrame();
    m_pPlatform->handleEvents();
    return swapped;
}

// A second call does nothing, because the first clears m_bInitialized. The GL deletions come
// before NvGlDemoShutdown since they need the context to be current.
void CBenchmark_0001::clean()
{
    if (!m_bInitialized)
        return;
    m_bInitialized = 0;
    if (m_nGeometries)
    {
        glDeleteVertexArrays(GLsizei(m_nGeometries), m_pVAO);
        glDeleteBuffers(GLsizei(m_nGeometries), m_pVBO);
        glDeleteBuffers(GLsizei(m_nGeometries), m_pEBO);
    }
    if (m_nTextures)
        glDeleteTextures(GLsizei(m_nTextures), m_pTextures);
    m_nTextures = 0;
    m_nGeometries = 0;
    // The records go too, so a later init needs them filled in again. An empty list gives one
    // default texture and one default quad.
    m_stParameters.vGeomParams.clear();
    m_stParameters.vTexParams.clear();
    NvGlDemoShutdown();
    m_pPlatform = nullptr;
}

void CBenchmark_0001::createTextures()
{
    if (!m_pPixelBuffer)
    {
        printLine("pixelBuffer empty!");
        return;
    }
    // Holds the start time until the end of the method, where it is replaced by the elapsed
    // milliseconds.
    m_nTimeTextures = GetTickCount();
    std::vector<tagTexParams>& records = m_stParameters.vTexParams;
    if (records.empty())
        records.push_back(tagTexParams());
    const unsigned int n = countWithin(records.size(), textureCapacity(), "textures");

    m_nCountTextures = n;
    // Counts names, including those whose image fails below. A texture's index thus stays equal to
    // its record's index, which is what quads refer to.
    m_nTextures = n;
    discardGlError();
    // GL refuses a larger image without a word; such a texture fails here.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    discardGlError();
    glGenTextures(GLsizei(n), m_pTextures);
    discardGlError();
    for (unsigned int i = 0; i < n; ++i)
    {
        const tagTexParams& params = records[i];
        glBindTexture(GL_TEXTURE_2D, m_pTextures[i]);
        discardGlError();
        const GLint filter = GLint(getFiltering(params.nFiltering));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        discardGlError();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        discardGlError();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        discardGlError();
        // Mipmap filters are not magnification filters: GL refuses those and
        // keeps its default.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        discardGlError();

        unsigned int width = 0, height = 0;
        const unsigned int largest = unsigned(maxSize);
        // The file name PROC selects a generated image. Either method leaves its pixels in the
        // staging buffer and reports their size through width and height.
        const bool made = params.strFileName == "PROC" ? createProceduralTexture(params, largest, width, height)
                                                       : createFileTexture(params, largest, width, height);
        if (!made)
        {
            printLine(failureLine(kFailTexture, (m_strAssetsPath + "/" + params.strFileName).c_str()));
            continue;
        }
        // GL copies the pixels before returning, so the next texture may reuse the buffer. Rows of
        // four-byte pixels also satisfy the default unpack alignment of 4 at any width.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     m_pPixelBuffer);
        discardGlError();
        // A minifying filter that uses mipmaps needs the full chain, so a record with such a
        // filter must set bMipmaps for its texture to be complete.
        if (params.bMipmaps)
        {
            glGenerateMipmap(GL_TEXTURE_2D);
            discardGlError();
        }
    }
    m_nTimeTextures = GetTickCount() - m_nTimeTextures;
}

bool CBenchmark_0001::createProceduralTexture(const tagTexParams& params, unsigned int maxSize, unsigned int& width,
                                              unsigned int& height)
{
    width = params.nWidth;
    height = params.nHeight;
    const U64 start = GetTickCount();
    // The size test comes first, so an image GL would refuse is not generated. The time is added
    // either way, but the counts grow only on success.
    const bool made = fitsTexture(width, height, maxSize) &&
                      generateTexture(m_pPixelBuffer, m_nPixelBufferSize, width, height, params.nAlpha);
    m_nTimeGenerate += GetTickCount() - start;
    if (made)
    {
        ++m_nCountGenerated;
        m_nCountTexels += width * height;
    }
    return made;
}

bool CBenchmark_0001::createFileTexture(const tagTexParams& params, unsigned int maxSize, unsigned int& width,
                                        unsigned int& height)
{
    // The alpha image is optional: if it fails to load, a line is printed and the texture is built
    // without it. Its loading happens before the timer starts and is not part of m_nTimeLoad.
    CImageFile alphaImage;
    if (!params.strAlphaFileName.empty())
    {
        const std::string alphaPath = m_strAssetsPath + "/" + params.strAlphaFileName;
        if (alphaImage.load(alphaPath, 0, kImageLimits))
            ++m_nCountImages;
        else
            printLine(failureLine(kFailAlphaTexture, alphaPath.c_str()));
    }

    CImageFile colourImage;
    const std::string path = m_strAssetsPath + "/" + params.strFileName;
    const U64 start = GetTickCount();
    if (!colourImage.load(path, 0, kImageLimits))
        printLine(failureLine(kFailTexture, path.c_str()));
    m_nTimeLoad += GetTickCount() - start;

    const tagImage colour = imageOf(colourImage);
    // A failed load ends here through the null pixels, as does an image with one or two channels.
    if (!colour.pPixels || (colour.nChannels != 3 && colour.nChannels != 4))
        return false;
    // A larger image gives its top-left part: the staging buffer holds no more.
    width = params.nWidth ? params.nWidth : std::min(colour.nWidth, kMaxFileWidth);
    // A zero size in the record means the image's own size, capped. A 5000 by 1000 image becomes
    // 3840 by 1000, and a 4000 by 3000 one becomes 3840 by 2160, which fills the buffer exactly.
    height = params.nHeight ? params.nHeight : std::min(colour.nHeight, kMaxFileHeight);
    // An explicit size beyond the staging buffer, or beyond what GL takes,
    // fails like an oversized procedural texture.
    if (U64(width) * height * 4 > m_nPixelBufferSize || !fitsTexture(width, height, maxSize))
        return false;
    ++m_nCountImages;
    m_nCountTexels += width * height;

    tagAlphaSource alpha;
    const tagImage alphaView = imageOf(alphaImage);
    // Points at a local view of alphaImage, so both must stay alive until assembleFileTexture
    // returns.
    alpha.pImage = alphaView.pPixels ? &alphaView : nullptr;
    alpha.nChannel = params.nAlphaChannel;
    // An nAlpha of 0 means no constant was asked for and gives opaque 255. Otherwise the low byte
    // is used, so 128 stays 128.
    alpha.nConstant = params.nAlpha ? (unsigned char)(params.nAlpha & 0xFF) : 255;
    // The colour image's own alpha is offered only when it has a fourth channel and the record
    // sets no constant.
    alpha.bFromColour = colour.nChannels == 4 && params.nAlpha == 0;
    if (width && height)
        assembleFileTexture(m_pPixelBuffer, width, height, colour, alpha);
    return true;
}

// Builds one vertex array with its two buffers per quad and enters the quad in the depth map.
// Depth is the map's key, so of two quads with equal depth only the later one is drawn.
void CBenchmark_0001::createGeomeryes()
{
    std::vector<tagGeomParams>& records = m_stParameters.vGeomParams;
    if (records.empty())
        records.push_back(tagGeomParams());
    const unsigned int n = countWithin(records.size(), geometryCapacity(), "quads");
    // The order is this quad set's alone: a depth left from an earlier set
    // would draw one of these quads twice.
    m_mapDepthOrder.clear();
    m_nCountGeometries = n;
    m_nGeometries = n;

    discardGlError();
    glGenVertexArrays(GLsizei(n), m_pVAO);
    discardGlError();
    glGenBuffers(GLsizei(n), m_pVBO);
    discardGlError();
    glGenBuffers(GLsizei(n), m_pEBO);
    discardGlError();

    for (unsigned int i = 0; i < n; ++i)
    {
        discardGlError();
        const tagGeomParams& quad = records[i];
        // An index beyond the textures made shows the first texture.
        m_pGeomTexture[i] = quad.nTexture < m_nTextures ? quad.nTexture : 0;

        float vertices[4 * kFloatsPerVertex];
        // Fills in the positions, and the loop after it adds the texture coordinates in slots 3
        // and 4 of each vertex. For corner 2 those are floats 13 and 14.
        setupGeometryData(quad, vertices, kFloatsPerVertex);
        for (unsigned int k = 0; k < 4; ++k)
        {
            vertices[k * kFloatsPerVertex + 3] = kQuadTexCoords[k][0];
            vertices[k * kFloatsPerVertex + 4] = kQuadTexCoords[k][1];
        }
        // Bound before the buffers and attributes are set up, because it records the element
        // buffer binding and the attribute layout that executeQuant relies on.
        glBindVertexArray(m_pVAO[i]);
        discardGlError();
        glBindBuffer(GL_ARRAY_BUFFER, m_pVBO[i]);
        discardGlError();
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
        discardGlError();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pEBO[i]);
        discardGlError();
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kQuadIndices, kQuadIndices, GL_STATIC_DRAW);
        discardGlError();
        const GLsizei stride = kFloatsPerVertex * sizeof(float);
        // Captures the buffer bound to GL_ARRAY_BUFFER at this moment, so this quad's vertex
        // buffer must still be bound here.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        discardGlError();
        glEnableVertexAttribArray(0);
        discardGlError();
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
        discardGlError();
        glEnableVertexAttribArray(1);
        discardGlError();
        // A NaN key compares equal to every depth and would take another
        // quad's place in the order.
        if (std::isnan(quad.fDepth))
            printLine("Quad " + std::to_string(i) + " is not drawn: its depth is not a number");
        else
            m_mapDepthOrder[quad.fDepth] = i;
    }
}
