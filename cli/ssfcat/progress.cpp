// The progress bar's drawing (progress.h says when it shows).  One line
// on standard error, no wider than it, redrawn in place with a carriage
// return: each drawing is padded to the widest drawn so far, and Clear
// blanks that width, so no trace of a longer line stays.  A batch's bar
// belongs to BatchProgress, whose lock every worker takes before it
// moves the bar.
#include "progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "terminal.h"

namespace ssfcat {
namespace {

constexpr uint64_t kLargeFile = 4 * 1024 * 1024;  // bytes
constexpr size_t kBarWidth = 30;
constexpr size_t kNarrowestBar = 10;
constexpr size_t kNameWidth = 30;
constexpr size_t kShortestName = 12;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// An estimate needs some history before it means anything.
constexpr auto kEstimateAfter = std::chrono::milliseconds(500);

// write may take only part of the text, so the loop goes on from what was taken. An error just
// ends it, since a lost bar is no reason to fail a conversion.
void WriteErr(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(STDERR_FILENO, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string Rate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB/s", bytesPerSecond / 1e9);
    else if (bytesPerSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f kB/s", bytesPerSecond / 1e3);
    return text;
}

// h:mm:ss, or m:ss under an hour.
std::string Duration(double seconds) {
    // Rounds to the nearest second before splitting: 59.6 becomes 60 and prints 1:00, and 3725
    // prints 1:02:05.
    const uint64_t s = static_cast<uint64_t>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    return text;
}

uint64_t SizeOf(const std::string& path) {
    struct stat info {};
    // Standard input, pipes and files that can't be examined count as 0 bytes, so they add nothing
    // to a batch's total.
    return path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<uint64_t>(info.st_size)
               : 0;
}

// The end of a name in at most `columns` cells, after "..." when cut:
// the end tells files in one folder apart.
std::string NameEnd(const std::string& name, size_t columns) {
    if (ColumnsOf(name) <= columns) return name;
    if (columns <= 3) return std::string(FitColumns("...", columns));
    std::string_view rest = name;
    while (!rest.empty() && ColumnsOf(rest) > columns - 3) {
        size_t first = FitColumns(rest, 1).size();
        rest.remove_prefix(first > 0 ? first : 1);
    }
    return "..." + std::string(rest);
}

// name [####......] 42%  12.0 MB/s  0:03 left, in `width` cells: the
// name gives way first (down to a short end of it), then the estimate,
// the rate and the bar's length; a line wider than the terminal would
// scroll at every redraw.
std::string BarLine(const std::string& name, uint64_t percent, const std::string& rate,
                    const std::string& left, size_t width) {
    const std::string tail = " " + std::to_string(percent) + "%";
    std::string extras = rate.empty() ? "" : "  " + rate + (left.empty() ? "" : "  " + left);
    size_t bar = kBarWidth;
    auto fixed = [&] { return bar + 3 + tail.size() + extras.size(); };  // " [" and "]"
    const size_t wanted = std::min(ColumnsOf(name), kShortestName);
    auto tooWide = [&] { return fixed() + wanted > width; };
    if (tooWide() && !left.empty()) extras = "  " + rate;
    if (tooWide()) extras.clear();
    while (tooWide() && bar > kNarrowestBar) --bar;
    const size_t room = width > fixed() ? width - fixed() : 0;
    const size_t filled = static_cast<size_t>(percent * bar / 100);
    return NameEnd(name, std::min(room, kNameWidth)) + " [" + std::string(filled, '#') +
           std::string(bar - filled, '.') + "]" + tail + extras;
}

}  // namespace

ProgressBar::ProgressBar(ProgressMode mode)
    : mode_(mode), terminal_(isatty(STDERR_FILENO) == 1) {}

void ProgressBar::Start(const std::string& name) {
    Clear();
    name_ = name == "-" ? "standard input" : Printable(name);
    start_ = std::chrono::steady_clock::now();
    last_ = {};
}

void ProgressBar::Update(uint64_t position, uint64_t size) {
    if (mode_ == ProgressMode::Off) return;
    if (mode_ == ProgressMode::Auto && (!terminal_ || size < kLargeFile)) return;
    auto now = std::chrono::steady_clock::now();
    bool finished = size > 0 && position >= size;
    if (!finished && now - last_ < kRedrawEvery) return;
    last_ = now;
    position = std::min(position, size);
    uint64_t percent = size > 0 ? position * 100 / size : 0;
    std::string rate, left;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (now - start_ >= kEstimateAfter && position > 0) {
        const double perSecond = position / seconds;
        rate = Rate(perSecond);
        if (!finished) left = Duration((size - position) / perSecond) + " left";
    }
    // The last column stays free: a line that fills it wraps on some
    // terminals.
    const size_t width = std::max<size_t>(StderrWidth(), 2) - 1;
    std::string line = "\r" + BarLine(name_, percent, rate, left, width);
    // Spaces over what a longer line before left.
    const size_t length = ColumnsOf(line) - 1;
    if (length < drawn_) line.append(drawn_ - length, ' ');
    drawn_ = std::max(drawn_, length);
    WriteErr(line);
    shown_ = true;
}

void ProgressBar::Clear() {
    if (!shown_) return;
    shown_ = false;
    WriteErr("\r" + std::string(drawn_, ' ') + "\r");
    drawn_ = 0;
}

BatchProgress::BatchProgress(ProgressMode mode, const std::vector<std::string>& inputs,
                             unsigned workers)
    : bar_(mode), files_(inputs.size()), current_(workers, 0) {
    // A bar that can't show needs no total, so the inputs are not examined at all.
    if (!bar_.mayShow()) return;
    for (const std::string& input : inputs) total_ += SizeOf(input);
    bar_.Start("0 of " + std::to_string(files_) + " files");
}

void BatchProgress::Begin(unsigned worker) {
    std::lock_guard lock(mutex_);
    current_[worker] = 0;
}

void BatchProgress::Update(unsigned worker, uint64_t position) {
    std::lock_guard lock(mutex_);
    current_[worker] = position;
    Draw();
}

void BatchProgress::End(unsigned worker, const std::string& input) {
    if (!bar_.mayShow()) return;
    std::lock_guard lock(mutex_);
    // The worker's slot is emptied as the file's whole size moves to finished_; otherwise its
    // bytes would count twice. A file that stopped at 900 of 1000 bytes counts as 1000 from here
    // on.
    current_[worker] = 0;
    finished_ += SizeOf(input);
    ++done_;
    Draw();
}

void BatchProgress::Clear() {
    std::lock_guard lock(mutex_);
    bar_.Clear();
}

void BatchProgress::Draw() {
    // Callers hold mutex_, which guards the counters and the bar alike.
    uint64_t position = finished_;
    for (uint64_t p : current_) position += p;
    // The bar keeps its start; only its label moves on.
    bar_.Relabel(std::to_string(done_) + " of " + std::to_string(files_) + " files");
    bar_.Update(position, total_);
}

}  // namespace ssfcat
