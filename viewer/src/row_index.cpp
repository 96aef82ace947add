// The bookmark index (row_index.h), guarded by one mutex: entries stay
// ordered by rowStart, and thinning keeps the first entry, so a walk can
// always start at the data's beginning.
#include "row_index.h"

#include <algorithm>

namespace ssfview {

// An interval of at least 1 keeps the divisions below from dividing by zero.
RowIndex::RowIndex(uint64_t interval, size_t capacity)
    : interval_(std::max<uint64_t>(interval, 1)), capacity_(std::max<size_t>(capacity, 2)) {}

void RowIndex::Start(const ssfreader::Bookmark& origin) {
    std::lock_guard lock(mutex_);
    entries_.assign(1, IndexEntry{1, 0, origin});
}

IndexEntry RowIndex::Nearest(uint64_t row) const {
    std::lock_guard lock(mutex_);
    // With entries at 1, 33 and 65, row 40 finds 65 and steps back to 33; row 0 or an empty index
    // gives a default entry.
    auto after = std::upper_bound(
        entries_.begin(), entries_.end(), row,
        [](uint64_t r, const IndexEntry& e) { return r < e.rowStart; });
    return after == entries_.begin() ? IndexEntry{} : *(after - 1);
}

uint64_t RowIndex::NextMarkAfter(uint64_t row) const {
    std::lock_guard lock(mutex_);
    uint64_t frontier = entries_.empty() ? interval_ : entries_.back().rowStart - 1 + interval_;
    // At interval 32 with the last entry at 65, row 10 gives 96 and row 200 gives 224.
    uint64_t onSpacing = (row / interval_ + 1) * interval_;
    return std::max(frontier, onSpacing);
}

void RowIndex::Add(const IndexEntry& entry) {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || entry.rowStart <= entries_.back().rowStart) return;
    // The spacing may have doubled since the caller asked for its next mark.
    if ((entry.rowStart - 1) % interval_ != 0) return;
    entries_.push_back(entry);
    if (entries_.size() > capacity_) Thin();
}

// Keeps the entries on the doubled spacing (the first is always on it).
void RowIndex::Thin() {
    interval_ *= 2;
    std::erase_if(entries_, [this](const IndexEntry& e) { return (e.rowStart - 1) % interval_ != 0; });
}

void RowIndex::SawRows(uint64_t rows) {
    std::lock_guard lock(mutex_);
    rowsSeen_ = std::max(rowsSeen_, rows);
}

void RowIndex::SetRowCount(uint64_t rows) {
    std::lock_guard lock(mutex_);
    rowCount_ = rows;
    rowsSeen_ = std::max(rowsSeen_, rows);
}

std::optional<uint64_t> RowIndex::rowCount() const {
    std::lock_guard lock(mutex_);
    return rowCount_;
}

uint64_t RowIndex::rowsSeen() const {
    std::lock_guard lock(mutex_);
    return rowsSeen_;
}

size_t RowIndex::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

uint64_t RowIndex::interval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

}  // namespace ssfview
