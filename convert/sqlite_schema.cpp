// The catalogue's schema and its migration (see sqlite_schema.h).
#include "sqlite_schema.h"

#include "sqlite_journal.h"

namespace ssfconvert::sqlite {
namespace {

struct CatalogueColumn {
    const char* name;
    const char* declaration;
};

// In order.  The first version had neither values_stored, the damage
// columns nor sha256, and "table" NOT NULL; a column added since is added to an
// earlier files table (ALTER TABLE), so it takes NULL.
constexpr CatalogueColumn kFilesColumns[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"path", "TEXT NOT NULL"},    // as the caller named it
    {"table", "TEXT"},            // NULL: not loaded
    {"size", "INTEGER"},          // bytes
    {"columns", "INTEGER"},       // the sheet's columns
    {"rows", "INTEGER"},          // rows delivered
    {"cells", "INTEGER"},         // positions read
    {"values_stored", "INTEGER"}, // values the table holds
    {"result", "INTEGER"},        // ssfcat's exit code for the file
    {"result_name", "TEXT"},
    {"message", "TEXT"},
    {"loaded_at", "TEXT"},        // UTC, ISO 8601
    // Where the read met an unreadable record header: its byte offset,
    // its row (counted over every block) and block; NULL: nowhere.
    {"damage_offset", "INTEGER"},
    {"damage_row", "INTEGER"},
    {"damage_block", "INTEGER"},
    {"sha256", "TEXT"},  // the input's SHA-256, in hexadecimal; NULL: unread
};

constexpr const char* kCreateCells =
    "CREATE TABLE IF NOT EXISTS cells ("
    "file INTEGER NOT NULL REFERENCES files(id), "
    "row INTEGER NOT NULL, "
    "\"column\" INTEGER NOT NULL, "  // 1-based
    "letters TEXT NOT NULL, "
    "kind TEXT NOT NULL, "           // 'text' or 'number'
    "text TEXT, "                    // a number's formatted rendering
    "number REAL, "
    "display INTEGER, flags INTEGER, precision INTEGER, "
    "alignment INTEGER, attributes INTEGER, "
    "stored BLOB); "                 // the 8 stored bytes, file order
    "CREATE INDEX IF NOT EXISTS cells_file ON cells(file)";

std::string CreateFiles() {
    std::string sql = "CREATE TABLE IF NOT EXISTS files (";
    for (const CatalogueColumn& column : kFilesColumns) {
        if (sql.back() != '(') sql += ", ";
        sql += QuotedIdentifier(column.name) + " " + column.declaration;
    }
    return sql + ")";
}

// Adds the columns an earlier files table lacks.
bool AddMissingColumns(Database& db) {
    for (const CatalogueColumn& column : kFilesColumns) {
        std::string count;
        if (!db.QueryText("SELECT count(*) FROM pragma_table_info('files') WHERE name = " +
                              Quoted(column.name, '\''),
                          &count))
            return false;
        if (count == "0" && !db.Exec("ALTER TABLE files ADD COLUMN " +
                                     QuotedIdentifier(column.name) + " " + column.declaration))
            return false;
    }
    return true;
}

}  // namespace

bool IsCatalogueTable(const std::string& name) {
    return sqlite3_stricmp(name.c_str(), "files") == 0 ||
           sqlite3_stricmp(name.c_str(), "cells") == 0 ||
           sqlite3_stricmp(name.c_str(), kJournalTable) == 0;
}

bool MakeCatalogue(Database& db, bool longForm, CatalogueShape* shape, std::string* what) {
    *what = "cannot make the files table";
    if (!db.Exec(CreateFiles())) return false;
    *what = "cannot make the cells table";
    if (longForm && !db.Exec(kCreateCells)) return false;
    *what = "the files table";
    std::string value;
    if (!AddMissingColumns(db) ||
        !db.QueryText("SELECT \"notnull\" FROM pragma_table_info('files') WHERE name = 'table'",
                      &value))
        return false;
    shape->tableNullable = value != "1";
    *what = "cannot read the schema";
    if (!db.QueryText("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                      "name = 'cells' COLLATE NOCASE",
                      &value))
        return false;
    shape->haveCells = value != "0";
    return true;
}

}  // namespace ssfconvert::sqlite
