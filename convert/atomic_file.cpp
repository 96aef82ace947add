// AtomicFile: the output grows under a hidden name in the final name's
// directory (so the rename stays on one file system) and takes the final
// name only when complete.  The temporary name is made with O_EXCL and a
// fresh suffix on every try, so two writers never share one.
//
// A final name that is a symbolic link is written through: the output
// grows beside the link's target and replaces the target, so the link
// stays.  A file replaced keeps its permissions (and its owner, when the
// process may give it), never its set-user-ID and set-group-ID bits: the
// new contents are not what the owner marked to run with their rights,
// and the kernel itself clears those bits when another user writes a
// file.  A file the user may not write is not replaced, as cp (without
// -f) does not replace it: its mode says "keep", and a writable directory
// only lets the user rename over it.
//
// Durability.  A committed file is written, flushed and fsynced before
// it takes its final name, and its directory is fsynced after the
// rename, so that after a power cut the final name holds the whole
// output or the file it replaced, never an empty or partial one.  A
// failing sync means the output is not kept: one before the rename
// leaves the final name as it was; one of the directory, after it,
// removes the new name (the rename itself may not last).  Without sync
// (scratch work) both are skipped.
//
// Stale temporaries.  A writer holds an exclusive flock on its temporary
// file from the moment it exists until it has its final name, so one
// that nobody holds is a leftover of a killed run.  Before writing, the
// temporaries of the same final name (".NAME.XXXXXXXX.tmp", nothing
// else) that no process holds are removed.  A writer checks, once it
// holds its lock, that its name is still its file: a cleaner that took
// the lock between the creation and the flock has removed it, and the
// writer tries another name.
//
// A final name that is a device, a pipe or a socket (-o /dev/null,
// -o /dev/stdout) is written in place: renaming over it would replace the
// device with a plain file.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sink.h"

namespace ssfconvert {
namespace {

constexpr int kNameTries = 100;
constexpr size_t kSuffixLength = 8;
constexpr const char* kSuffixDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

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
    std::string s;
    for (size_t i = 0; i < kSuffixLength; ++i, mix /= 36) s.push_back(kSuffixDigits[mix % 36]);
    return s;
}

// Whether name is one of the temporaries of the final name base.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
    const std::string prefix = "." + base + ".";
    const std::string suffix = ".tmp";
    if (name.size() != prefix.size() + kSuffixLength + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string middle = name.substr(prefix.size(), kSuffixLength);
    return middle.find_first_not_of(kSuffixDigits) == std::string::npos;
}

bool SameFile(int fd, const std::string& path) {
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Removes path when it is a regular file that no process holds locked.
void RemoveIfStale(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        SameFile(fd, path))
        unlink(path.c_str());
    close(fd);
}

// Leftovers of killed runs into the same final name.
void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing))
        if (IsTemporaryOf(entry->d_name, base)) RemoveIfStale(dir + entry->d_name);
    closedir(listing);
}

// The file a path names once its symbolic links are followed (the path
// itself when it is none; a dangling link's target, to be created).
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return path;
        std::string next(target, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        if (next.front() != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = std::move(next);
    }
    return path;
}

}  // namespace

int SyncDirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return err;
}

AtomicFile::AtomicFile(std::string finalPath, bool sync)
    : finalPath_(std::move(finalPath)), sync_(sync) {}

AtomicFile::~AtomicFile() {
    if (!committed_) Abort();
}

Result AtomicFile::Create() {
    // A device, pipe or socket reached through any link, /proc's
    // descriptor links included (/dev/stdout, >(gzip)), whose targets
    // ("pipe:[N]") are no paths to follow.
    struct stat reached {};
    if (stat(finalPath_.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode) &&
        !S_ISDIR(reached.st_mode))
        return OpenInPlace();
    targetPath_ = FollowLinks(finalPath_);
    size_t slash = targetPath_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : targetPath_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? targetPath_ : targetPath_.substr(slash + 1);
    if (base.empty()) return IoError(finalPath_, EISDIR);
    struct stat st {};
    bool replaces = stat(targetPath_.c_str(), &st) == 0;
    if (replaces) {
        if (S_ISDIR(st.st_mode)) return IoError(finalPath_, EISDIR);
        if (!S_ISREG(st.st_mode)) return OpenInPlace();
        if (faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0)
            return IoError(finalPath_, errno);
    }
    RemoveStaleTemporaries(dir, base);
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string candidate = dir + "." + base + "." + TemporarySuffix() + ".tmp";
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return IoError(finalPath_, errno);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX) != 0 || !SameFile(fd, candidate)) {
            close(fd);  // a cleaner took it for a leftover
            continue;
        }
        if (replaces) {
            // Its owner where the process may give it, then its
            // permissions without the set-id bits (see the top).  Neither
            // failing stops the write: the file is still the user's
            // output.
            [[maybe_unused]] bool owned = fchown(fd, st.st_uid, st.st_gid) == 0;
            [[maybe_unused]] bool moded =
                fchmod(fd, st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) == 0;
        }
        fd_ = fd;
        tempPath_ = std::move(candidate);
        return {};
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
    // The lock stays on a second descriptor until the rename: a file
    // system may report a failed write only at close, and a temporary
    // nobody holds would be taken for a leftover.
    // A device or a pipe written in place has no contents to sync.
    if (sync_ && !inPlace_ && fsync(fd_) != 0) {
        int err = errno;
        Abort();
        return IoError(finalPath_, err);
    }
    int lock = inPlace_ ? -1 : dup(fd_);
    int fd = fd_;
    fd_ = lock;
    if (close(fd) != 0) {
        int err = errno;
        Abort();
        return IoError(finalPath_, err);
    }
    if (!inPlace_ && rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        int err = errno;
        Abort();
        return IoError(finalPath_, err);
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (sync_ && !inPlace_) {
        if (int err = SyncDirectoryOf(targetPath_); err != 0) {
            unlink(targetPath_.c_str());
            tempPath_.clear();
            return IoError(finalPath_, err);
        }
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
