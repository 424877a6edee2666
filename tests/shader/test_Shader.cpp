/*
 * Feeds Shader good and broken GLSL on a live GL context and checks both the text it prints to
 * standard output and the GL objects it leaves behind. build() runs init and returns the printed
 * text as lines; the program stays in the fixture's shader, so the link status and
 * expectShadersDeleted checks have to come after build(). Two tests also call checkCompileErrors
 * directly on shaders they compile themselves.
 */
#include "GlTestContext.h"
#include "shader/Shader.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <string>

using namespace velkor;

namespace
{
const char* const kGoodVertex = "#version 300 es\nlayout (location = 0) in vec3 aPos;\nvoid main()\n{\n"
                                "\tgl_Position = vec4(aPos, 1.0);\n}";
const char* const kGoodFragment = "#version 300 es\nprecision highp float;\nout vec4 FragColor;\nvoid main()\n{\n"
                                  "\tFragColor = vec4(1.0);\n}";
const char* const kBrokenVertex = "#version 300 es\nvoid main()\n{\n\tgl_Position = vec4(1.0) +;\n}";
// The undeclared name is also the word the fragment test looks for in the driver's log.
const char* const kBrokenFragment = "#version 300 es\nprecision highp float;\nout vec4 FragColor;\nvoid main()\n{\n"
                                    "\tFragColor = undeclared;\n}";
// Ends each report, so counting these lines counts the reports printed.
const std::string kSeparator = " -- --------------------------------------------------- -- ";

class ShaderTest : public GlContextTest
{
protected:
    std::vector<std::string> build(const char* vertex, const char* fragment)
    {
        // Googletest allows one stdout capture at a time, so each CaptureStdout needs its
        // GetCapturedStdout before the next one starts.
        testing::internal::CaptureStdout();
        shader.init(vertex, fragment);
        return splitLines(testing::internal::GetCapturedStdout());
    }

    // Both shader objects must be gone once the program lets go of them.
    void expectShadersDeleted()
    {
        GLuint attached[2] = {};
        GLsizei count = 0;
        // A shader deleted while attached is only flagged and lives on until it is detached, so
        // the program still lists both and their delete status can be read.
        glGetAttachedShaders(shader.m_nProgram, 2, &count, attached);
        ASSERT_EQ(count, 2);
        for (GLuint name : attached)
        {
            GLint deleted = GL_FALSE;
            glGetShaderiv(name, GL_DELETE_STATUS, &deleted);
            EXPECT_EQ(deleted, GL_TRUE);
        }
    }

    Shader shader;
};

GLint linkStatus(GLuint program)
{
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status;
}
}

TEST_F(ShaderTest, GoodPairLinksSilently)
{
    EXPECT_EQ(shader.m_nProgram, 0u);
    EXPECT_TRUE(build(kGoodVertex, kGoodFragment).empty());
    EXPECT_NE(shader.m_nProgram, 0u);
    EXPECT_TRUE(glIsProgram(shader.m_nProgram));
    EXPECT_EQ(linkStatus(shader.m_nProgram), GL_TRUE);
    expectShadersDeleted();
}

TEST_F(ShaderTest, BrokenVertexShaderReportsCompileThenLink)
{
    const std::vector<std::string> lines = build(kBrokenVertex, kGoodFragment);
    // Two reports of at least three lines each: heading, log, separator.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines.front(), "ERROR::SHADER_COMPILATION_ERROR of type: VERTEX");
    EXPECT_NE(lines[1].find("error"), std::string::npos) << lines[1];
    auto link = std::find(lines.begin(), lines.end(), "ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM");
    ASSERT_NE(link, lines.end());
    // With the compile heading at the front, link is past begin(), and the line before it closes
    // the compile report.
    EXPECT_EQ(*(link - 1), kSeparator);
    EXPECT_EQ(lines.back(), kSeparator);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kSeparator), 2);
    // A failed link still leaves a program name, whose status and attached shaders can be queried.
    EXPECT_NE(shader.m_nProgram, 0u);
    EXPECT_EQ(linkStatus(shader.m_nProgram), GL_FALSE);
    expectShadersDeleted();
}

TEST_F(ShaderTest, BrokenFragmentShaderReportsCompileThenLink)
{
    const std::vector<std::string> lines = build(kGoodVertex, kBrokenFragment);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines.front(), "ERROR::SHADER_COMPILATION_ERROR of type: FRAGMENT");
    EXPECT_NE(lines[1].find("undeclared"), std::string::npos) << lines[1];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM"), lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kSeparator), 2);
    expectShadersDeleted();
}

TEST_F(ShaderTest, LongInfoLogIsCutAt1023Characters)
{
    std::string source = "#version 300 es\nprecision highp float;\nout vec4 FragColor;\nvoid main()\n{\n";
    for (int i = 0; i < 200; ++i)
        source += "\tFragColor = missing" + std::to_string(i) + ";\n";
    source += "}";
    GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    glShaderSource(fragment, 1, &text, nullptr);
    glCompileShader(fragment);
    GLint fullLength = 0;
    glGetShaderiv(fragment, GL_INFO_LOG_LENGTH, &fullLength);
    // The length counts the terminating null: 1024 would mean 1023 characters, which fit uncut,
    // while 1025 or more leaves at least one to cut off.
    ASSERT_GT(fullLength, 1024) << "the driver's log must be longer than the buffer for this test";
    std::string fullLog(size_t(fullLength), '\0');
    glGetShaderInfoLog(fragment, fullLength, nullptr, fullLog.data());

    testing::internal::CaptureStdout();
    shader.checkCompileErrors(fragment, "FRAGMENT");
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string heading = "ERROR::SHADER_COMPILATION_ERROR of type: FRAGMENT\n";
    // Only the log loses its end; the newline and the separator still follow the 1023 characters.
    EXPECT_EQ(output, heading + fullLog.substr(0, 1023) + "\n" + kSeparator + "\n");
    glDeleteShader(fragment);
}

TEST_F(ShaderTest, OnlyUpperCaseProgramMeansAProgram)
{
    // Called for the program that fails to link, which the last check needs; the returned lines
    // are not used.
    build(kBrokenVertex, kGoodFragment);
    GLuint broken = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(broken, 1, &kBrokenVertex, nullptr);
    glCompileShader(broken);

    // The type is matched by case, so these spellings are all reported as shader compilations,
    // which is what the object passed is.
    for (const char* type : {"program", "Program", "VERTEX"})
    {
        testing::internal::CaptureStdout();
        shader.checkCompileErrors(broken, type);
        const std::vector<std::string> lines = splitLines(testing::internal::GetCapturedStdout());
        ASSERT_FALSE(lines.empty()) << type;
        EXPECT_EQ(lines.front(), std::string("ERROR::SHADER_COMPILATION_ERROR of type: ") + type);
    }
    testing::internal::CaptureStdout();
    shader.checkCompileErrors(shader.m_nProgram, "PROGRAM");
    EXPECT_EQ(splitLines(testing::internal::GetCapturedStdout()).front(),
              "ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM");
    glDeleteShader(broken);
}
