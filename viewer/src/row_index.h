// Where the walk of one document can be taken up again: a bookmark every
// few rows, shared by every request on that document.
//
// Rows are counted over the whole walk (a later block's rows follow the
// earlier block's), so a grid can show every block one after another.
// An entry's bookmark lies in the row before rowStart, after its last
// position of some column range, or at the start of rowStart itself:
// a walk taken up there delivers nothing before rowStart that it needs.
//
// The index holds at most `capacity` entries; when it is full, every
// other entry goes and the spacing doubles, so memory stays flat however
// many rows a document asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ssf/reader.h"

namespace ssfview {

struct IndexEntry {
    uint64_t rowStart = 1;  // the first row wholly after the bookmark
    uint64_t blockBase = 0; // rows of the blocks before the bookmark's
    ssfreader::Bookmark mark;
};

class RowIndex {
public:
    explicit RowIndex(uint64_t interval = 32, size_t capacity = 8192);

    // The walk's beginning, right after the document is opened.
    void Start(const ssfreader::Bookmark& origin);

    // The entry to take a walk to `row` up from: the last one whose
    // rowStart is at or before row.
    IndexEntry Nearest(uint64_t row) const;

    // The row after whose end the next bookmark is wanted, past `row`:
    // beyond the furthest entry, on the spacing.
    uint64_t NextMarkAfter(uint64_t row) const;

    // Adds an entry beyond the furthest one, on the spacing; anything
    // else (another request was quicker) is ignored.
    void Add(const IndexEntry& entry);

    // What the walks have learnt: rows seen, and the row count once a
    // walk reached the end of the data.
    void SawRows(uint64_t rows);
    void SetRowCount(uint64_t rows);
    std::optional<uint64_t> rowCount() const;
    uint64_t rowsSeen() const;

    size_t size() const;
    uint64_t interval() const;

private:
    void Thin();

    mutable std::mutex mutex_;
    std::vector<IndexEntry> entries_;
    uint64_t interval_;
    size_t capacity_;
    uint64_t rowsSeen_ = 0;
    std::optional<uint64_t> rowCount_;
};

}  // namespace ssfview
