// A file's size and SHA-256 for fixity records.  The digest is
// OpenSSL's (libcrypto), never one of our own.  The file is read once
// more, in order, rather than hashed as the conversion reads it: the
// module's reads are not one pass (the open reaches for the end record
// first, a limit or a salvage stops early, a bookmark reads again), so
// the bytes converted are not the file's bytes in order; the second
// read comes from the page cache the conversion has just filled.
#include "ssf/convert.h"

#ifdef SSF_NO_FIXITY
namespace ssfconvert {

// A build without libcrypto knows no file's fixity.
Fixity FileFixity(const std::string&) { return {}; }

}  // namespace ssfconvert
#else
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace ssfconvert {
namespace {

constexpr size_t kChunk = 1 << 20;

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Fixity FileFixity(const std::string& path) {
    Fixity fixity;
    if (path == "-") return fixity;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fixity;
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    bool good = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> chunk(kChunk);
    uint64_t size = 0;
    while (good) {
        ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good = n == 0;
            break;
        }
        size += static_cast<uint64_t>(n);
        good = EVP_DigestUpdate(context.get(), chunk.data(), static_cast<size_t>(n)) == 1;
    }
    close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!good || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return fixity;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        fixity.sha256.push_back(kHex[digest[i] >> 4]);
        fixity.sha256.push_back(kHex[digest[i] & 15]);
    }
    fixity.size = size;
    fixity.known = true;
    return fixity;
}

}  // namespace ssfconvert
#endif
