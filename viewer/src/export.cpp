// The conversion behind an export, run on a thread of its own so that the
// request's thread can look every few tenths of a second whether its
// client went away; the output goes to a directory of its own, removed
// as soon as the file is open.
#include "export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

namespace ssfview {
namespace {

using ssfreader::Result;
using ssfreader::Status;

constexpr std::chrono::milliseconds kLookAgain{200};

// A directory only this process uses, removed with what it holds.
class PrivateDirectory {
public:
    PrivateDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ssfview-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // rmdir removes only an empty directory, so the file goes first; when no file was written, the
    // failed unlink does no harm.
    ~PrivateDirectory() {
        if (path_.empty()) return;
        unlink(file_.c_str());
        rmdir(path_.c_str());
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    bool made() const { return !path_.empty(); }
    // Only the latest name is remembered for removal, so a directory is meant to hold one file.
    const std::string& File(const std::string& name) { return file_ = path_ + "/" + name; }

private:
    std::string path_;
    std::string file_;
};

}  // namespace

ExportedFile::~ExportedFile() {
    if (fd_ >= 0) close(fd_);
}

Result ExportedFile::Convert(const std::string& path, const ssfconvert::ConvertOptions& options,
                            const std::function<bool()>& abandoned,
                            std::shared_ptr<ExportedFile>* file) {
    file->reset();
    PrivateDirectory dir;
    if (!dir.made()) return ssfreader::IoFailure("export directory", errno);
    const std::string& output =
        dir.File(std::string("export.") + ssfconvert::FormatExtension(options.format));
    ssfreader::StopToken stop;
    // The task refers to this function's locals, so once the thread runs nothing may return before
    // the join.
    std::packaged_task<ssfconvert::ConvertReport()> task(
        [&] { return ssfconvert::ConvertFile(path, output, options, &stop); });
    std::future<ssfconvert::ConvertReport> done = task.get_future();
    std::thread worker;
    try {
        worker = std::thread(std::move(task));
    } catch (const std::system_error&) {
        return Result{Status::IoError, "export: no thread for the conversion"};
    }
    // Stop() only asks: the loop goes on until the task has ended, and wait_for returns early when
    // it does.
    while (done.wait_for(kLookAgain) != std::future_status::ready)
        if (abandoned()) stop.Stop();
    worker.join();
    Result converted = done.get().result;
    std::shared_ptr<ExportedFile> kept(new ExportedFile());
    kept->fd_ = open(output.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (kept->fd_ < 0 || fstat(kept->fd_, &st) != 0) return converted;
    kept->size_ = static_cast<uint64_t>(st.st_size);
    *file = std::move(kept);
    return converted;
}

// pread takes its own offset and moves no shared position, so concurrent reads do not disturb each
// other; a read that a signal interrupted is repeated.
long ExportedFile::ReadAt(uint64_t offset, char* buffer, size_t size) const {
    for (;;) {
        ssize_t n = pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

}  // namespace ssfview
