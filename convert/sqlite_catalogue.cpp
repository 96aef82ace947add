// The catalogue's rows (see sqlite_catalogue.h).
#include "sqlite_catalogue.h"

namespace ssfconvert::sqlite {
namespace {

// Rows and cells start at 0 and the columns for the outcome are not named at all, so CompleteLoad
// can fill them in once the read has ended. A ?5 left unbound stores NULL as the hash.
constexpr const char* kInsertFile =
    "INSERT INTO files (path, \"table\", size, columns, sha256, rows, cells, "
    "loaded_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, "
    "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))";
// The slots are numbered so that ?1 is the row's id, although it stands last in the text; the bind
// calls in CompleteLoad follow these numbers.
constexpr const char* kUpdateFile =
    "UPDATE files SET rows = ?2, cells = ?3, result = ?4, result_name = ?5, "
    "message = ?6, values_stored = ?7, damage_offset = ?8, damage_row = ?9, "
    "damage_block = ?10 WHERE id = ?1";
constexpr const char* kInsertFailure =
    "INSERT INTO files (path, \"table\", size, columns, result, result_name, "
    "message, sha256, loaded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))";
constexpr const char* kLoadsOfPath =
    "SELECT id, \"table\" FROM files WHERE path = ?1";
constexpr const char* kTablesOfPath =
    "SELECT id FROM files WHERE path = ?1 AND \"table\" IS NOT NULL";
constexpr const char* kFindName =
    "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE";

}  // namespace

// Keeps a pointer to db, so db must outlive this object's use. The four statements compiled here
// are stepped many times, while the queries by path are compiled at each call.
bool Catalogue::Prepare(Database& db, const CatalogueShape& shape) {
    db_ = &db;
    shape_ = shape;
    return db.Prepare(kFindName, &findName_) && db.Prepare(kInsertFile, &insertFile_) &&
           db.Prepare(kUpdateFile, &updateFile_) && db.Prepare(kInsertFailure, &insertFailure_);
}

// Call this before closing the database: a statement still open makes Database::Close return false
// and puts off the real close.
void Catalogue::Release() {
    insertFile_.reset();
    updateFile_.reset();
    findName_.reset();
    insertFailure_.reset();
}

bool Catalogue::NameTaken(const std::string& name, bool* isTable, bool* failed) {
    sqlite3_stmt* find = findName_.get();
    sqlite3_bind_text(find, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    // One step is enough, since a single matching row settles that the name is taken. Both results
    // are worked out before the reset, because the column's text is only valid until then.
    int rc = sqlite3_step(find);
    *isTable = rc == SQLITE_ROW &&
               sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(find, 0)),
                               "table") == 0;
    bool taken = rc == SQLITE_ROW;
    // Ends the read at once, since a SELECT left halfway would make a later DROP TABLE on this
    // connection fail as locked.
    sqlite3_reset(find);
    sqlite3_clear_bindings(find);
    *failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    return taken;
}

bool Catalogue::AddLoad(const DocumentInfo& document, const std::string& table,
                        sqlite3_int64* id) {
    sqlite3_stmt* insert = insertFile_.get();
    BindBytes(insert, 1, document.path, true);
    sqlite3_bind_text(insert, 2, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(document.sheet->fileSize));
    sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(document.sheet->columns.size()));
    // The hash is bound without a copy, so fixity has to live until the Step below has run. When
    // it is not known, slot 5 stays NULL.
    Fixity fixity = FileFixity(document.path);
    if (fixity.known)
        sqlite3_bind_text(insert, 5, fixity.sha256.data(), static_cast<int>(fixity.sha256.size()),
                          SQLITE_STATIC);
    if (!db_->Step(insert)) return false;
    *id = sqlite3_last_insert_rowid(db_->handle());
    // Noted only after the insert succeeded. From here on DropLoad spares the table and
    // ReplaceLoadsOf skips the row, even if the same path comes up twice in one run.
    madeTables_.insert(table);
    madeRows_.insert(*id);
    return true;
}

bool Catalogue::CompleteLoad(sqlite3_int64 id, const DocumentInfo& document, const Result& read,
                             uint64_t rows, uint64_t cells, uint64_t values) {
    sqlite3_stmt* update = updateFile_.get();
    sqlite3_bind_int64(update, 1, id);
    sqlite3_bind_int64(update, 2, static_cast<sqlite3_int64>(rows));
    sqlite3_bind_int64(update, 3, static_cast<sqlite3_int64>(cells));
    sqlite3_bind_int(update, 4, read.exitCode());
    sqlite3_bind_text(update, 5, StatusName(read.status), -1, SQLITE_STATIC);
    // An empty message is left unbound, so the column holds NULL rather than an empty text.
    if (!read.message.empty()) BindBytes(update, 6, read.message, true);
    sqlite3_bind_int64(update, 7, static_cast<sqlite3_int64>(values));
    // Slots 8 to 10 stay NULL for a read without damage; Database::Step cleared whatever the load
    // before had bound to them.
    if (document.damage && *document.damage) {
        const Damage& damage = **document.damage;
        sqlite3_bind_int64(update, 8, static_cast<sqlite3_int64>(damage.offset));
        sqlite3_bind_int64(update, 9, static_cast<sqlite3_int64>(damage.fileRow));
        sqlite3_bind_int64(update, 10, damage.block);
    }
    return db_->Step(update);
}

