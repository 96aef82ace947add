// The tables a document's cells go to.  A document's table is named
// after its file, without the extension (a name starting with sqlite_,
// which SQLite keeps for itself, gains a leading _).  Columns: `row`
// INTEGER PRIMARY KEY, the line number ssfcat's CSV gives the row (rows
// of later blocks follow on), then one column per sheet column in range,
// named by its letters or the header row and declared without a type, so
// that each value keeps its own: REAL for a number; TEXT for a text, and
// for a date (YYYY-MM-DD), a date-time (YYYY-MM-DDTHH:MM:SS) or a time
// (HH:MM:SS) as ssfcat prints them under plain values; NULL for an empty
// position or a non-finite stored value.  A date or time outside years 1
// to 9999 stays REAL.  Rows without a value are not stored.
//
// The long form's `cells` table takes every non-empty cell in range as
// one row, with everything the module delivered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sqlite_database.h"

namespace ssfconvert::sqlite {

// The name a document's table starts from, before a suffix makes it
// free.
std::string TableNameBase(const std::string& fileName);

// One document's table, between its creation and its last row.
class DocumentTable {
public:
    explicit DocumentTable(const ConvertOptions& options);

    // Makes the table of the document's columns in range; false on a
    // failure of db.
    bool Create(Database& db, const DocumentInfo& document, const std::string& table);
    // Whether the cell lies in the table's columns.
    bool InRange(const Cell& cell) const {
        return cell.column >= firstColumn_ &&
               static_cast<size_t>(cell.column - firstColumn_) < columns_.size();
    }
    // Binds a non-empty cell in range to the row being built.  Texts are
    // bound in place from their column's buffer, which stays unchanged
    // until the row is stored.
    bool Bind(const Cell& cell);
    // Stores the row built as row number row, if it holds a value.
    bool StoreRow(uint64_t row, Database& db);
    void Release();  // finalizes the row statement
    uint64_t values() const { return values_; }
    const Column& columnOf(const Cell& cell) const { return columns_[cell.column - firstColumn_]; }

private:
    TextDecoder decoder_;
    bool checkTexts_;  // texts may not be UTF-8 (bytes encoding)
    Statement insertRow_;
    uint16_t firstColumn_ = 1;
    std::vector<Column> columns_;     // the columns in range
    std::vector<std::string> texts_;  // per column, bound until the row is stored
    uint64_t values_ = 0;             // values stored
    bool rowHasValue_ = false;
};

// The long form's rows.
class LongForm {
public:
    explicit LongForm(const ConvertOptions& options);
    bool Prepare(Database& db);
    void Release();
    bool Insert(Database& db, sqlite3_int64 file, uint64_t row, const Cell& cell,
                const Column& column);

private:
    TextDecoder decoder_;
    RenderOptions render_;  // the renderings of numbers
    bool checkTexts_;
    Statement insertCell_;
    std::string rendered_;  // a cell's text
};

}  // namespace ssfconvert::sqlite
