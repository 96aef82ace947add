// Find: the cells of a sheet whose shown text holds a query, found in
// one streaming walk of the whole sheet (every block, every column), so
// that nothing of the sheet is held but a few positions.  The walk also
// counts the matches; a walk a work limit stopped leaves the count
// unknown and answers only what it could be sure of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

class FindWalk : public WindowConsumer {
public:
    // query is matched without regard to the case of ASCII letters; the
    // search starts after (Next) or before (Previous) from.
    FindWalk(CellRenderer* renderer, const std::string& query, CellPosition from,
             FindDirection direction);
    void OnRow(uint64_t row, uint32_t, uint16_t) override { row_ = row; }
    void OnCell(const ssfreader::Cell& cell) override;

    struct Answer {
        std::optional<CellPosition> match;
        bool wrapped = false;
    };
    // complete: the walk reached the end of the data.
    Answer Result(bool complete) const;
    uint64_t count() const { return count_; }

private:
    bool Matches(const std::string& text) const;

    CellRenderer* renderer_;
    std::string folded_;  // the query, ASCII letters in lower case
    const CellPosition from_;
    const FindDirection direction_;
    uint64_t row_ = 0;
    uint64_t count_ = 0;
    CellPosition reached_;                // the last position walked
    std::optional<CellPosition> first_;   // the sheet's first match
    std::optional<CellPosition> last_;    // the last one so far
    std::optional<CellPosition> after_;   // the first after from
    std::optional<CellPosition> before_;  // the last before from
};

}  // namespace ssfview
