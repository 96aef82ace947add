// The byte formats' buffered writer over a descriptor (output.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ssf/reader.h"

namespace ssfconvert {

// A sticky-error buffered writer over a descriptor: write a run, check
// once.  After the first failed write every later one is dropped and
// error() keeps that write's errno.  A closed pipe is an error like any
// other (EPIPE; the process must ignore SIGPIPE to see it), and the
// caller decides to stay quiet about it.
class Output {
public:
    // Bytes gathered before a write to the descriptor.
    static constexpr size_t kBufferSize = 256 * 1024;

    explicit Output(int fd, std::string name);
    ~Output();  // flushes what is left; a failure then goes unreported
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view bytes) {
        if (bytes.size() < kBufferSize - buffer_.size())
            buffer_.append(bytes);
        else
            WriteSlow(bytes);
    }
    void Put(char c) {
        buffer_.push_back(c);
        Settle();
    }
    // For rendering straight into the output: append to buffer(), then
    // call Settle, which writes the buffer out once it is full.
    std::string& buffer() { return buffer_; }
    void Settle() {
        if (buffer_.size() >= kBufferSize) Drain();
    }

    bool Flush();  // writes the buffer out; false once anything failed
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }  // errno of the first failure
    uint64_t bytesWritten() const { return written_ + buffer_.size(); }
    const std::string& name() const { return name_; }
    ssfreader::Result ErrorResult() const;           // IoError naming the output

private:
    void WriteSlow(std::string_view bytes);
    void Drain();
    void WriteOut(const char* data, size_t size);
    int fd_;
    std::string name_;
    std::string buffer_;    // capacity reserved once: appends do not move it
    uint64_t written_ = 0;  // bytes accepted by the descriptor
    int error_ = 0;
};

}  // namespace ssfconvert
