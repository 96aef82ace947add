#include "spooled_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace ssfconvert {
namespace {

bool WriteAll(int fd, std::string_view bytes, int* err) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file without a name in dir; -1 and errno on failure.  Where the file
// system has no unnamed files, one is made and its name removed at once.
int UnnamedFile(const std::string& dir) {
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)) return fd;
    std::string pattern = dir + "/.ssf-part-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

}  // namespace

SpooledPart::~SpooledPart() {
    if (fd_ >= 0) close(fd_);
}

bool SpooledPart::Fail(int err) {
    if (error_ == 0) error_ = err;
    return false;
}

bool SpooledPart::Open(const std::string& beside) {
    if (!deflater_.ok()) return Fail(ENOMEM);
    fd_ = UnnamedFile(DirectoryOf(beside));
    return fd_ >= 0 || Fail(errno);
}

bool SpooledPart::Drain(int flush) {
    bool ok = error_ == 0 && fd_ >= 0 &&
              deflater_.Deflate(pending_, flush, [&](std::string_view out) {
                  deflated_ += out.size();
                  return WriteAll(fd_, out, &error_);
              });
    pending_.clear();
    return ok || Fail(EIO);
}

bool SpooledPart::WriteTo(ZipWriter* zip, std::string_view name, std::string_view head,
                          const ssfreader::StopToken* stop) {
    if (!Drain(Z_FINISH)) return false;
    Deflater headDeflater;
    if (!headDeflater.ok()) return Fail(ENOMEM);
    const std::string deflatedHead = headDeflater.DeflateWhole(head, Z_SYNC_FLUSH);
    uint32_t crc = static_cast<uint32_t>(crc32_combine(headDeflater.crc(), deflater_.crc(),
                                                       static_cast<z_off_t>(deflater_.size())));
    bool ok = zip->Begin(name, ZipWriter::Method::Deflated, crc, deflatedHead.size() + deflated_,
                         head.size() + deflater_.size()) &&
              zip->Data(deflatedHead);
    std::string chunk(kChunk, '\0');
    for (uint64_t at = 0; ok && at < deflated_;) {
        if (stop && stop->stopped()) {
            stopped_ = true;
            return false;
        }
        ssize_t n = pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? errno : EIO);
        ok = zip->Data(std::string_view(chunk.data(), static_cast<size_t>(n)));
        at += static_cast<uint64_t>(n);
    }
    close(std::exchange(fd_, -1));
    return ok || Fail(zip->error() != 0 ? zip->error() : EIO);
}

}  // namespace ssfconvert
