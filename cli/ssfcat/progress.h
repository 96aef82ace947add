// A progress bar on standard error for long conversions: only when
// standard error is a terminal and the file is large enough for a wait
// to be noticed, unless forced on or off.  Redrawn at most ten times a
// second; cleared when the file is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "options.h"

namespace ssfcat {

class ProgressBar {
public:
    explicit ProgressBar(ProgressMode mode);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Start(const std::string& name);  // a new file begins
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
    std::string name_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace ssfcat
