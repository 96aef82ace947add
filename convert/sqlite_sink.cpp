// The SQLite sink: each document becomes one table of a database that is
// created when missing and updated in place, and one row of the `files`
// catalogue; with sqliteLong every non-empty cell also becomes one row of
// the long-form `cells` table.
//
// Tables.  A document's table is named after its file, without the
// extension (a name starting with sqlite_, which SQLite keeps for itself,
// gains a leading _).  A name already taken, ignoring ASCII case as SQL
// does, gets the first free suffix _2, _3, ...  With sqliteReplace the
// tables that earlier runs loaded from the same path are dropped first,
// with their catalogue and cells rows; a table this run made is never
// replaced, so two inputs of one base name (a/q.ssf, c/q.ssf) both stay.
// `files`, `cells` and ssfcat_journal always take a suffix.  Columns:
// `row` INTEGER PRIMARY KEY, the line number ssfcat's CSV gives the row
// (rows of later blocks follow on), then one column per sheet column in
// range, named by its letters and declared without a type, so that each
// value keeps its own: REAL for a number; TEXT for a text, and for a date
// (YYYY-MM-DD), a date-time (YYYY-MM-DDTHH:MM:SS) or a time (HH:MM:SS) as
// ssfcat prints them under plain values; NULL for an
// empty position or a non-finite stored value.  A date or time outside
// years 1 to 9999 stays REAL.  Rows without a value are not stored.
//
// Transactions.  One per document, holding its table, its catalogue row
// and its cells rows, with statements prepared once per document.  A
// document whose read fails leaves no table (the transaction is rolled
// back), only a catalogue row with its result and message; so does one
// that cannot be opened.  One read with salvage that stops damaged or at
// a limit keeps what it delivered, and its catalogue row says how it
// ended.  A run that made the database and loaded nothing removes it.
//
// Texts.  SQLite's TEXT is UTF-8: a text, a path or a message that is
// not (the bytes encoding, a file name in another encoding) is stored as
// a BLOB of its bytes instead, which every client reads.
//
// Crash safety.  The journal is a write-ahead log with synchronous=NORMAL:
// a process killed at any point, even a power loss, leaves a consistent
// database (the last commits may be lost on power loss, never half a
// document), and a commit costs no sync, which matters for archives of
// many small files.  The former journal mode is recorded in the database
// itself (ssfcat_journal) before the switch, so that a run that finds a
// write-ahead log left by a killed run, or by a run still loading, keeps
// the mode recorded rather than the one it sees.  Finish gives it back
// once no other connection holds the database (the last run to finish
// does) and drops the record, leaving a single file.  Giving the mode
// back is part of the load: a run that cannot (a full disk, a failing
// write or sync of its checkpoint) fails, naming the database, and says
// which file the database needs beside it (its log, or the rollback
// journal of the record's drop); a database it made is removed instead.
// A database this run made is likewise removed when the run fails
// before loading anything, its own writes included.
//
// Other writers.  A run waits up to kBusyMs for a lock another process
// holds (its load of one document), then fails naming the database.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "file_sinks.h"

