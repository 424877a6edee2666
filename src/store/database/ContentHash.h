#pragma once

#include <string>
#include <vector>

namespace velkor
{

// SHA-256, in hex, of the named files' bytes, each preceded by its role and
// size so that a log and a trace cannot be mistaken for one another. Throws
// std::runtime_error for a file that cannot be read.
struct tagHashedFile
{
    std::string strRole;
    std::string strPath; // empty: absent, hashed as such
};
std::string contentHash(const std::vector<tagHashedFile>& files);
// SHA-256, in hex, of a string.
std::string textHash(const std::string& text);

} // namespace velkor
