// The catalogue's schema: the `files` table (one row per document tried)
// and the long form's `cells` table as this version makes them, and a
// database of an earlier version brought up to them.  A column of the
// catalogue is one row of kFilesColumns; a database that lacks it gains
// it on its next load.
#pragma once

#include <string>

#include "sqlite_database.h"

namespace ssfconvert::sqlite {

// The catalogue's own tables, never a document's (ignoring case).
bool IsCatalogueTable(const std::string& name);

struct CatalogueShape {
    bool tableNullable = true;  // files."table" takes NULL (not so at first)
    bool haveCells = false;     // the database has a cells table
};

// Makes the files table, and with longForm the cells table, or brings
// earlier ones up to this version.  False on a failure, which
// what names for the message.
bool MakeCatalogue(Database& db, bool longForm, CatalogueShape* shape, std::string* what);

}  // namespace ssfconvert::sqlite