namespace ssfconvert {
namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const {
        sqlite3_finalize(statement);
    }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

constexpr const char* kCreateFiles =
    "CREATE TABLE IF NOT EXISTS files ("
    "id INTEGER PRIMARY KEY, "
    "path TEXT NOT NULL, "          // as the caller named it
    "\"table\" TEXT, "              // NULL: not loaded
    "size INTEGER, "                // bytes
    "columns INTEGER, "             // the sheet's columns
    "rows INTEGER, "                // rows delivered
    "cells INTEGER, "               // positions read
    "values_stored INTEGER, "       // values the table holds
    "result INTEGER, "              // ssfcat's exit code for the file
    "result_name TEXT, "
    "message TEXT, "
    "loaded_at TEXT, "              // UTC, ISO 8601
    // Where the read met an unreadable record header: its byte offset,
    // its row (counted over every block) and block; NULL: nowhere.
    "damage_offset INTEGER, damage_row INTEGER, damage_block INTEGER)";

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

constexpr const char* kInsertFile =
    "INSERT INTO files (path, \"table\", size, columns, rows, cells, "
    "loaded_at) VALUES (?1, ?2, ?3, ?4, 0, 0, "
    "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))";
constexpr const char* kUpdateFile =
    "UPDATE files SET rows = ?2, cells = ?3, result = ?4, result_name = ?5, "
    "message = ?6, values_stored = ?7, damage_offset = ?8, damage_row = ?9, "
    "damage_block = ?10 WHERE id = ?1";
constexpr const char* kInsertFailure =
    "INSERT INTO files (path, \"table\", size, columns, result, result_name, "
    "message, loaded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
    "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))";
constexpr const char* kLoadsOfPath =
    "SELECT id, \"table\" FROM files WHERE path = ?1";
constexpr const char* kTablesOfPath =
    "SELECT id FROM files WHERE path = ?1 AND \"table\" IS NOT NULL";

constexpr const char* kJournalTable = "ssfcat_journal";
constexpr int kBusyMs = 60000;  // the longest wait for another writer
constexpr int kRestoreMs = 2000;  // the longest try to restore the journal
constexpr const char* kInsertCell =
    "INSERT INTO cells VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13)";
constexpr const char* kFindName =
    "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE";

std::string Quoted(const std::string& text, char quote) {
    std::string quoted(1, quote);
    for (char c : text) quoted += c == quote ? std::string(2, quote) : std::string(1, c);
    return quoted + quote;
}

std::string QuotedIdentifier(const std::string& name) {
    return Quoted(name, '"');
}

// A lock another connection holds, as opposed to a failure.
bool IsBusy(int code) {
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// The file name without its extension, as UTF-8.  SQLite keeps the
// names starting with sqlite_ for itself: such a name gains a leading _.
std::string TableNameBase(const std::string& fileName) {
    std::string stem = fileName;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    std::string name;
    TextDecoder(TextEncoding::Utf8).Append(stem, &name);
    if (name.empty()) return "sheet";
    if (sqlite3_strnicmp(name.c_str(), "sqlite_", 7) == 0) name.insert(0, "_");
    return name;
}

const RenderOptions kPlainValues{ValueStyle::Plain, "$"};

// The catalogue's own tables, never a document's.
bool ReservedName(const std::string& name) {
    return sqlite3_stricmp(name.c_str(), "files") == 0 ||
           sqlite3_stricmp(name.c_str(), "cells") == 0 ||
           sqlite3_stricmp(name.c_str(), kJournalTable) == 0;
}

// Whether bytes are valid UTF-8: the UTF-8 decoding leaves them as they
// are.
bool IsUtf8(std::string_view bytes) {
    std::string decoded;
    TextDecoder(TextEncoding::Utf8).Append(bytes, &decoded);
    return decoded == bytes;
}

// Binds bytes as TEXT when they are UTF-8, else as a BLOB (see Texts at
// the top).  The bytes must outlive the statement's step.
int BindBytes(sqlite3_stmt* statement, int slot, std::string_view bytes, bool checked) {
    int size = static_cast<int>(bytes.size());
    if (checked && !IsUtf8(bytes))
        return sqlite3_bind_blob(statement, slot, bytes.data(), size, SQLITE_STATIC);
    return sqlite3_bind_text(statement, slot, bytes.data(), size, SQLITE_STATIC);
}

// Table names compare ignoring ASCII case, as SQL does.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return sqlite3_stricmp(a.c_str(), b.c_str()) < 0;
    }
};

// Whether a read's cells are kept: a clean read, or a salvaged one that
// stopped damaged or at a limit.
bool KeepsCells(const Result& read, const ConvertOptions& options) {
    if (read) return true;
    return options.read.salvage && (read.status == Status::Damaged ||
                                    read.status == Status::LimitReached);
}

class SqliteSink final : public Sink {
public:
    SqliteSink(const ConvertOptions& options, std::string path)
        : options_(options), path_(std::move(path)),
          decoder_(options.encoding), checkTexts_(options.encoding == TextEncoding::Bytes) {
        render_.style = ValueStyle::Formatted;
        render_.currency = options.currency;
    }
    ~SqliteSink() override;

