// TrimFilter: empties are held as counts and passed on only when a
// non-empty cell follows them.  In the order the inner visitor then sees
// them: a held block change, the held empty rows (each a row end with no
// cells), the held empty cells of the current row, the cell itself.
#include "sink.h"

namespace ssfconvert {

bool TrimFilter::FlushPending(const Cell& next) {
    if (pendingBlock_) {
        inner_->OnBlock(*pendingBlock_);
        pendingBlock_.reset();
    }
    for (uint32_t i = 0; i < pendingRows_; ++i)
        inner_->OnRowEnd(firstPendingRow_ + i, next.block);
    pendingRows_ = 0;
    Cell empty{};
    empty.row = next.row;
    empty.block = next.block;
    empty.kind = CellKind::Empty;
    empty.alignment = SSF_ALIGN_LEFT;
    // The module has delivered these cells and next already: a pause
    // asked for among them can only take effect after next, so every one
    // is handed on and the answers are combined.
    bool go = true;
    for (uint32_t i = 0; i < pendingCells_; ++i) {
        empty.column = static_cast<uint16_t>(firstPendingColumn_ + i);
        go = inner_->OnCell(empty) && go;
    }
    pendingCells_ = 0;
    return go;
}

bool TrimFilter::OnCell(const Cell& cell) {
    if (cell.kind == CellKind::Empty) {
        if (pendingCells_++ == 0) firstPendingColumn_ = cell.column;
        return true;
    }
    bool go = FlushPending(cell);
    rowHasContent_ = true;
    return inner_->OnCell(cell) && go;
}

void TrimFilter::OnRowEnd(uint32_t row, uint16_t block) {
    pendingCells_ = 0;
    if (rowHasContent_) {
        rowHasContent_ = false;
        inner_->OnRowEnd(row, block);
        return;
    }
    if (pendingRows_++ == 0) firstPendingRow_ = row;
}

void TrimFilter::OnBlock(uint16_t block) {
    // The ending block's trailing empties stay dropped.
    pendingCells_ = 0;
    pendingRows_ = 0;
    rowHasContent_ = false;
    pendingBlock_ = block;
}

}  // namespace ssfconvert
