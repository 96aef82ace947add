// Find: the cells of a sheet whose shown text holds a query, found in
// one streaming walk of the whole sheet (every block, every column), so
// that nothing of the sheet is held but a few positions.  The walk also
// counts the matches; a walk a work limit stopped leaves the count
// unknown and answers only what it could be sure of, with its progress:
// given back, the next walk goes on from where this one stopped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cell_json.h"
#include "document.h"

namespace ssfview {

struct CellPosition {
    uint64_t row = 0;  // counted over every block
    uint16_t column = 0;
    friend bool operator<(const CellPosition& a, const CellPosition& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    }
};

enum class FindDirection { Next, Previous };

// How far a walk got and what it had found by then.  A position with
// row 0 is absent.
struct FindProgress {
    CellPosition reached;  // the last position walked
    uint64_t count = 0;    // matches up to reached
    CellPosition first;    // the sheet's first match
    CellPosition last;     // the last match up to reached
    CellPosition before;   // the last match before the search's from
};

// As the text an answer carries and a request gives back: its nine
// numbers joined by '-' (reached, count, first, last, before; a position
// as row-column).  Decoding refuses any other text, and columns past
// `columns`.
std::string EncodeProgress(const FindProgress& progress);
std::optional<FindProgress> DecodeProgress(std::string_view text, uint16_t columns);

class FindWalk : public WindowConsumer {
public:
    // query is matched without regard to the case of ASCII letters; the
    // search starts after (Next) or before (Previous) from.  A walk taken
    // up from `resumed` skips every position up to its reached one.
    FindWalk(CellRenderer* renderer, const std::string& query, CellPosition from,
             FindDirection direction, const FindProgress* resumed = nullptr);
    void OnRow(uint64_t row, uint32_t, uint16_t) override { row_ = row; }
    void OnCell(const ssfreader::Cell& cell) override;

    struct Answer {
        std::optional<CellPosition> match;
        bool wrapped = false;
    };
    // complete: the walk reached the end of the data.
    Answer Result(bool complete) const;
    uint64_t count() const { return count_; }
    FindProgress progress() const;
    // The row the walk begins at: the first, or the one a resumed walk
    // stopped in.
    uint64_t startRow() const { return std::max<uint64_t>(1, skipThrough_.row); }

private:
    bool Matches(const std::string& text) const;

    CellRenderer* renderer_;
    std::string folded_;  // the query, ASCII letters in lower case
    const CellPosition from_;
    const FindDirection direction_;
    uint64_t row_ = 0;
    uint64_t count_ = 0;
    CellPosition reached_;                // the last position walked
    CellPosition skipThrough_;            // walked by the walks before
    std::optional<CellPosition> first_;   // the sheet's first match
    std::optional<CellPosition> last_;    // the last one so far
    std::optional<CellPosition> after_;   // the first after from
    std::optional<CellPosition> before_;  // the last before from
};

}  // namespace ssfview
