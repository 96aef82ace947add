// The catalogue's rows: one row of `files` per document tried, made when
// its load begins and completed in the same transaction, or a row of a
// failure with its result and message and no table; the loads an
// earlier run made of the same path, to replace or to warn of; and the
// names the schema already holds.  It remembers the rows and tables this
// run made, which are never replaced.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sqlite_database.h"
#include "sqlite_schema.h"

namespace ssfconvert::sqlite {

class Catalogue {
public:
    // After MakeCatalogue.  False on a failure of db.
    bool Prepare(Database& db, const CatalogueShape& shape);
    void Release();  // finalizes the statements

    // Whether a table, view or index has the name (ignoring case), and
    // whether it is a table; false with *failed on a failure of db.
    bool NameTaken(const std::string& name, bool* isTable, bool* failed);
    // A load beginning: its row, with the document's table.
    bool AddLoad(const DocumentInfo& document, const std::string& table, sqlite3_int64* id);
    // The load's row completed: what was read and stored, and how the
    // read ended.
    bool CompleteLoad(sqlite3_int64 id, const DocumentInfo& document, const Result& read,
                      uint64_t rows, uint64_t cells, uint64_t values);
    // A document tried and not loaded (sheet null: never opened).
    bool AddFailure(const std::string& path, const Sheet* sheet, const Result& why);
    // Drops what earlier runs loaded from path: their tables, catalogue
    // rows and cells rows.  This run's loads stay.  False on a failure,
    // which *what names.
    bool ReplaceLoadsOf(const std::string& path, std::string* what);
    // Whether an earlier run loaded path into a table.
    bool LoadedEarlier(const std::string& path);

    const std::set<std::string, NoCase>& madeTables() const { return madeTables_; }
    const std::set<sqlite3_int64>& madeRows() const { return madeRows_; }

private:
    bool DropLoad(sqlite3_int64 id, const std::string& table, std::string* what);
    Database* db_ = nullptr;
    CatalogueShape shape_;
    Statement insertFile_, updateFile_, findName_, insertFailure_;
    std::set<std::string, NoCase> madeTables_;  // by this run, never replaced
    std::set<sqlite3_int64> madeRows_;          // catalogue rows of this run
};

}  // namespace ssfconvert::sqlite
