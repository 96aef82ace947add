// The tables a document's cells go to (see sqlite_tables.h).
#include "sqlite_tables.h"

#include <algorithm>
#include <cmath>

namespace ssfconvert::sqlite {
namespace {

// Writes a document's cells through prepared INSERT statements, in two shapes: a table with one
// column per sheet column, and one cells row per cell. Create fixes the column range and prepares
// the row statement; Bind then fills its slots cell by cell, and StoreRow steps it when the row
// ends. The long form binds and steps within a single Insert call.
constexpr const char* kInsertCell =
    "INSERT INTO cells VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13)";

const RenderOptions kPlainValues{ValueStyle::Plain, "$"};

}  // namespace

std::string TableNameBase(const std::string& fileName) {
    std::string name = DecodedStem(fileName);
    if (name.empty()) return "sheet";
    if (sqlite3_strnicmp(name.c_str(), "sqlite_", 7) == 0) name.insert(0, "_");
    return name;
}

DocumentTable::DocumentTable(const ConvertOptions& options)
    : decoder_(options.encoding), checkTexts_(options.encoding == TextEncoding::Bytes) {}

bool DocumentTable::Create(Database& db, const DocumentInfo& document, const std::string& table) {
    const std::vector<Column>& all = document.sheet->columns;
    firstColumn_ = document.columns.first;
    // Cuts the range to the sheet: columns 3 to 9 of a five-column sheet give 3, 4 and 5. A range
    // that starts past the sheet leaves a table with only the row column.
    size_t last = std::min<size_t>(document.columns.last, all.size());
    columns_.clear();
    for (size_t column = firstColumn_; column <= last; ++column)
        columns_.push_back(all[column - 1]);
    // Sized once here, since growing the vector during a row could move buffers that are already
    // bound.
    texts_.resize(columns_.size());
    values_ = 0;
    rowHasValue_ = false;
    std::string sql = "CREATE TABLE " + QuotedIdentifier(table) + " (row INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO " + QuotedIdentifier(table) + " VALUES (?";
    for (size_t i = 0; i < columns_.size(); ++i) {
        // Names may be fewer than the columns; the rest take the sheet's own column names.
        const std::string& name = i < document.names.size() ? document.names[i] : columns_[i].name;
        sql += ", " + QuotedIdentifier(name);
        insert += ", ?";
    }
    return db.Exec(sql + ")") && db.Prepare(insert + ")", &insertRow_);
}

bool DocumentTable::Bind(const Cell& cell) {
    sqlite3_stmt* insert = insertRow_.get();
    size_t index = cell.column - firstColumn_;
    // Slot 1 is the row number, so with firstColumn_ 3 a cell in column 5 has index 2 and slot 4.
    int slot = static_cast<int>(index) + 2;
    std::string& text = texts_[index];
    text.clear();
    if (cell.kind == CellKind::Text) {
        decoder_.Append(cell.text, &text);
    } else {
        // Dates and times are ISO 8601 texts, as under plain values.
        switch (TextKindOf(cell.number, ValueStyle::Plain)) {
        // Binds nothing and leaves rowHasValue_ as it was, so a row of only such cells is not
        // stored.
        case TextKind::NonFinite: return true;
        case TextKind::Number:
            rowHasValue_ = true;
            ++values_;
            return sqlite3_bind_double(insert, slot, StoredDouble(cell.number.value)) ==
                   SQLITE_OK;
        default: AppendNumber(cell.number, kPlainValues, &text); break;
        }
    }
    rowHasValue_ = true;
    ++values_;
    return BindBytes(insert, slot, text, checkTexts_ && cell.kind == CellKind::Text) ==
           SQLITE_OK;
}

bool DocumentTable::StoreRow(uint64_t row, Database& db) {
    // The caller counts the row anyway, so a skipped row leaves a gap in the numbers. This also
    // makes the extra call at the document's end harmless when no cell followed the last row end.
    if (!rowHasValue_) return true;
    rowHasValue_ = false;
    sqlite3_bind_int64(insertRow_.get(), 1, static_cast<sqlite3_int64>(row));
    return db.Step(insertRow_.get());
}

void DocumentTable::Release() {
    insertRow_.reset();
}

LongForm::LongForm(const ConvertOptions& options)
    : decoder_(options.encoding), checkTexts_(options.encoding == TextEncoding::Bytes) {
    render_.style = ValueStyle::Formatted;
    render_.currency = options.currency;
}

bool LongForm::Prepare(Database& db) {
    return db.Prepare(kInsertCell, &insertCell_);
}

void LongForm::Release() {
    insertCell_.reset();
}

bool LongForm::Insert(Database& db, sqlite3_int64 file, uint64_t row, const Cell& cell,
                      const Column& column) {
    sqlite3_stmt* insert = insertCell_.get();
    sqlite3_bind_int64(insert, 1, file);
    sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(row));
    sqlite3_bind_int(insert, 3, cell.column);
    sqlite3_bind_text(insert, 4, column.name.data(), static_cast<int>(column.name.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int(insert, 11, cell.alignment);
    sqlite3_bind_int(insert, 12, cell.attributes);
    rendered_.clear();
    if (cell.kind == CellKind::Text) {
        sqlite3_bind_text(insert, 5, "text", 4, SQLITE_STATIC);
        decoder_.Append(cell.text, &rendered_);
    } else {
        const NumberFormat& number = cell.number;
        double value = StoredDouble(number.value);
        sqlite3_bind_text(insert, 5, "number", 6, SQLITE_STATIC);
        AppendNumber(number, render_, &rendered_);
        // A non-finite value leaves the number column unbound, but its stored bytes still go to
        // slot 13.
        if (std::isfinite(value)) sqlite3_bind_double(insert, 7, value);
        sqlite3_bind_int64(insert, 8, number.display);
        sqlite3_bind_int64(insert, 9, number.flags);
        sqlite3_bind_int64(insert, 10, number.precision);
        // SQLite does not copy a SQLITE_STATIC value: the cell's bytes and rendered_ must stay
        // unchanged until the step below.
        sqlite3_bind_blob(insert, 13, number.value, sizeof number.value, SQLITE_STATIC);
    }
    BindBytes(insert, 6, rendered_, checkTexts_ && cell.kind == CellKind::Text);
    return db.Step(insert);
}

}  // namespace ssfconvert::sqlite
