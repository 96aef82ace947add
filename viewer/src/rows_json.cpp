// A window's rows written as the walk delivers them (rows_json.h): the
// compact shape fills the empty positions between cells with null, so
// that each row has one entry per column of the window.
#include "rows_json.h"

namespace ssfview {

RowsJson::RowsJson(JsonWriter* json, CellRenderer* renderer, RowShape shape,
                   const ssfreader::ColumnRange& columns, const ssfreader::Sheet& sheet)
    : json_(json), renderer_(renderer), shape_(shape), columns_(columns), sheet_(sheet) {}

// A new row is the only sign that the one before has ended, so that one is closed here and the
// last by the caller. Block numbers are written only past block 0.
void RowsJson::OnRow(uint64_t row, uint32_t blockRow, uint16_t block) {
    CloseRow();
    json_->BeginObject().Key("row").Uint(row);
    if (block != 0) json_->Key("block").Uint(block).Key("blockRow").Uint(blockRow);
    json_->Key("cells").BeginArray();
    next_ = columns_.first;
    open_ = true;
}

void RowsJson::OnCell(const ssfreader::Cell& cell) {
    if (shape_ == RowShape::Objects) {
        json_->BeginObject();
        renderer_->WriteCell(cell, json_, ColumnWidth(sheet_, cell.column));
        json_->EndObject();
        return;
    }
    // A cell behind next_ or past the window would break the one entry per column. In a window of
    // columns 2 to 5, a first cell in column 3 writes one null, then itself, and next_ becomes 4.
    if (cell.column < next_ || cell.column > columns_.last) return;
    FillTo(cell.column);
    renderer_->WriteCellArray(cell, json_, ColumnWidth(sheet_, cell.column));
    next_ = cell.column + 1u;
}

void RowsJson::FillTo(uint32_t column) {
    for (; next_ < column; ++next_) json_->Null();
}

// open_ makes this harmless before the first row or when called twice.
void RowsJson::CloseRow() {
    if (!open_) return;
    // With columns 2 to 5 and next_ at 4, two nulls complete the row.
    if (shape_ == RowShape::Arrays) FillTo(columns_.last + 1u);
    json_->EndArray().EndObject();
    open_ = false;
}

RowTexts::RowTexts(CellRenderer* renderer, const ssfreader::ColumnRange& columns)
    : renderer_(renderer), first_(columns.first), texts_(columns.last - columns.first + 1u) {}

void RowTexts::OnCell(const ssfreader::Cell& cell) {
    // For a column left of first_ this wraps to a huge number, so i is used only after both tests
    // below.
    size_t i = static_cast<size_t>(cell.column - first_);
    if (cell.column >= first_ && i < texts_.size()) texts_[i] = renderer_->ShownText(cell);
}

// Columns count from 1 but the vector from 0: column 3 reads columns[2]. A column outside the
// sheet passes width 0 to ShownWidth.
size_t ColumnWidth(const ssfreader::Sheet& sheet, uint32_t column) {
    uint32_t width = column >= 1 && column <= sheet.columns.size() ? sheet.columns[column - 1].width : 0;
    return ssfreader::ShownWidth(width);
}

void WriteColumns(const ssfreader::Sheet& sheet, const ssfreader::ColumnRange& range,
                  JsonWriter* json) {
    json->BeginArray();
    // The counter is wider than 16 bits so that it can step past a last column of 65535 and end
    // the loop.
    for (uint32_t c = range.first; c <= range.last; ++c) {
        json->BeginObject().Key("name").String(CachedColumnName(static_cast<uint16_t>(c)));
        json->Key("width").Uint(ColumnWidth(sheet, c)).EndObject();
    }
    json->EndArray();
}

}  // namespace ssfview
