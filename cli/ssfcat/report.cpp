// The batch report and summary.  Each line is flushed under the lock,
// so lines never interleave and a reader of the file (or a run cut
// short) sees whole lines only.
#include "report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "ssf/escape.h"
#include "ssf/json.h"

namespace ssfcat {
namespace {

using ssfconvert::AppendUnsigned;
using ssfconvert::JsonWriter;
using ssfreader::Result;
using ssfreader::Status;

// The caller's flag decides, not the string's emptiness, so an empty value that is present is
// written as "" rather than null.
void StringOrNull(const std::string& value, bool present, JsonWriter* json) {
    if (present)
        json->String(value);
    else
        json->Null();
}

// "size":N,"sha256":".." of a file's fixity, each null when unknown.
void FixityFields(const ssfconvert::Fixity& fixity, const char* size, const char* sha256,
                  JsonWriter* json) {
    json->Key(size);
    if (fixity.known)
        json->Uint(fixity.size);
    else
        json->Null();
    json->Key(sha256);
    StringOrNull(fixity.sha256, fixity.known, json);
}

// Writes all of bytes; the errno of a failed write, 0 when all went.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A signal that arrives before any byte is written is no failure; the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so EIO stands in for it; returning 0 here would read as
        // success.
        if (n <= 0) return n < 0 ? errno : EIO;
        // write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

std::string ReportLine(const FileRecord& record) {
    std::string line;
    JsonWriter json(&line);
    json.BeginObject().Key("path").String(record.path).Key("output");
    StringOrNull(record.output, !record.output.empty(), &json);
    json.Key("kept").Bool(record.kept);
    json.Key("code").Uint(static_cast<uint64_t>(record.result.exitCode()));
    json.Key("result").String(ssfreader::StatusName(record.result.status));
    json.Key("cells").Uint(record.cells).Key("bytes").Uint(record.bytes);
    // Fixed notation with three decimals, so 12.5 becomes 12.500. to_chars ignores the locale,
    // which could otherwise put a comma where JSON needs a point.
    char number[32];
    auto end = std::to_chars(number, number + sizeof number, record.milliseconds,
                             std::chars_format::fixed, 3)
                   .ptr;
    json.Key("milliseconds").Json(std::string_view(number, static_cast<size_t>(end - number)));
    json.Key("error");
    StringOrNull(record.result.message, !record.result, &json);
    json.Key("damage");
    if (const auto& d = record.damage) {
        json.BeginObject().Key("offset").Uint(static_cast<uint64_t>(d->offset));
        json.Key("row").Uint(d->fileRow).Key("block").Uint(d->block).EndObject();
    } else {
        json.Null();
    }
    FixityFields(record.inputFixity, "size", "sha256", &json);
    FixityFields(record.outputFixity, "output_size", "output_sha256", &json);
    json.EndObject();
    line.push_back('\n');
    return line;
}

BatchReport::~BatchReport() {
    if (fd_ >= 0) ::close(fd_);
}

// With an empty path fd_ stays -1, which makes Add count without writing lines and Close succeed
// at once.
Result BatchReport::Open(const std::string& path, bool sync) {
    if (path.empty()) return {};
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return ssfreader::IoFailure(path, errno);
    path_ = path;
    sync_ = sync;
    return {};
}

void BatchReport::Add(const FileRecord& record) {
    // The line is built before the lock is taken, so threads wait for each other only over the
    // totals and the write. fd_ is read here without the lock, so Open must come before the first
    // Add and Close after the last.
    std::string line = fd_ >= 0 ? ReportLine(record) : std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    ++files_;
    cells_ += record.cells;
    bytes_ += record.bytes;
    if (!record.result) ++failures_[record.result.exitCode()];
    // After a failed write no more lines are tried, as they could follow a partial one. The totals
    // still grow, and Close returns the error.
    if (fd_ >= 0 && error_ == 0) error_ = WriteAll(fd_, line);
}

Result BatchReport::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return {};
    // The earliest failure wins: each later step replaces r only while it is still a success.
    Result r = error_ != 0 ? ssfreader::IoFailure(path_, error_) : Result{};
    if (sync_ && r && ::fsync(fd_) != 0) r = ssfreader::IoFailure(path_, errno);
    // A file system may report a failed write only at close.
    if (::close(fd_) != 0 && r) r = ssfreader::IoFailure(path_, errno);
    // Keeps the destructor from closing the descriptor again. A second Close returns success, so a
    // failure is told only once.
    fd_ = -1;
    // Syncing a file does not make its name in the directory durable; that takes a sync of the
    // directory itself.
    if (sync_ && r)
        if (int err = ssfconvert::SyncDirectoryOf(path_); err != 0)
            r = ssfreader::IoFailure(path_, err);
    return r;
}

std::string BatchReport::Summary(size_t notStarted) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t failed = 0;
    for (const auto& [code, count] : failures_) failed += count;
    std::string s;
    AppendUnsigned(files_, &s);
    s += files_ == 1 ? " file: " : " files: ";
    AppendUnsigned(files_ - failed, &s);
    s += " ok, ";
    AppendUnsigned(failed, &s);
    s += " failed";
    if (failed > 0) {
        s += " (";
        bool first = true;
        // The map yields exit codes in ascending order: of 5 files, one failing with 2 and two
        // with 4 give "5 files: 2 ok, 3 failed (exit 2: 1, exit 4: 2)".
        for (const auto& [code, count] : failures_) {
            if (!first) s += ", ";
            first = false;
            s += "exit ";
            AppendUnsigned(static_cast<uint64_t>(code), &s);
            s += ": ";
            AppendUnsigned(count, &s);
        }
        s += ")";
    }
    s += "; ";
    AppendUnsigned(cells_, &s);
    s += " cells, ";
    AppendUnsigned(bytes_, &s);
    s += " bytes";
    if (notStarted > 0) {
        s += "; ";
        AppendUnsigned(notStarted, &s);
        s += " not started";
    }
    return s;
}

Status BatchReport::worst() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failures_.empty()) return Status::Ok;
    // Worst means the highest exit code, the map's last key, however many files had it. The cast
    // relies on exit codes being the numeric values of Status.
    return static_cast<Status>(failures_.rbegin()->first);
}

}  // namespace ssfcat
