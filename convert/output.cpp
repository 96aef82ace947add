// Output: one buffer, filled by the sinks and written out whole.  A
// write that does not fit drains the buffer; one at least as large as
// the buffer goes straight to the descriptor.  The first failure sticks:
// later bytes are dropped, so a sink checks failed() once per cell.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ssf/convert.h"

namespace ssfreader {

Output::Output(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), buffer_(kBufferSize) {}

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
    if (used_ > 0) WriteOut(buffer_.data(), used_);
    used_ = 0;
}

void Output::WriteSlow(std::string_view bytes) {
    Drain();
    if (bytes.size() >= buffer_.size()) {
        WriteOut(bytes.data(), bytes.size());
    } else {
        std::memcpy(buffer_.data(), bytes.data(), bytes.size());
        used_ = bytes.size();
    }
}

bool Output::Flush() {
    Drain();
    return error_ == 0;
}

Result Output::ErrorResult() const {
    if (error_ == 0) return {};
    return Result{Status::IoError, name_ + ": " + std::strerror(error_)};
}

}  // namespace ssfreader
