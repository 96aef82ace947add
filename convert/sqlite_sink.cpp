// The SQLite sink: each document becomes one table of a database that is
// created when missing and updated in place (sqlite_tables.h), and one
// row of the `files` catalogue (sqlite_catalogue.h, its schema in
// sqlite_schema.h); with sqliteLong every non-empty cell also becomes one
// row of the long-form `cells` table.  This file holds the sink: which
// table a document goes to, its transaction, and the database's fate at
// the end.
//
// Table names.  A name already taken, ignoring ASCII case as SQL does,
// gets the first free suffix _2, _3, ...  With sqliteReplace the tables
// that earlier runs loaded from the same path are dropped first, with
// their catalogue and cells rows; a table this run made is never
// replaced, so two inputs of one base name (a/q.ssf, c/q.ssf) both stay.
// `files`, `cells` and ssfcat_journal always take a suffix.  Without
// sqliteReplace, a path an earlier run loaded is loaded again beside it,
// and the caller is warned once.
//
// Transactions.  One per document, holding its table, its catalogue row
// and its cells rows, with statements prepared once per document.  A
// document whose read fails leaves no table (the transaction is rolled
// back), only a catalogue row with its result and message; so does one
// that cannot be opened.  One read with salvage that stops damaged or at
// a limit keeps what it delivered, and its catalogue row says how it
// ended.
//
// Texts.  SQLite's TEXT is UTF-8: a text, a path or a message that is
// not (the bytes encoding, a file name in another encoding) is stored as
// a BLOB of its bytes instead, which every client reads.
//
// Crash safety.  The load works in a write-ahead log at SQLite's default
// synchronous level, FULL (sqlite_journal.h): a process killed at any
// point, even a power loss, leaves a consistent database holding every
// document committed, never half a document; a commit costs one sync of
// the log, as each output file of a batch costs one (sync off: none, and
// a power loss may lose the last commits).  Finish gives the former
// journal mode back.  A run that cannot (a full disk, a
// failing write or sync of its checkpoint) fails, naming the database,
// and says which file the database needs beside it (its log, or the
// rollback journal of the record's drop); a database it made is removed
// instead.  A database this run made is likewise removed when the run
// loads nothing, or fails before loading anything, its own writes
// included.
//
// Other writers.  A run waits up to kBusyMs for a lock another process
// holds (its load of one document), then fails naming the database.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_sinks.h"
#include "sqlite_catalogue.h"
#include "sqlite_database.h"
#include "sqlite_journal.h"
#include "sqlite_schema.h"
#include "sqlite_tables.h"

namespace ssfconvert {
namespace {

using namespace sqlite;

class SqliteSink final : public Sink {
public:
    SqliteSink(const ConvertOptions& options, std::string path)
        : options_(options), db_(std::move(path)), table_(options), longForm_(options) {}
    ~SqliteSink() override { Close(); }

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
    bool Fail(const std::string& what);
    bool ChooseTable(const std::string& fileName, std::string* table);
    bool StartDocument(const DocumentInfo& document);
    bool CompleteDocument(const Result& read);
    void AddFailureRow(const std::string& path, const Sheet* sheet, const Result& why);
    void Rollback();
    bool RemoveIfOnlyOurs(bool setUpFailed = false);
    void RemoveFiles() const;
    std::string NeededBeside() const;

    ConvertOptions options_;
    Database db_;
    JournalMode journal_;
    Catalogue catalogue_;
    DocumentTable table_;
    LongForm longForm_;
    bool created_ = false;   // this run made the database file
    uint64_t loaded_ = 0;    // documents committed
    bool warned_ = false;    // of an input loaded again