    Result Open();
    Result Begin(const DocumentInfo& document) override;
    bool OnCell(const Cell& cell) override;
    void OnRowEnd(uint32_t row, uint16_t block) override;
    Result End(const Result& read) override;
    void NotOpened(const std::string& path, const Result& why) override;
    Result Finish(const StopToken* stop) override;

private:
    Result OpenDatabase();
    void Close();
    Result Failure(const std::string& what) const;
    bool Exec(const char* sql);
    bool Prepare(const std::string& sql, Statement* statement);
    bool QueryText(const std::string& sql, std::string* value);
    bool RecordJournal(std::string* current);
    bool SetJournal();
    bool PrepareCatalogue();
    Result RestoreJournal();
    bool RemoveIfOnlyOurs(bool setUpFailed = false);
    void RemoveFiles() const;
    std::string NeededBeside() const;
    void WarnOfAnEarlierLoad(const std::string& table);
    bool ReplaceLoadsOf(const std::string& path);
    bool DropLoad(sqlite3_int64 id, const std::string& table);
    void AddFailureRow(const std::string& path, const Sheet* sheet, const Result& why);
    bool NameTaken(const std::string& name, bool* isTable);
    bool ChooseTable(const std::string& fileName, std::string* table);
    bool CreateTable(const DocumentInfo& document, const std::string& table);
    bool AddCatalogueRow(const DocumentInfo& document, const std::string& table);
    bool StartDocument(const DocumentInfo& document);
    bool BindValue(const Cell& cell);
    bool InsertLongCell(const Cell& cell);
    bool StoreRow();
    bool Step(sqlite3_stmt* statement, const char* what);
    bool CompleteDocument(const Result& read);
    void Rollback();

    ConvertOptions options_;
    std::string path_;
    TextDecoder decoder_;
    RenderOptions render_;  // the long form's renderings
    bool checkTexts_;            // texts may not be UTF-8 (bytes encoding)
    sqlite3* db_ = nullptr;
    std::string formerJournal_;  // restored by Finish; empty: unchanged
    bool haveCells_ = false;     // the database has a cells table
    bool tableNullable_ = true;  // files."table" takes NULL (not so before)
    bool created_ = false;       // this run made the database file
    Statement insertFile_, updateFile_, insertCell_, findName_, insertFailure_;
    std::set<std::string, NoCase> madeTables_;  // by this run, never replaced
    std::set<sqlite3_int64> madeRows_;          // catalogue rows of this run
    uint64_t loaded_ = 0;                       // documents committed
    bool warned_ = false;                       // of an input loaded again

    // The document being loaded.
    bool inTransaction_ = false;
    Statement insertRow_;
    sqlite3_int64 fileId_ = 0;
    uint16_t firstColumn_ = 1;
    std::vector<Column> columns_;       // the columns in range
    std::vector<std::string> texts_;    // per column, bound until the row is stored
    std::string rendered_;              // the long form's text of a number
    uint64_t rows_ = 0;                 // rows ended
    uint64_t cells_ = 0;                // positions delivered
    uint64_t values_ = 0;               // values stored
    bool rowHasValue_ = false;
    DocumentInfo document_{};
    Result error_;                      // the document's first failure
};

SqliteSink::~SqliteSink() {
    Close();
}

void SqliteSink::Close() {
    if (!db_) return;
    Rollback();
    insertRow_.reset();
    insertFile_.reset();
    updateFile_.reset();
    insertCell_.reset();
    insertCell_.reset();
    findName_.reset();
    insertFailure_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

Result SqliteSink::Failure(const std::string& what) const {
    std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    if (db_ && sqlite3_errcode(db_) == SQLITE_BUSY)
        reason = "another process has held the database for over " +
                 std::to_string(kBusyMs / 1000) + " seconds";
    return {Status::IoError, path_ + ": " + what + ": " + reason};
}

bool SqliteSink::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteSink::Prepare(const std::string& sql, Statement* statement) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    statement->reset(raw);
    return rc == SQLITE_OK;
}

// The first column of the query's first row; false on a failure (an
// empty result gives an empty value).  The statement is run to its end:
// a pragma's changes are committed only then, and may fail there.
bool SqliteSink::QueryText(const std::string& sql, std::string* value) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &query, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(query);
        return false;
    }
    int rc = sqlite3_step(query);
    const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(query, 0) : nullptr;
    *value = text ? reinterpret_cast<const char*>(text) : "";
    while (rc == SQLITE_ROW) rc = sqlite3_step(query);
    return sqlite3_finalize(query) == SQLITE_OK && rc == SQLITE_DONE;
}

