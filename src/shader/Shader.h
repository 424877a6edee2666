/*
 * Links two shader sources into one GL program; needs a current context.
 */
#pragma once

#include <string>

class Shader
{
public:
    unsigned int m_nProgram = 0;

    void init(const char* vertexSource, const char* fragmentSource);
    void checkCompileErrors(unsigned int object, std::string type);
};
