// Outputs that take their final name only when complete (atomic_file.cpp).
#pragma once

#include <string>

#include "ssf/reader.h"

namespace ssfconvert {

// A file written under a temporary name beside its final one, synced
// before it takes that name and its directory after (sync false: not,
// for scratch work).
class AtomicFile {
public:
    explicit AtomicFile(std::string finalPath, bool sync = true);
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file (O_EXCL, in the final name's directory,
    // or its target's when it is a symbolic link; mode 0666 less the
    // umask, or the mode of the file it replaces) and removes stale ones
    // of killed runs; fd() is then open.  A final name that is not a
    // regular file (a device, a pipe) is opened and written in place
    // instead.
    ssfreader::Result Create();
    int fd() const { return fd_; }
    const std::string& tempPath() const { return tempPath_; }
    const std::string& finalPath() const { return finalPath_; }
    // Sync, close, rename over the final name (its target), sync its
    // directory.
    ssfreader::Result Commit();
    void Abort();     // closes and removes the temporary file

private:
    ssfreader::Result OpenInPlace();
    std::string finalPath_;
    std::string targetPath_;  // finalPath_ with its symbolic links followed
    std::string tempPath_;
    int fd_ = -1;
    bool sync_;
    bool committed_ = false;
    bool inPlace_ = false;
};

}  // namespace ssfconvert