bool Catalogue::AddFailure(const std::string& path, const Sheet* sheet, const Result& why) {
    sqlite3_stmt* insert = insertFailure_.get();
    BindBytes(insert, 1, path, true);
    if (!shape_.tableNullable) sqlite3_bind_text(insert, 2, "", 0, SQLITE_STATIC);
    Fixity fixity = FileFixity(path);
    // An opened sheet gives both size and column count. Without one, only the size can come from
    // the file itself, and the column count stays NULL.
    if (sheet) {
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(sheet->fileSize));
        sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(sheet->columns.size()));
    } else if (fixity.known) {
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(fixity.size));
    }
    sqlite3_bind_int(insert, 5, why.exitCode());
    sqlite3_bind_text(insert, 6, StatusName(why.status), -1, SQLITE_STATIC);
    BindBytes(insert, 7, why.message, true);
    if (fixity.known)
        sqlite3_bind_text(insert, 8, fixity.sha256.data(), static_cast<int>(fixity.sha256.size()),
                          SQLITE_STATIC);
    if (!db_->Step(insert)) return false;
    // The failure's row belongs to this run too, so a later ReplaceLoadsOf for the same path keeps
    // it. No table is noted, as none was made.
    madeRows_.insert(sqlite3_last_insert_rowid(db_->handle()));
    return true;
}

bool Catalogue::ReplaceLoadsOf(const std::string& path, std::string* what) {
    // The rows are gathered first and deleted afterwards: DropLoad changes the files table this
    // query reads, and a DROP TABLE would fail while the SELECT was still under way.
    std::vector<std::pair<sqlite3_int64, std::string>> loads;
    Statement query;
    *what = "cannot read the files table";
    if (!db_->Prepare(kLoadsOfPath, &query)) return false;
    // The path must be bound by the same rule as when it was stored, since in SQLite a BLOB never
    // equals a TEXT, even with the same bytes.
    BindBytes(query.get(), 1, path, true);
    int rc;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        const unsigned char* table = sqlite3_column_text(query.get(), 1);
        loads.emplace_back(sqlite3_column_int64(query.get(), 0),
                           table ? reinterpret_cast<const char*>(table) : "");
    }
    // Any end other than SQLITE_DONE means the list may be incomplete, so nothing is dropped.
    if (rc != SQLITE_DONE) return false;
    for (const auto& [id, table] : loads)
        if (madeRows_.count(id) == 0 && !DropLoad(id, table, what)) return false;
    return true;
}

bool Catalogue::DropLoad(sqlite3_int64 id, const std::string& table, std::string* what) {
    bool isTable = false, failed = false;
    // The table goes only if the row names one, this run did not make it, it is not one of the
    // catalogue's own, and the schema holds that name as a table. A view of that name stays, while
    // the row is still deleted. The tests run left to right, so failed can only be set when the
    // schema was really asked.
    bool dropTable = !table.empty() && madeTables_.count(table) == 0 && !IsCatalogueTable(table) &&
                     NameTaken(table, &isTable, &failed) && isTable;
    if (failed) {
        *what = "cannot read the schema";
        return false;
    }
    std::string ids = std::to_string(id);
    *what = "cannot replace table " + table;
    // Stops at the first statement that fails, with what already naming the table. The files row
    // goes last, after all that hangs on its id.
    return (!dropTable || db_->Exec("DROP TABLE " + QuotedIdentifier(table))) &&
           (!shape_.haveCells || db_->Exec("DELETE FROM cells WHERE file = " + ids)) &&
           db_->Exec("DELETE FROM files WHERE id = " + ids);
}

bool Catalogue::LoadedEarlier(const std::string& path) {
    Statement query;
    if (!db_->Prepare(kTablesOfPath, &query)) return false;
    BindBytes(query.get(), 1, path, true);
    bool earlier = false;
    // Stops at the first row this run did not make. With rows 3 and 8 for the path and 8 in
    // madeRows_, row 3 gives true.
    while (!earlier && sqlite3_step(query.get()) == SQLITE_ROW)
        earlier = madeRows_.count(sqlite3_column_int64(query.get(), 0)) == 0;
    return earlier;
}

}  // namespace ssfconvert::sqlite