// Notes the former journal mode in the database (see Crash safety at the
// top), unless a record is there already, whose mode then stands.
bool SqliteSink::RecordJournal(std::string* current) {
    if (!Exec("BEGIN IMMEDIATE")) return false;
    std::string recorded;
    bool done = QueryText("PRAGMA journal_mode", current);
    bool haveRecord = false;
    if (done) done = QueryText("SELECT count(*) FROM sqlite_master WHERE name = '" +
                                   std::string(kJournalTable) + "'", &recorded);
    haveRecord = done && recorded == "1";
    if (done && haveRecord)
        done = QueryText(std::string("SELECT mode FROM ") + kJournalTable, &recorded);
    formerJournal_ = haveRecord && !recorded.empty() ? recorded : *current;
    if (done && !haveRecord && formerJournal_ != "wal")
        done = Exec((std::string("CREATE TABLE ") + kJournalTable + " (mode TEXT NOT NULL); " +
                     "INSERT INTO " + kJournalTable + " VALUES ('" + formerJournal_ + "')")
                        .c_str());
    if (formerJournal_ == "wal") formerJournal_.clear();
    if (done) return Exec("COMMIT");
    Exec("ROLLBACK");
    return false;
}

// Write-ahead log and synchronous=NORMAL (see the top of the file).  The
// switch needs a moment when no other process writes; it is retried
// until kBusyMs have passed.
bool SqliteSink::SetJournal() {
    std::string mode;
    if (!RecordJournal(&mode)) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
    while (mode != "wal") {
        bool asked = QueryText("PRAGMA journal_mode=WAL", &mode);
        if (asked && mode == "wal") break;
        bool busy = !asked && sqlite3_errcode(db_) == SQLITE_BUSY;
        if (!busy || std::chrono::steady_clock::now() > deadline) return false;
        sqlite3_sleep(20);
    }
    return Exec("PRAGMA synchronous=NORMAL");
}

// A database this run made and could not set up is removed (see Crash
// safety).
Result SqliteSink::Open() {
    Result opened = OpenDatabase();
    if (opened) return opened;
    bool removed = RemoveIfOnlyOurs(true);
    Close();
    if (!removed) opened.message += NeededBeside();
    return opened;
}

Result SqliteSink::OpenDatabase() {
    struct stat st {};
    created_ = stat(path_.c_str(), &st) != 0 && errno == ENOENT;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        return Failure("cannot open the database");
    sqlite3_busy_timeout(db_, kBusyMs);
    if (!SetJournal()) return Failure("cannot set the journal");
    if (!Exec(kCreateFiles)) return Failure("cannot make the files table");
    if (options_.sqliteLong && !Exec(kCreateCells))
        return Failure("cannot make the cells table");
    if (!PrepareCatalogue()) return Failure("the files table");
    bool isTable = false;
    NameTaken("cells", &isTable);
    if (!error_) return error_;
    haveCells_ = isTable;
    if (options_.sqliteLong && !Prepare(kInsertCell, &insertCell_))
        return Failure("the cells table");
    return {};
}

// The catalogue's statements, after bringing a files table of an
// earlier version up to this one (values_stored, the damage columns;
// "table" NOT NULL).
bool SqliteSink::PrepareCatalogue() {
    std::string count;
    for (const char* column : {"values_stored", "damage_offset", "damage_row", "damage_block"}) {
        if (!QueryText(std::string("SELECT count(*) FROM pragma_table_info('files') "
                                   "WHERE name = '") + column + "'",
                       &count))
            return false;
        if (count == "0" &&
            !Exec((std::string("ALTER TABLE files ADD COLUMN ") + column + " INTEGER").c_str()))
            return false;
    }
    if (!QueryText("SELECT \"notnull\" FROM pragma_table_info('files') WHERE name = 'table'",
                   &count))
        return false;
    tableNullable_ = count != "1";
    return Prepare(kFindName, &findName_) && Prepare(kInsertFile, &insertFile_) &&
           Prepare(kUpdateFile, &updateFile_) && Prepare(kInsertFailure, &insertFailure_);
}