    // The document being loaded.
    bool inTransaction_ = false;
    sqlite3_int64 fileId_ = 0;
    uint64_t rows_ = 0;      // rows ended
    uint64_t cells_ = 0;     // positions delivered
    DocumentInfo document_{};
    Result error_;           // the document's first failure
};

void SqliteSink::Close() {
    if (!db_.isOpen()) return;
    Rollback();
    catalogue_.Release();
    longForm_.Release();
    db_.Close();
}

// Notes the document's first failure; false, for chaining.
bool SqliteSink::Fail(const std::string& what) {
    if (error_) error_ = db_.Failure(what);
    return false;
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
    created_ = stat(db_.path().c_str(), &st) != 0 && errno == ENOENT;
    if (!db_.Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, true))
        return db_.Failure("cannot open the database");
    if (!journal_.SwitchToLog(db_, options_.sync)) return db_.Failure("cannot set the journal");
    CatalogueShape shape;
    std::string what;
    if (!MakeCatalogue(db_, options_.sqliteLong, &shape, &what)) return db_.Failure(what);
    if (!catalogue_.Prepare(db_, shape)) return db_.Failure("the files table");
    if (options_.sqliteLong && !longForm_.Prepare(db_)) return db_.Failure("the cells table");
    return {};
}

// The table a document goes to: the first free name, after (with
// sqliteReplace) the earlier loads of the same path are dropped.  False
// on a database failure (in error_).
bool SqliteSink::ChooseTable(const std::string& fileName, std::string* table) {
    std::string what;
    if (options_.sqliteReplace && !catalogue_.ReplaceLoadsOf(document_.path, &what))
        return Fail(what);
    std::string base = TableNameBase(fileName);
    *table = base;
    for (unsigned n = 2;; ++n) {
        bool isTable = false, failed = false;
        bool taken = IsCatalogueTable(*table) || catalogue_.NameTaken(*table, &isTable, &failed);
        if (failed) return Fail("cannot read the schema");
        if (!taken) break;
        *table = base + "_" + std::to_string(n);
    }
    // Loading a path again is rarely what was meant: said once a run.
    if (!options_.sqliteReplace && !warned_ && options_.warning &&
        catalogue_.LoadedEarlier(document_.path)) {
        warned_ = true;
        options_.warning(db_.path() + ": " + document_.path + " was loaded by an earlier run " +
                         "and is loaded again, as table " + *table +
                         " (--replace replaces earlier loads)");
    }
    return true;
}

bool SqliteSink::StartDocument(const DocumentInfo& document) {
    std::string table;
    if (!ChooseTable(document.name, &table)) return false;
    if (!table_.Create(db_, document, table))
        return Fail("cannot make table " + table + " for " + document.path);
    return catalogue_.AddLoad(document, table, &fileId_) || Fail("cannot add to the files table");
}

Result SqliteSink::Begin(const DocumentInfo& document) {
    document_ = document;
    error_ = {};
    rows_ = cells_ = 0;
    if (!db_.Exec("BEGIN IMMEDIATE")) return db_.Failure("cannot begin a transaction");
    inTransaction_ = true;
    if (StartDocument(document)) return {};
    Result failed = error_;
    Rollback();
    return failed;
}

bool SqliteSink::OnCell(const Cell& cell) {
    ++cells_;
    if (!error_) return false;
    if (cell.kind == CellKind::Empty || !table_.InRange(cell)) return true;
    if (!table_.Bind(cell)) return false;
    return !options_.sqliteLong ||
           longForm_.Insert(db_, fileId_, rows_ + 1, cell, table_.columnOf(cell)) ||
           Fail("cannot add to the cells table");
}

void SqliteSink::OnRowEnd(uint32_t, uint16_t) {
    if (error_ && !table_.StoreRow(rows_ + 1, db_)) Fail("cannot add a row");
    ++rows_;
}

bool SqliteSink::CompleteDocument(const Result& read) {
    if (!table_.StoreRow(rows_ + 1, db_)) return Fail("cannot add a row");
    uint64_t walked = document_.walked ? document_.walked->cells : cells_;
    if (!catalogue_.CompleteLoad(fileId_, document_, read, rows_, walked, table_.values()))
        return Fail("cannot complete the files row");
    table_.Release();
    if (!db_.Exec("COMMIT")) return Fail("cannot commit");
    inTransaction_ = false;
    ++loaded_;
    return true;
}

void SqliteSink::Rollback() {
    table_.Release();
    if (inTransaction_) db_.Exec("ROLLBACK");
    inTransaction_ = false;
}

Result SqliteSink::End(const Result& read) {
    bool kept = inTransaction_ && error_ && Kept(read, options_.read.salvage);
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
// The document's own failure is what the run reports.
void SqliteSink::AddFailureRow(const std::string& path, const Sheet* sheet, const Result& why) {
    if (why.status != Status::Interrupted) catalogue_.AddFailure(path, sheet, why);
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
    if (!created_ || !db_.isOpen()) return false;
    Rollback();
    std::string catalogue;
    bool locked = db_.Exec("BEGIN EXCLUSIVE") ||
                  (db_.Exec("ROLLBACK"),
                   db_.Exec("BEGIN") && db_.QueryText("SELECT count(*) FROM sqlite_master",
                                                      &catalogue));
    if (!locked) {
        db_.Exec("ROLLBACK");
        if (setUpFailed) RemoveFiles();
        return setUpFailed;
    }
    std::string others = "0", tables;
    std::string ours = "0";
    for (sqlite3_int64 id : catalogue_.madeRows()) ours += "," + std::to_string(id);
    std::string kept = "'files', 'cells', '" + std::string(kJournalTable) + "'";
    for (const std::string& table : catalogue_.madeTables()) kept += ", " + Quoted(table, '\'');
    bool unused =
        db_.QueryText("SELECT count(*) FROM sqlite_master WHERE name = 'files'", &catalogue) &&
        (catalogue == "0" ||
         db_.QueryText("SELECT count(*) FROM files WHERE id NOT IN (" + ours + ")", &others)) &&
        db_.QueryText("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN (" +
                          kept + ")",
                      &tables) &&
        others == "0" && tables == "0";
    if (unused) RemoveFiles();
    db_.Exec("ROLLBACK");
    return unused;
}

void SqliteSink::RemoveFiles() const {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        unlink((db_.path() + suffix).c_str());
}

// What a database left by a failed finish needs beside it to be whole:
// its write-ahead log, or a rollback journal that undoes a write cut
// short.  Nothing when the .db is whole on its own.
std::string SqliteSink::NeededBeside() const {
    struct stat st {};
    for (const char* suffix : {"-wal", "-journal"})
        if (stat((db_.path() + suffix).c_str(), &st) == 0 && st.st_size > 0)
            return "; the database is whole only with " + db_.path() + suffix + " beside it";
    return "";
}

Result SqliteSink::Finish(const StopToken*) {
    Result result;
    if (!db_.isOpen()) return result;
    catalogue_.Release();
    longForm_.Release();
    // Every document is committed by now.
    bool removed = loaded_ == 0 && RemoveIfOnlyOurs();
    if (!db_.Close()) result = {Status::IoError, db_.path() + ": cannot close"};
    if (removed) return result;
    Result restored = journal_.GiveBack(db_);
    if (restored) return result;
    std::string fate = RemoveIfOnlyOurs() ? "; the database is removed" : "";
    db_.Close();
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
