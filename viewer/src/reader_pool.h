// A few open readers of one document, lent to one request at a time.
// Opening a document walks its records once (the module's pre-scan), so
// readers are kept and reused; at most `capacity` exist at once, and a
// request waits a bounded time for one to come back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ssf/reader.h"

namespace ssfview {

class ReaderPool;

// A reader on loan; it goes back to its pool when the lease ends, unless
// the request found it unusable.
class ReaderLease {
public:
    ReaderLease() = default;
    ReaderLease(ReaderPool* pool, std::unique_ptr<ssfreader::Reader> reader)
        : pool_(pool), reader_(std::move(reader)) {}
    ~ReaderLease();
    ReaderLease(ReaderLease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), reader_(std::move(other.reader_)) {}
    ReaderLease& operator=(ReaderLease&& other) noexcept;
    ReaderLease(const ReaderLease&) = delete;
    ReaderLease& operator=(const ReaderLease&) = delete;

    explicit operator bool() const { return reader_ != nullptr; }
    ssfreader::Reader& operator*() const { return *reader_; }
    ssfreader::Reader* operator->() const { return reader_.get(); }
    void Discard() { reader_.reset(); }

private:
    void Return();
    ReaderPool* pool_ = nullptr;
    std::unique_ptr<ssfreader::Reader> reader_;
};

class ReaderPool {
public:
    // Readers read the open descriptor fd (the caller's, which must
    // outlive the pool), so that all of them read the same contents.
    ReaderPool(std::string path, int fd, ssfreader::Options options, size_t capacity);

    // Keeps a reader the caller opened already (the first one, which
    // described the document).
    void Adopt(std::unique_ptr<ssfreader::Reader> reader);

    // A reader in *lease, opening a new one while fewer than capacity
    // exist.  A failure leaves the lease empty: the reader could not be
    // opened, or none came back in time (then *busy is set).
    ssfreader::Result Acquire(std::chrono::milliseconds wait, ReaderLease* lease, bool* busy);

private:
    friend class ReaderLease;
    void Release(std::unique_ptr<ssfreader::Reader> reader);
    void Forget();  // a lent reader was discarded

    const std::string path_;
    const int fd_;
    const ssfreader::Options options_;
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<ssfreader::Reader>> idle_;
    size_t existing_ = 0;  // idle, lent and being opened
};

}  // namespace ssfview