bool SqliteSink::NameTaken(const std::string& name, bool* isTable) {
    sqlite3_stmt* find = findName_.get();
    sqlite3_bind_text(find, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    int rc = sqlite3_step(find);
    *isTable = rc == SQLITE_ROW &&
               sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(find, 0)),
                               "table") == 0;
    bool taken = rc == SQLITE_ROW;
    sqlite3_reset(find);
    sqlite3_clear_bindings(find);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) error_ = Failure("cannot read the schema");
    return taken;
}

// The table a document goes to: the first free name, after (with
// sqliteReplace) the earlier loads of the same path are dropped.  False
// on a database failure (in error_).
bool SqliteSink::ChooseTable(const std::string& fileName, std::string* table) {
    if (options_.sqliteReplace && !ReplaceLoadsOf(document_.path)) return false;
    std::string base = TableNameBase(fileName);
    *table = base;
    for (unsigned n = 2;; ++n) {
        bool isTable = false;
        bool taken = ReservedName(*table) || NameTaken(*table, &isTable);
        if (!error_) return false;
        if (!taken) break;
        *table = base + "_" + std::to_string(n);
    }
    if (!options_.sqliteReplace) WarnOfAnEarlierLoad(*table);
    return true;
}

// Tells the caller, once a run, that an input loaded by an earlier run
// is loaded again beside it, which is rarely what was meant.
void SqliteSink::WarnOfAnEarlierLoad(const std::string& table) {
    if (warned_ || !options_.warning) return;
    Statement query;
    if (!Prepare(kTablesOfPath, &query)) return;
    BindBytes(query.get(), 1, document_.path, true);
    bool earlier = false;
    while (!earlier && sqlite3_step(query.get()) == SQLITE_ROW)
        earlier = madeRows_.count(sqlite3_column_int64(query.get(), 0)) == 0;
    if (!earlier) return;
    warned_ = true;
    options_.warning(path_ + ": " + document_.path + " was loaded by an earlier run and is loaded " +
                     "again, as table " + table + " (--replace replaces earlier loads)");
}

// Drops what earlier runs loaded from path: their tables, catalogue rows
// and cells rows.  This run's loads stay.
bool SqliteSink::ReplaceLoadsOf(const std::string& path) {
    std::vector<std::pair<sqlite3_int64, std::string>> loads;
    Statement query;
    if (!Prepare(kLoadsOfPath, &query)) {
        error_ = Failure("cannot read the files table");
        return false;
    }
    BindBytes(query.get(), 1, path, true);
    int rc;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        const unsigned char* table = sqlite3_column_text(query.get(), 1);
        loads.emplace_back(sqlite3_column_int64(query.get(), 0),
                           table ? reinterpret_cast<const char*>(table) : "");
    }
    if (rc != SQLITE_DONE) {
        error_ = Failure("cannot read the files table");
        return false;
    }
    for (const auto& [id, table] : loads)
        if (madeRows_.count(id) == 0 && !DropLoad(id, table)) return false;
    return true;
}

bool SqliteSink::DropLoad(sqlite3_int64 id, const std::string& table) {
    bool isTable = false;
    bool dropTable = !table.empty() && madeTables_.count(table) == 0 && !ReservedName(table) &&
                     NameTaken(table, &isTable) && isTable;
    std::string ids = std::to_string(id);
    bool dropped =
        error_ && (!dropTable || Exec(("DROP TABLE " + QuotedIdentifier(table)).c_str())) &&
        (!haveCells_ || Exec(("DELETE FROM cells WHERE file = " + ids).c_str())) &&
        Exec(("DELETE FROM files WHERE id = " + ids).c_str());
    if (!dropped && error_) error_ = Failure("cannot replace table " + table);
    return dropped;
}

bool SqliteSink::CreateTable(const DocumentInfo& document, const std::string& table) {
    std::string sql = "CREATE TABLE " + QuotedIdentifier(table) + " (row INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO " + QuotedIdentifier(table) + " VALUES (?";
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::string& name = i < document.names.size() ? document.names[i] : columns_[i].name;
        sql += ", " + QuotedIdentifier(name);
        insert += ", ?";
    }
    sql += ")";
    insert += ")";
    if (!Exec(sql.c_str()) || !Prepare(insert, &insertRow_)) {
        error_ = Failure("cannot make table " + table + " for " + document.path);
        return false;
    }
    return true;
}

