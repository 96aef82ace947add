// Output: one buffer, filled by the sinks and written out whole.  A
// write that does not fit drains the buffer; one at least as large as
// the buffer goes straight to the descriptor.  The first failure sticks:
// later bytes are dropped, so a sink checks failed() once per cell.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sink.h"

namespace ssfconvert {
namespace {

// Room past kBufferSize for the direct appends of one cell, so that
// they do not reallocate the buffer.
constexpr size_t kSlack = 64 * 1024;

}  // namespace

Output::Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    buffer_.reserve(kBufferSize + kSlack);
}

Output::~Output() { Drain(); }

void Output::WriteOut(const char* data, size_t size) {
    while (size > 0 && error_ == 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            break;
        }
        if (n == 0) {  // a descriptor that takes nothing: treat as full
            error_ = ENOSPC;
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
        written_ += static_cast<uint64_t>(n);
    }
}

void Output::Drain() {
    if (!buffer_.empty()) WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void Output::WriteSlow(std::string_view bytes) {
    Drain();
    if (bytes.size() >= kBufferSize)
        WriteOut(bytes.data(), bytes.size());
    else
        buffer_.append(bytes);
}

bool Output::Flush() {
    Drain();
    return error_ == 0;
}

Result Output::ErrorResult() const {
    if (error_ == 0) return {};
    return IoFailure(name_, error_);
}

}  // namespace ssfconvert
