#include "export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ssfview {
namespace {

using ssfreader::Result;
using ssfreader::Status;

Result IoFailure(const std::string& what) {
    return Result{Status::IoError, what + ": " + std::strerror(errno)};
}

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Writes all of bytes unless the reader went away or stop is set.
bool WriteAll(int fd, const char* bytes, size_t size, const ssfreader::StopToken& stop) {
    while (size > 0 && !stop.stopped()) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return size == 0;
}

// A directory only this process uses, removed with what it holds.
class PrivateDirectory {
public:
    PrivateDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ssfview-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~PrivateDirectory() {
        if (path_.empty()) return;
        unlink(file_.c_str());
        rmdir(path_.c_str());
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& File(const std::string& name) { return file_ = path_ + "/" + name; }

private:
    std::string path_;
    std::string file_;
};

}  // namespace

Result ExportJob::Start(const std::string& path, const ssfconvert::ConvertOptions& options,
                        std::shared_ptr<ExportJob>* job) {
    job->reset();
    std::shared_ptr<ExportJob> started(new ExportJob());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return IoFailure("export pipe");
    started->readFd_ = fds[0];
    started->writeFd_ = fds[1];
    try {
        started->worker_ = std::thread(&ExportJob::Convert, started.get(), path, options);
    } catch (const std::system_error&) {
        return Result{Status::IoError, "export: no thread for the conversion"};
    }
    *job = std::move(started);
    return {};
}

ExportJob::~ExportJob() { Finish(); }

void ExportJob::Convert(std::string path, ssfconvert::ConvertOptions options) {
    result_ = ssfconvert::WritesToPath(options.format) ? ConvertThroughFile(path, options)
                                                       : ConvertToPipe(path, options);
    CloseFd(&writeFd_);
}

Result ExportJob::ConvertToPipe(const std::string& path,
                                const ssfconvert::ConvertOptions& options) {
    ssfconvert::Output out(writeFd_, "the export");
    std::unique_ptr<ssfconvert::Sink> sink = ssfconvert::MakeStreamSink(options, &out);
    ssfreader::Reader reader;
    Result read = ssfconvert::ConvertDocument(reader, path, *sink, options, &stop_);
    Result finish = sink->Finish();
    if (!out.Flush() && read) return out.ErrorResult();
    return read ? finish : read;
}

Result ExportJob::ConvertThroughFile(const std::string& path,
                                     const ssfconvert::ConvertOptions& options) {
    PrivateDirectory dir;
    if (!dir.made()) return IoFailure("export directory");
    const std::string& file =
        dir.File(std::string("export.") + ssfconvert::FormatExtension(options.format));
    ssfconvert::ConvertReport report = ssfconvert::ConvertFile(path, file, options, &stop_);
    if (!report.result) return report.result;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return IoFailure("export file");
    char buffer[64 * 1024];
    ssize_t n;
    bool written = true;
    while (written && (n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        written = n > 0 && WriteAll(writeFd_, buffer, static_cast<size_t>(n), stop_);
    }
    close(fd);
    return written ? Result{} : Result{Status::IoError, "export: the client went away"};
}

long ExportJob::ReadSome(char* buffer, size_t size) {
    for (;;) {
        ssize_t n = read(readFd_, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

void ExportJob::Finish() {
    if (finished_.exchange(true)) return;
    stop_.Stop();
    CloseFd(&readFd_);  // a blocked writer now fails at once
    if (worker_.joinable()) worker_.join();
    CloseFd(&writeFd_);
}

Result ExportJob::result() const { return result_; }

}  // namespace ssfview