bool SqliteSink::AddCatalogueRow(const DocumentInfo& document, const std::string& table) {
    sqlite3_stmt* insert = insertFile_.get();
    BindBytes(insert, 1, document.path, true);
    sqlite3_bind_text(insert, 2, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(document.sheet->fileSize));
    sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(document.sheet->columns.size()));
    if (!Step(insert, "cannot add to the files table")) return false;
    fileId_ = sqlite3_last_insert_rowid(db_);
    madeTables_.insert(table);
    madeRows_.insert(fileId_);
    return true;
}

bool SqliteSink::StartDocument(const DocumentInfo& document) {
    const std::vector<Column>& all = document.sheet->columns;
    firstColumn_ = document.columns.first;
    size_t last = std::min<size_t>(document.columns.last, all.size());
    columns_.clear();
    for (size_t column = firstColumn_; column <= last; ++column)
        columns_.push_back(all[column - 1]);
    texts_.resize(columns_.size());
    std::string table;
    return ChooseTable(document.name, &table) && CreateTable(document, table) &&
           AddCatalogueRow(document, table);
}

Result SqliteSink::Begin(const DocumentInfo& document) {
    document_ = document;
    error_ = {};
    rows_ = cells_ = values_ = 0;
    rowHasValue_ = false;
    if (!Exec("BEGIN IMMEDIATE")) return Failure("cannot begin a transaction");
    inTransaction_ = true;
    if (StartDocument(document)) return {};
    Result failed = error_;
    Rollback();
    return failed;
}

bool SqliteSink::Step(sqlite3_stmt* statement, const char* what) {
    bool done = sqlite3_step(statement) == SQLITE_DONE;
    if (!done) error_ = Failure(what);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return done;
}

bool SqliteSink::OnCell(const Cell& cell) {
    ++cells_;
    if (!error_) return false;
    if (cell.kind == CellKind::Empty) return true;
    if (cell.column < firstColumn_ ||
        static_cast<size_t>(cell.column - firstColumn_) >= columns_.size())
        return true;
    return BindValue(cell) && (!insertCell_ || InsertLongCell(cell));
}

