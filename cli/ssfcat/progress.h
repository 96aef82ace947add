// A progress bar on standard error for long conversions: only when
// standard error is a terminal and the work is large enough for a wait
// to be noticed, unless forced on or off.  It shows the share done, the
// rate and an estimate of the time left; redrawn at most ten times a
// second; cleared when the work is done.  One file's conversion updates
// it with its position; a batch's workers update a BatchProgress, which
// shows the whole batch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ssfcat {

enum class ProgressMode { Auto, On, Off };

class ProgressBar {
public:
    explicit ProgressBar(ProgressMode mode);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Start(const std::string& name);  // a new file (or batch) begins
    void Relabel(const std::string& name) { name_ = name; }
    void Update(uint64_t position, uint64_t size);
    void Clear();  // removes the bar from the line
    // Whether any file could show it (a read then pauses now and then to
    // report its position).
    bool mayShow() const {
        return mode_ == ProgressMode::On || (mode_ == ProgressMode::Auto && terminal_);
    }

private:
    ProgressMode mode_;
    bool terminal_;
    bool shown_ = false;
    size_t drawn_ = 0;  // characters on the line
    std::string name_;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point last_{};
};

// The whole batch on one bar: the bytes of the files finished and of
// those in progress, over the bytes of every input.  Workers call Begin,
// Update and End for their file from their own threads.
class BatchProgress {
public:
    BatchProgress(ProgressMode mode, const std::vector<std::string>& inputs, unsigned workers);

    bool mayShow() const { return bar_.mayShow(); }
    void Begin(unsigned worker);
    void Update(unsigned worker, uint64_t position);
    void End(unsigned worker, const std::string& input);
    void Clear();

private:
    void Draw();
    ProgressBar bar_;
    uint64_t total_ = 0;
    size_t files_ = 0;
    std::mutex mutex_;
    uint64_t finished_ = 0;  // bytes of the files done
    size_t done_ = 0;        // files done
    std::vector<uint64_t> current_;  // each worker's file position
};

}  // namespace ssfcat
