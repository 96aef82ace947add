// A window's rows as the JSON API writes them, as the walk delivers.
//
// The full shape gives each row's cells as objects, in the order the
// module delivers them.  The compact shape (?shape=arrays) gives one
// entry per column of the window, in order: null for an empty position,
// else [text, value, alignment, attributes, kind].
#pragma once

#include <string>
#include <vector>

#include "cell_json.h"
#include "document.h"
#include "json.h"

namespace ssfview {

enum class RowShape { Objects, Arrays };

class RowsJson : public WindowConsumer {
public:
    // Numbers too wide for their column in sheet also carry what the
    // column shows.
    RowsJson(JsonWriter* json, CellRenderer* renderer, RowShape shape,
             const ssfreader::ColumnRange& columns, const ssfreader::Sheet& sheet);
    void OnRow(uint64_t row, uint32_t blockRow, uint16_t block) override;
    void OnCell(const ssfreader::Cell& cell) override;
    // Ends the last row; call once the walk is over.
    void CloseRow();

private:
    // Arrays: nulls for the positions before `column` not yet written.
    void FillTo(uint32_t column);

    JsonWriter* json_;
    CellRenderer* renderer_;
    const RowShape shape_;
    const ssfreader::ColumnRange columns_;
    const ssfreader::Sheet& sheet_;
    uint32_t next_ = 0;  // arrays: the next column of the open row
    bool open_ = false;
};

// The shown texts of a window's one row, one per column of the range
// ("" for an empty position); for first-row-as-names.
class RowTexts : public WindowConsumer {
public:
    RowTexts(CellRenderer* renderer, const ssfreader::ColumnRange& columns);
    void OnRow(uint64_t, uint32_t, uint16_t) override {}
    void OnCell(const ssfreader::Cell& cell) override;
    const std::vector<std::string>& texts() const { return texts_; }

private:
    CellRenderer* renderer_;
    const uint16_t first_;
    std::vector<std::string> texts_;
};

// The width column (1-based) is shown with, in characters.
size_t ColumnWidth(const ssfreader::Sheet& sheet, uint32_t column);

// {"name": "B", "width": 12} for each column of the range, the one shape
// of columns everywhere in the API.
void WriteColumns(const ssfreader::Sheet& sheet, const ssfreader::ColumnRange& range,
                  JsonWriter* json);

}  // namespace ssfview