// Binds the cell's value to its column of the row statement.  Texts are
// bound in place from their column's buffer, which stays unchanged until
// the row is stored.
bool SqliteSink::BindValue(const Cell& cell) {
    sqlite3_stmt* insert = insertRow_.get();
    size_t index = cell.column - firstColumn_;
    int slot = static_cast<int>(index) + 2;
    std::string& text = texts_[index];
    text.clear();
    if (cell.kind == CellKind::Text) {
        decoder_.Append(cell.text, &text);
    } else {
        // Dates and times are ISO 8601 texts, as under plain values.
        switch (TextKindOf(cell.number, ValueStyle::Plain)) {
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

bool SqliteSink::InsertLongCell(const Cell& cell) {
    sqlite3_stmt* insert = insertCell_.get();
    const Column& column = columns_[cell.column - firstColumn_];
    sqlite3_bind_int64(insert, 1, fileId_);
    sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(rows_ + 1));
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
        if (std::isfinite(value)) sqlite3_bind_double(insert, 7, value);
        sqlite3_bind_int64(insert, 8, number.display);
        sqlite3_bind_int64(insert, 9, number.flags);
        sqlite3_bind_int64(insert, 10, number.precision);
        sqlite3_bind_blob(insert, 13, number.value, sizeof number.value, SQLITE_STATIC);
    }
    BindBytes(insert, 6, rendered_, checkTexts_ && cell.kind == CellKind::Text);
    return Step(insert, "cannot add to the cells table");
}

bool SqliteSink::StoreRow() {
    if (!rowHasValue_) return true;
    rowHasValue_ = false;
    sqlite3_bind_int64(insertRow_.get(), 1, static_cast<sqlite3_int64>(rows_ + 1));
    return Step(insertRow_.get(), "cannot add a row");
}

void SqliteSink::OnRowEnd(uint32_t, uint16_t) {
    if (error_) StoreRow();
    ++rows_;
}

bool SqliteSink::CompleteDocument(const Result& read) {
    if (!StoreRow()) return false;
    sqlite3_stmt* update = updateFile_.get();
    sqlite3_bind_int64(update, 1, fileId_);
    sqlite3_bind_int64(update, 2, static_cast<sqlite3_int64>(rows_));
    uint64_t walked = document_.walked ? document_.walked->cells : cells_;
    sqlite3_bind_int64(update, 3, static_cast<sqlite3_int64>(walked));
    sqlite3_bind_int(update, 4, read.exitCode());
    sqlite3_bind_text(update, 5, StatusName(read.status), -1, SQLITE_STATIC);
    if (!read.message.empty()) BindBytes(update, 6, read.message, true);
    sqlite3_bind_int64(update, 7, static_cast<sqlite3_int64>(values_));
    if (document_.damage && *document_.damage) {
        const Damage& damage = **document_.damage;
        sqlite3_bind_int64(update, 8, static_cast<sqlite3_int64>(damage.offset));
        sqlite3_bind_int64(update, 9, static_cast<sqlite3_int64>(damage.fileRow));
        sqlite3_bind_int64(update, 10, damage.block);
    }
    if (!Step(update, "cannot complete the files row")) return false;
    insertRow_.reset();
    if (Exec("COMMIT")) {
        inTransaction_ = false;
        ++loaded_;
        return true;
    }
    error_ = Failure("cannot commit");
    return false;
}

void SqliteSink::Rollback() {
    insertRow_.reset();
    if (inTransaction_) Exec("ROLLBACK");
    inTransaction_ = false;
}

Result SqliteSink::End(const Result& read) {
    bool kept = inTransaction_ && error_ && KeepsCells(read, options_);
    if (kept) CompleteDocument(read);
    Rollback();
    if (!kept && error_ && !read) AddFailureRow(document_.path, document_.sheet, read);
    return error_ ? read : error_;
}

void SqliteSink::NotOpened(const std::string& path, const Result& why) {
    AddFailureRow(path, nullptr, why);
}

// A catalogue row for a document tried and not loaded: its result and
// message, no table.  A run stopped by the caller records nothing more.
void SqliteSink::AddFailureRow(const std::string& path, const Sheet* sheet, const Result& why) {
    if (why.status == Status::Interrupted) return;
    sqlite3_stmt* insert = insertFailure_.get();
    BindBytes(insert, 1, path, true);
    if (!tableNullable_) sqlite3_bind_text(insert, 2, "", 0, SQLITE_STATIC);
    if (sheet) {
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(sheet->fileSize));
        sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(sheet->columns.size()));
    }
    sqlite3_bind_int(insert, 5, why.exitCode());
    sqlite3_bind_text(insert, 6, StatusName(why.status), -1, SQLITE_STATIC);
    BindBytes(insert, 7, why.message, true);
    Result kept = error_;
    if (Step(insert, "cannot add to the files table")) madeRows_.insert(sqlite3_last_insert_rowid(db_));
    error_ = kept;  // the document's own failure is what the run reports
}

