#include "shader/Shader.h"

#include "format/FailureLines.h"

#include <GLES3/gl3.h>

#include <iostream>

using namespace velkor;

namespace
{
unsigned int compileShader(GLenum stage, const char* source)
{
    unsigned int shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}
}

void Shader::init(const char* vertexSource, const char* fragmentSource)
{
    // Every step runs whatever the one before it gave, so a broken shader
    // still yields its own report and the program's link report.
    unsigned int vertex = compileShader(GL_VERTEX_SHADER, vertexSource);
    checkCompileErrors(vertex, "VERTEX");
    unsigned int fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    checkCompileErrors(fragment, "FRAGMENT");

    m_nProgram = glCreateProgram();
    glAttachShader(m_nProgram, vertex);
    glAttachShader(m_nProgram, fragment);
    glLinkProgram(m_nProgram);
    checkCompileErrors(m_nProgram, "PROGRAM");

    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

void Shader::checkCompileErrors(unsigned int object, std::string type)
{
    const bool isProgram = type == "PROGRAM";
    GLint success = 0;
    if (isProgram)
        glGetProgramiv(object, GL_LINK_STATUS, &success);
    else
        glGetShaderiv(object, GL_COMPILE_STATUS, &success);
    if (success)
        return;

    char infoLog[1024] = {};
    if (isProgram)
        glGetProgramInfoLog(object, sizeof infoLog, nullptr, infoLog);
    else
        glGetShaderInfoLog(object, sizeof infoLog, nullptr, infoLog);
    // The driver may leave the buffer without a terminator when it has no log.
    infoLog[sizeof infoLog - 1] = '\0';

    std::cout << failureLine(isProgram ? kFailProgramLink : kFailShaderCompile, type.c_str()) << std::endl
              << infoLog << std::endl
              << " -- --------------------------------------------------- -- " << std::endl;
}
