/*
 * Makes and removes a scratch directory, and moves whole files to and from strings in binary mode.
 */
#include "TempDir.h"

#include <fstream>
#include <sstream>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "velkor-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_strPath = pattern;
}

TempDir::~TempDir()
{
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_strPath, ignored);
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
