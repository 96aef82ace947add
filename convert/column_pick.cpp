/*
 * Turns a comma-separated column list into choices, then replays each row to an inner sink with
 * its columns picked, repeated or reordered as the list asks. Begin must run first: it resolves
 * the choices to column numbers and links each column read to the output slots that want it.
 * OnCell then only stores cells in those slots, and OnRowEnd sends them on in slot order, so the
 * inner sink gets a row's cells when the row ends.
 */
#include "column_pick.h"

#include <algorithm>
#include <string_view>

namespace ssfconvert {

// The list is assigned only on success. An empty entry fails, so empty text, "a,,b" and "a," are
// all refused.
bool ParseColumnList(std::string_view text, std::vector<ColumnChoice>* list) {
    std::vector<ColumnChoice> parsed;
    for (size_t start = 0;;) {
        size_t comma = std::min(text.find(',', start), text.size());
        std::string_view entry = text.substr(start, comma - start);
        if (entry.empty()) return false;
        ColumnChoice choice;
        const bool colon = entry.find(':') != std::string_view::npos;
        // Kept even when the entry also parses as a range, so that Resolve can try it as a header
        // name first.
        if (!colon) choice.name = entry;
        if (!ssfreader::ParseColumnRange(entry, &choice.range)) {
            if (colon) return false;
            // First 0 marks an entry that can only be a name.
            choice.range.first = 0;
        }
        parsed.push_back(std::move(choice));
        if (comma == text.size()) break;
        start = comma + 1;
    }
    *list = std::move(parsed);
    return true;
}

ssfreader::ColumnRange CoveringRange(const std::vector<ColumnChoice>& list, bool byName) {
    // Starts inverted so the first choice sets both ends: 5 to 5 and 2 to 3 give 2 to 5.
    ssfreader::ColumnRange covering{UINT16_MAX, 1};
    for (const ColumnChoice& choice : list) {
        if ((byName && !choice.name.empty()) || choice.range.first == 0 || choice.range.last == 0)
            return {};
        covering.first = std::min(covering.first, choice.range.first);
        covering.last = std::max(covering.last, choice.range.last);
    }
    return list.empty() ? ssfreader::ColumnRange{} : covering;
}

Result ColumnPick::Resolve(const DocumentInfo& document) {
    const ColumnRange read = document.columns;
    order_.clear();
    for (const ColumnChoice& choice : list_) {
        auto named = std::find(document.names.begin(), document.names.end(), choice.name);
        if (!choice.name.empty() && named != document.names.end()) {
            // Names count from the first column read: with reading from 3, the second name is
            // column 4.
            order_.push_back(static_cast<uint16_t>(read.first + (named - document.names.begin())));
            continue;
        }
        if (choice.range.first == 0)
            return Result{Status::Usage,
                          document.path + ": no column is named '" + choice.name + "'"};
        const uint16_t last = choice.range.last == 0 ? read.last : choice.range.last;
        if (choice.range.first < read.first || last > read.last)
            return Result{Status::Usage, document.path + ": column " +
                                             ssfreader::ColumnName(std::max(last, choice.range.first)) +
                                             " is past the sheet's " +
                                             std::to_string(document.sheet->columns.size()) +
                                             " columns"};
        // The counter is wider than the column type, since a 16-bit one would wrap at 65535 and
        // never end.
        for (uint32_t column = choice.range.first; column <= last; ++column)
            order_.push_back(static_cast<uint16_t>(column));
    }
    return {};
}

Result ColumnPick::Begin(const DocumentInfo& document) {
    if (Result r = Resolve(document); !r) return r;
    DocumentInfo picked = document;
    sheet_ = *document.sheet;
    sheet_.columns.clear();
    picked.names.clear();
    for (uint16_t column : order_) {
        sheet_.columns.push_back(document.sheet->columns[column - 1]);
        const size_t index = column - document.columns.first;
        if (index < document.names.size()) picked.names.push_back(document.names[index]);
    }
    // Points at the member, not a local, so the pointer stays good after Begin returns.
    picked.sheet = &sheet_;
    picked.columns = {1, static_cast<uint16_t>(order_.size())};
    // Each column read leads to its first slot, each slot to the next of
    // the same column: a cell finds its slots without a search.
    firstSlot_.assign(document.columns.last - document.columns.first + 1, kNoSlot);
    nextSlot_.assign(order_.size(), kNoSlot);
    // Going backwards leaves each chain in ascending order: for columns 3, 5, 3 the chain of
    // column 3 is slot 0, then slot 2.
    for (size_t slot = order_.size(); slot-- > 0;) {
        int32_t& head = firstSlot_[order_[slot] - document.columns.first];
        nextSlot_[slot] = head;
        head = static_cast<int32_t>(slot);
    }
    readFirst_ = document.columns.first;
    cells_.assign(order_.size(), Cell{});
    texts_.assign(order_.size(), std::string());
    refused_ = false;
    return inner_.Begin(picked);
}

bool ColumnPick::OnCell(const Cell& cell) {
    const size_t index = static_cast<size_t>(cell.column - readFirst_);
    if (cell.column < readFirst_ || index >= firstSlot_.size()) return !refused_;
    for (int32_t slot = firstSlot_[index]; slot != kNoSlot; slot = nextSlot_[slot]) {
        cells_[slot] = cell;
        texts_[slot].assign(cell.text);
    }
    return !refused_;
}

void ColumnPick::OnRowEnd(uint32_t row, uint16_t block) {
    for (size_t slot = 0; slot < order_.size(); ++slot) {
        Cell cell = cells_[slot];
        cell.row = row;
        cell.block = block;
        cell.column = static_cast<uint16_t>(slot + 1);
        cell.text = texts_[slot];
        // A refusal here reaches the reader as the result of the next OnCell.
        if (!refused_ && !inner_.OnCell(cell)) refused_ = true;
        cells_[slot] = Cell{};  // a row the reader padded has every slot again
        texts_[slot].clear();
    }
    inner_.OnRowEnd(row, block);
}

}  // namespace ssfconvert
