// Standard input (or any descriptor that cannot seek) copied into a
// temporary file, since the module seeks.
#include "spool.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>

namespace ssfreader::detail {

namespace {

bool WriteAll(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Copies everything fd delivers into out; the byte count, or -1.
int64_t CopyAll(int fd, int out) {
    char buffer[1 << 16];
    int64_t total = 0;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return total;
        if (!WriteAll(out, buffer, static_cast<size_t>(n))) return -1;
        total += n;
    }
}

}  // namespace

int SpoolToTemporaryFile(int fd, int64_t* size) {
    FILE* spool = tmpfile();  // unlinked: nothing to clean up on any path
    if (spool == nullptr) return -1;
    int out = dup(fileno(spool));
    fclose(spool);
    if (out < 0) return -1;
    int64_t total = CopyAll(fd, out);
    if (total < 0) {
        int saved = errno;
        close(out);
        errno = saved;
        return -1;
    }
    *size = total;
    return out;
}

}  // namespace ssfreader::detail
