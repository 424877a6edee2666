/*
 * Feeds bytes to an OpenSSL SHA-256 context and returns the digest in lower-case hex. contentHash
 * takes the files in the order given, so another order gives another hash, while textHash takes a
 * string's bytes alone. Each call makes its own context and ends it with hex(), after which
 * nothing more may be added.
 */
#include "store/database/ContentHash.h"

#include "report/reading/DisplayText.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace velkor
{

namespace
{
class CSha256
{
public:
    CSha256() : m_pContext(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_pContext || !EVP_DigestInit_ex(m_pContext.get(), EVP_sha256(), nullptr))
            throw std::runtime_error("SHA-256 is not available");
    }
    void add(const void* data, size_t size) { EVP_DigestUpdate(m_pContext.get(), data, size); }
    // The terminator keeps neighbours apart: "ab", "c" and "a", "bc" would otherwise feed the same
    // bytes.
    void add(const std::string& text) { add(text.data(), text.size() + 1); } // with its terminator
    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_pContext.get(), digest, &size);
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        // High half first: the byte 0xa7 gives "a7".
        for (unsigned int i = 0; i < size; ++i)
            text += {kDigits[digest[i] >> 4], kDigits[digest[i] & 15]};
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_pContext;
};
}

std::string contentHash(const std::vector<tagHashedFile>& files)
{
    CSha256 hash;
    for (const tagHashedFile& file : files)
    {
        hash.add(file.strRole);
        // The word stands where a size would, and no size is spelled so: an absent file differs
        // from an empty one, which adds "0".
        if (file.strPath.empty())
        {
            hash.add("absent");
            continue;
        }
        std::unique_ptr<FILE, int (*)(FILE*)> input(fopen(file.strPath.c_str(), "rb"), fclose);
        struct stat status;
        if (!input || fstat(fileno(input.get()), &status) != 0)
            throw std::runtime_error("cannot read " + displayText(file.strPath) + ": " + strerror(errno));
        hash.add(std::to_string(status.st_size));
        char buffer[1 << 16];
        size_t read;
        // A read of 0 means the end or an error; ferror tells which.
        while ((read = fread(buffer, 1, sizeof buffer, input.get())) > 0)
            hash.add(buffer, read);
        if (ferror(input.get()))
            throw std::runtime_error("cannot read " + displayText(file.strPath) + ": " + strerror(errno));
    }
    return hash.hex();
}

std::string textHash(const std::string& text)
{
    CSha256 hash;
    hash.add(text.data(), text.size());
    return hash.hex();
}

} // namespace velkor
