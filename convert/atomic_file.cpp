// AtomicFile: the output grows under a hidden name in the final name's
// directory (so the rename stays on one file system) and takes the final
// name only when complete.  The temporary name is made with O_EXCL and a
// fresh suffix on every try, so two writers never share one.
//
// A final name that is a device, a pipe or a socket (-o /dev/null,
// -o /dev/stdout) is written in place: renaming over it would replace the
// device with a plain file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ssf/convert.h"

namespace ssfconvert {
namespace {

constexpr int kNameTries = 100;

Result IoError(const std::string& name, int err) {
    return IoFailure(name, err);
}

// A suffix unlikely to repeat across processes, threads and tries.
std::string TemporarySuffix() {
    static std::atomic<uint64_t> counter{0};
    uint64_t mix = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                   static_cast<uint64_t>(
                       std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (counter.fetch_add(1) << 48);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 8; ++i, mix /= 36) s.push_back(kDigits[mix % 36]);
    return s;
}

}  // namespace

AtomicFile::AtomicFile(std::string finalPath) : finalPath_(std::move(finalPath)) {}

AtomicFile::~AtomicFile() {
    if (!committed_) Abort();
}

Result AtomicFile::Create() {
    size_t slash = finalPath_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : finalPath_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalPath_ : finalPath_.substr(slash + 1);
    if (base.empty()) return IoError(finalPath_, EISDIR);
    struct stat st {};
    if (stat(finalPath_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return IoError(finalPath_, EISDIR);
        if (!S_ISREG(st.st_mode)) return OpenInPlace();
    }
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string candidate = dir + "." + base + "." + TemporarySuffix() + ".tmp";
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tempPath_ = std::move(candidate);
            return {};
        }
        if (errno != EEXIST) return IoError(finalPath_, errno);
    }
    return IoError(finalPath_, EEXIST);
}

Result AtomicFile::OpenInPlace() {
    int fd = open(finalPath_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return IoError(finalPath_, errno);
    fd_ = fd;
    tempPath_ = finalPath_;
    inPlace_ = true;
    return {};
}

Result AtomicFile::Commit() {
    if (fd_ < 0) return IoError(finalPath_, EBADF);
    int fd = fd_;
    fd_ = -1;
    // A file system may report a failed write only at close.
    if (close(fd) != 0) {
        int err = errno;
        Abort();
        return IoError(finalPath_, err);
    }
    if (!inPlace_ && rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        int err = errno;
        Abort();
        return IoError(finalPath_, err);
    }
    committed_ = true;
    return {};
}

void AtomicFile::Abort() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!tempPath_.empty() && !inPlace_) unlink(tempPath_.c_str());
    tempPath_.clear();
}

}  // namespace ssfconvert
