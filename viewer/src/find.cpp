// Matching and the one walk of a find: every match is counted, and only
// the positions on either side of `from` (and the first and last) are
// kept, so memory stays flat on any sheet.
#include "find.h"

#include <algorithm>

namespace ssfview {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

FindWalk::FindWalk(CellRenderer* renderer, const std::string& query, CellPosition from,
                   FindDirection direction)
    : renderer_(renderer), folded_(query), from_(from), direction_(direction) {
    std::transform(folded_.begin(), folded_.end(), folded_.begin(), FoldAscii);
}

bool FindWalk::Matches(const std::string& text) const {
    auto same = [](char a, char b) { return FoldAscii(a) == b; };
    return std::search(text.begin(), text.end(), folded_.begin(), folded_.end(), same) !=
           text.end();
}

void FindWalk::OnCell(const ssfreader::Cell& cell) {
    CellPosition at{row_, cell.column};
    reached_ = at;
    if (cell.kind == ssfreader::CellKind::Empty) return;
    if (!Matches(renderer_->ShownText(cell))) return;
    ++count_;
    if (!first_) first_ = at;
    last_ = at;
    if (!after_ && from_ < at) after_ = at;
    if (at < from_) before_ = at;
}

// Next: the first match after from, else (wrapping) the sheet's first,
// which is certain only once the walk has seen there is none after.
// Previous: the last match before from, certain once the walk passed
// from; else (wrapping) the sheet's last.
FindWalk::Answer FindWalk::Result(bool complete) const {
    if (direction_ == FindDirection::Next) {
        if (after_) return {after_, false};
        return complete && first_ ? Answer{first_, true} : Answer{};
    }
    bool passedFrom = complete || !(reached_ < from_);
    if (before_ && passedFrom) return {before_, false};
    return complete && last_ ? Answer{last_, true} : Answer{};
}

}  // namespace ssfview
