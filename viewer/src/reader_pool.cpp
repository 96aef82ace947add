// The lending of a document's readers (reader_pool.h): at most capacity
// exist, counting those being opened, and a lease that ends returns its
// reader or, when it was discarded, frees its place.
#include "reader_pool.h"

namespace ssfview {

ReaderLease::~ReaderLease() { Return(); }

// The reader held so far goes back before the other lease's is taken over. Without the self test,
// assigning a lease to itself would give its reader away.
ReaderLease& ReaderLease::operator=(ReaderLease&& other) noexcept {
    if (this != &other) {
        Return();
        pool_ = std::exchange(other.pool_, nullptr);
        reader_ = std::move(other.reader_);
    }
    return *this;
}

// A pool without a reader means Discard was called, so only the place is freed. Clearing pool_
// makes a second call do nothing.
void ReaderLease::Return() {
    if (pool_ == nullptr) return;
    if (reader_)
        pool_->Release(std::move(reader_));
    else
        pool_->Forget();
    pool_ = nullptr;
}

ReaderPool::ReaderPool(std::string path, int fd, ssfreader::Options options, size_t capacity)
    : path_(std::move(path)), fd_(fd), options_(std::move(options)), capacity_(capacity < 1 ? 1 : capacity) {}

void ReaderPool::Adopt(std::unique_ptr<ssfreader::Reader> reader) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(reader));
    ++existing_;
}

ssfreader::Result ReaderPool::Acquire(std::chrono::milliseconds wait, ReaderLease* lease,
                                      bool* busy) {
    *lease = ReaderLease();
    // Locked only after the old lease has ended, because its return may lock this same mutex.
    std::unique_lock lock(mutex_);
    bool available = returned_.wait_for(lock, wait, [this] {
        return !idle_.empty() || existing_ < capacity_;
    });
    if (!available) {
        *busy = true;
        return {ssfreader::Status::Interrupted, path_ + ": every reader is busy"};
    }
    if (!idle_.empty()) {
        auto reader = std::move(idle_.back());
        idle_.pop_back();
        *lease = ReaderLease(this, std::move(reader));
        return {};
    }
    // The place is taken before unlocking: with capacity 2 and one reader lent, existing_ becomes
    // 2 and a further request waits instead of opening a third.
    ++existing_;
    // Opening is slow, so others can borrow and return readers meanwhile; Forget below also needs
    // the mutex free.
    lock.unlock();
    auto reader = std::make_unique<ssfreader::Reader>();
    ssfreader::Result opened = reader->OpenFd(fd_, path_, options_);
    if (!opened) {
        Forget();
        return opened;
    }
    *lease = ReaderLease(this, std::move(reader));
    return {};
}

// existing_ stays as it is, since it counts idle and lent readers alike.
void ReaderPool::Release(std::unique_ptr<ssfreader::Reader> reader) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(reader));
    }
    returned_.notify_one();
}

void ReaderPool::Forget() {
    {
        std::lock_guard lock(mutex_);
        --existing_;
    }
    returned_.notify_one();
}

}  // namespace ssfview
