#include "progress.h"

#include <unistd.h>

#include <algorithm>

namespace ssfcat {
namespace {

constexpr uint64_t kLargeFile = 4 * 1024 * 1024;  // bytes
constexpr size_t kBarWidth = 30;
constexpr size_t kNameWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

void WriteErr(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(STDERR_FILENO, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

ProgressBar::ProgressBar(ProgressMode mode)
    : mode_(mode), terminal_(isatty(STDERR_FILENO) == 1) {}

void ProgressBar::Start(const std::string& name) {
    Clear();
    name_ = name == "-" ? "standard input" : name;
    if (name_.size() > kNameWidth) name_ = "..." + name_.substr(name_.size() - kNameWidth + 3);
    last_ = {};
}

void ProgressBar::Update(uint64_t position, uint64_t size) {
    if (mode_ == ProgressMode::Off) return;
    if (mode_ == ProgressMode::Auto && (!terminal_ || size < kLargeFile)) return;
    auto now = std::chrono::steady_clock::now();
    bool finished = size > 0 && position >= size;
    if (!finished && now - last_ < kRedrawEvery) return;
    last_ = now;
    uint64_t percent = size > 0 ? std::min<uint64_t>(100, position * 100 / size) : 0;
    size_t filled = static_cast<size_t>(percent * kBarWidth / 100);
    std::string line = "\r" + name_ + " [" + std::string(filled, '#') +
                       std::string(kBarWidth - filled, '.') + "] " +
                       std::to_string(percent) + "%";
    WriteErr(line);
    shown_ = true;
}

void ProgressBar::Clear() {
    if (!shown_) return;
    shown_ = false;
    WriteErr("\r" + std::string(name_.size() + kBarWidth + 8, ' ') + "\r");
}

}  // namespace ssfcat
