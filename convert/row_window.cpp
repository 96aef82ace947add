// The header row and the row range of a conversion (row_window.h), and
// the parsing of a range such as 5:10.  Rows are numbered over the whole
// file.  The sink is begun once, before the first row it is handed (after
// the header row when there is one), and a row outside the window never
// reaches it; the first cell past the window pauses the read.
#include "row_window.h"

#include <algorithm>
#include <charconv>

namespace ssfconvert {
namespace {

// The whole text must be digits: a sign, a space, trailing characters, zero or a value over 32
// bits fails.
bool ParseRow(std::string_view text, uint32_t* row) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *row);
    return error == std::errc() && end == text.data() + text.size() && *row > 0;
}

}  // namespace

// "5" gives 5 to 5, "5:9" both ends, and "5:" or ":9" leaves the missing side at its default; ":"
// and "9:5" fail. On failure *range is untouched.
bool ParseRowRange(std::string_view text, RowRange* range) {
    RowRange parsed;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        if (!ParseRow(text, &parsed.first)) return false;
        parsed.last = parsed.first;
    } else {
        std::string_view first = text.substr(0, colon), last = text.substr(colon + 1);
        if (first.empty() && last.empty()) return false;
        if (!first.empty() && !ParseRow(first, &parsed.first)) return false;
        if (!last.empty() && !ParseRow(last, &parsed.last)) return false;
        if (parsed.last != 0 && parsed.last < parsed.first) return false;
    }
    *range = parsed;
    return true;
}

bool RowWindow::Needed(const ConvertOptions& options) {
    return options.headerRow > 0 || options.head > 0 || options.rows.first > 1 ||
           options.rows.last > 0;
}

RowWindow::RowWindow(Sink& sink, CellVisitor* inner, const DocumentInfo& document,
                     const ConvertOptions& options)
    : sink_(sink), inner_(inner), document_(document), options_(options),
      text_(options) {
    document_.firstRow = std::max<uint64_t>(uint64_t{options.headerRow} + 1, options.rows.first);
    if (options.headerRow == 0) BeginIfNeeded();
}

Result RowWindow::BeginIfNeeded() {
    if (!begun_) {
        begun_ = true;
        beginResult_ = sink_.Begin(document_);
    }
    return beginResult_;
}

bool RowWindow::PastEnd(uint32_t row) const {
    return (options_.rows.last != 0 && row > options_.rows.last) ||
           (options_.head != 0 && rowsWritten_ >= options_.head);
}

bool RowWindow::Wanted(uint32_t row) const {
    return row > options_.headerRow && row >= options_.rows.first && !PastEnd(row);
}

void RowWindow::AddHeaderCell(const Cell& cell) {
    size_t index = cell.column - document_.columns.first;
    // Columns skipped so far become empty texts: with first column 3, a cell in column 5 has index
    // 2.
    if (header_.size() <= index) header_.resize(index + 1);
    text_.Make(cell, &header_[index]);
}

bool RowWindow::OnCell(const Cell& cell) {
    const uint32_t row = Row();
    if (row == options_.headerRow) {
        AddHeaderCell(cell);
        return true;
    }
    if (!Wanted(row)) {
        if (row <= options_.headerRow || row < options_.rows.first) return true;
        // Set only here, so a pause caused by a failed Begin leaves finished() false.
        finished_ = true;
        return false;
    }
    if (!beginResult_) return false;
    return inner_->OnCell(cell);
}

void RowWindow::OnRowEnd(uint32_t row, uint16_t block) {
    // Taken before the increment, after which Row() would name the next row.
    const uint32_t fileRow = Row();
    ++rowsEnded_;
    if (fileRow == options_.headerRow) {
        document_.names = ColumnNames(options_, document_.columns, header_);
        BeginIfNeeded();
    } else if (Wanted(fileRow) && beginResult_) {
        inner_->OnRowEnd(row, block);
        ++rowsWritten_;
    }
}

void RowWindow::OnBlock(uint16_t block) {
    if (Wanted(Row()) && beginResult_) inner_->OnBlock(block);
}

}  // namespace ssfconvert
