// Matching and the one walk of a find: every match is counted, and only
// the positions on either side of `from` (and the first and last) are
// kept, so memory stays flat on any sheet.
#include "find.h"

#include <algorithm>

#include "params.h"

namespace ssfview {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<CellPosition> Present(const CellPosition& at) {
    return at.row != 0 ? std::optional<CellPosition>(at) : std::nullopt;
}

CellPosition OrAbsent(const std::optional<CellPosition>& at) { return at ? *at : CellPosition{}; }

void AppendPosition(const CellPosition& at, std::string* out) {
    *out += '-';
    *out += std::to_string(at.row);
    *out += '-';
    *out += std::to_string(at.column);
}

}  // namespace

std::string EncodeProgress(const FindProgress& p) {
    std::string text = std::to_string(p.reached.row) + '-' + std::to_string(p.reached.column) +
                       '-' + std::to_string(p.count);
    for (const CellPosition* at : {&p.first, &p.last, &p.before}) AppendPosition(*at, &text);
    return text;
}

std::optional<FindProgress> DecodeProgress(std::string_view text, uint16_t columns) {
    constexpr size_t kFields = 9;
    const uint64_t most[kFields] = {kMaxRow, columns, UINT64_MAX, kMaxRow, columns,
                                    kMaxRow, columns, kMaxRow,    columns};
    uint64_t numbers[kFields];
    for (size_t i = 0; i < kFields; ++i) {
        size_t end = i + 1 < kFields ? text.find('-') : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        std::optional<uint64_t> n = ParseDecimal(text.substr(0, end), 0, most[i]);
        if (!n) return std::nullopt;
        numbers[i] = *n;
        text.remove_prefix(end == text.size() ? end : end + 1);
    }
    FindProgress p;
    CellPosition* positions[] = {&p.reached, &p.first, &p.last, &p.before};
    const size_t at[] = {0, 3, 5, 7};
    for (size_t i = 0; i < 4; ++i) {
        uint64_t row = numbers[at[i]];
        uint64_t column = numbers[at[i] + 1];
        // A position is whole or absent.
        if ((row == 0) != (column == 0)) return std::nullopt;
        *positions[i] = {row, static_cast<uint16_t>(column)};
    }
    p.count = numbers[2];
    return p;
}

FindWalk::FindWalk(CellRenderer* renderer, const std::string& query, CellPosition from,
                   FindDirection direction, const FindProgress* resumed)
    : renderer_(renderer), folded_(query), from_(from), direction_(direction) {
    std::transform(folded_.begin(), folded_.end(), folded_.begin(), FoldAscii);
    if (resumed == nullptr) return;
    skipThrough_ = reached_ = resumed->reached;
    count_ = resumed->count;
    first_ = Present(resumed->first);
    last_ = Present(resumed->last);
    before_ = Present(resumed->before);
}

FindProgress FindWalk::progress() const {
    return {reached_, count_, OrAbsent(first_), OrAbsent(last_), OrAbsent(before_)};
}

bool FindWalk::Matches(const std::string& text) const {
    auto same = [](char a, char b) { return FoldAscii(a) == b; };
    return std::search(text.begin(), text.end(), folded_.begin(), folded_.end(), same) !=
           text.end();
}

void FindWalk::OnCell(const ssfreader::Cell& cell) {
    CellPosition at{row_, cell.column};
    if (!(skipThrough_ < at)) return;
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