// Gives the database its former journal mode once no other connection
// holds it (see Crash safety), then drops the record.  Runs finishing
// together each try on a short-lived connection of their own, a jittered
// moment apart, for up to kRestoreMs: one finds itself alone, and a run
// that never does leaves the mode to the last one.  Any failure but a
// lock is the run's, with the connection left open for its message.
// Called with this sink's connection closed.
Result SqliteSink::RestoreJournal() {
    if (formerJournal_.empty()) return {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestoreMs);
    do {
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return Failure("cannot open the database to give back its journal mode");
        std::string mode;
        bool asked = QueryText("PRAGMA journal_mode=" + formerJournal_, &mode);
        if (asked && mode == formerJournal_) {
            sqlite3_busy_timeout(db_, kBusyMs);
            if (!Exec((std::string("DROP TABLE IF EXISTS ") + kJournalTable).c_str()))
                return Failure("cannot drop " + std::string(kJournalTable));
            sqlite3_close(db_);
            db_ = nullptr;
            return {};
        }
        if (!IsBusy(sqlite3_errcode(db_)))
            return Failure("cannot give back its journal mode (" + formerJournal_ + ")");
        sqlite3_close(db_);
        db_ = nullptr;
        sqlite3_sleep(20 + getpid() % 40);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

// A database this run made, holding nothing but what this run put in
// it, is removed: one that loaded nothing, or whose load failed at the
// end.  Another process may have loaded into it meanwhile: that is
// checked under an exclusive lock, which the removal keeps until the
// file is gone.  A rollback journal that cannot be written (a full disk)
// denies that lock; a shared one, which no write can commit past, does
// then.  A database that could not even be set up, whose lock and
// tables nobody can read on this disk, holds nothing of anyone's yet.
bool SqliteSink::RemoveIfOnlyOurs(bool setUpFailed) {
    if (!created_ || !db_) return false;
    Rollback();
    std::string catalogue;
    bool locked = Exec("BEGIN EXCLUSIVE") ||
                  (Exec("ROLLBACK"), Exec("BEGIN") &&
                                         QueryText("SELECT count(*) FROM sqlite_master", &catalogue));
    if (!locked) {
        Exec("ROLLBACK");
        if (setUpFailed) RemoveFiles();
        return setUpFailed;
    }
    std::string others = "0", tables;
    std::string ours = "0";
    for (sqlite3_int64 id : madeRows_) ours += "," + std::to_string(id);
    std::string kept = "'files', 'cells', '" + std::string(kJournalTable) + "'";
    for (const std::string& table : madeTables_) kept += ", " + Quoted(table, '\'');
    bool unused =
        QueryText("SELECT count(*) FROM sqlite_master WHERE name = 'files'", &catalogue) &&
        (catalogue == "0" ||
         QueryText("SELECT count(*) FROM files WHERE id NOT IN (" + ours + ")", &others)) &&
        QueryText("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN (" +
                      kept + ")",
                  &tables) &&
        others == "0" && tables == "0";
    if (unused) RemoveFiles();
    Exec("ROLLBACK");
    return unused;
}

void SqliteSink::RemoveFiles() const {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path_ + suffix).c_str());
}

// What a database left by a failed finish needs beside it to be whole:
// its write-ahead log, or a rollback journal that undoes a write cut
// short.  Nothing when the .db is whole on its own.
std::string SqliteSink::NeededBeside() const {
    struct stat st {};
    for (const char* suffix : {"-wal", "-journal"})
        if (stat((path_ + suffix).c_str(), &st) == 0 && st.st_size > 0)
            return "; the database is whole only with " + path_ + suffix + " beside it";
    return "";
}

Result SqliteSink::Finish(const StopToken*) {
    Result result;
    if (!db_) return result;
    insertFile_.reset();
    updateFile_.reset();
    insertCell_.reset();
    findName_.reset();
    insertFailure_.reset();
    // Every document is committed by now.
    bool removed = loaded_ == 0 && RemoveIfOnlyOurs();
    if (sqlite3_close(db_) != SQLITE_OK) result = Failure("cannot close");
    db_ = nullptr;
    if (removed) return result;
    Result restored = RestoreJournal();
    if (restored) return result;
    std::string fate = RemoveIfOnlyOurs() ? "; the database is removed" : "";
    sqlite3_close(db_);
    db_ = nullptr;
    if (fate.empty()) fate = NeededBeside();
    restored.message += fate;
    return restored;
}

}  // namespace

Result MakeSqliteSink(const ConvertOptions& options, const std::string& path,
                      const std::string&, std::unique_ptr<Sink>* sink) {
    sink->reset();
    if (path == "-") return Result{Status::Usage, "a SQLite database is written to a file (-o FILE)"};
    auto made = std::make_unique<SqliteSink>(options, path);
    Result opened = made->Open();
    if (opened) *sink = std::move(made);
    return opened;
}

}  // namespace ssfconvert

extern "C" __attribute__((visibility("default"))) ssfconvert::Sink* SsfMakeSqliteSink(
    const ssfconvert::ConvertOptions* options, const char* path, const char* name,
    ssfreader::Result* error) {
    std::unique_ptr<ssfconvert::Sink> sink;
    *error = ssfconvert::MakeSqliteSink(*options, path, name, &sink);
    return sink.release();
}
