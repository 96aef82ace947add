// The SQLite sink's connection (see sqlite_database.h).
#include "sqlite_database.h"

namespace ssfconvert::sqlite {

// Lets go of any earlier connection first, so one object can be opened again and again, as
// JournalMode::GiveBack does. After a failure db_ usually still holds a handle, from which Failure
// reads the reason.
bool Database::Open(int flags, bool waitForLocks) {
    Close();
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) return false;
    // Without this timeout a lock held elsewhere is reported at once as SQLITE_BUSY, leaving the
    // retries to the caller.
    if (waitForLocks) sqlite3_busy_timeout(db_, kBusyMs);
    return true;
}

bool Database::Close() {
    if (!db_) return true;
    bool closed = sqlite3_close(db_) == SQLITE_OK;
    // A plain close refuses while a statement is open and leaves the connection as it was; this
    // one lets SQLite free it when the last statement is finalized. Either way the handle is gone
    // from here.
    if (!closed) sqlite3_close_v2(db_);
    db_ = nullptr;
    return closed;
}

bool Database::Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Database::Prepare(const std::string& sql, Statement* statement) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    // Finalizes the statement held before. After a failed compile raw is null, so the caller's
    // statement ends up empty.
    statement->reset(raw);
    return rc == SQLITE_OK;
}

bool Database::QueryText(const std::string& sql, std::string* value) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &query, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(query);
        return false;
    }
    int rc = sqlite3_step(query);
    // The text is copied before the next step, which makes SQLite's pointer invalid.
    const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(query, 0) : nullptr;
    *value = text ? reinterpret_cast<const char*>(text) : "";
    while (rc == SQLITE_ROW) rc = sqlite3_step(query);
    return sqlite3_finalize(query) == SQLITE_OK && rc == SQLITE_DONE;
}

bool Database::Step(sqlite3_stmt* statement) {
    bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    // Slots the next caller leaves unbound are then NULL instead of keeping old values, and no
    // pointer to the last caller's memory remains.
    sqlite3_clear_bindings(statement);
    return done;
}

Result Database::Failure(const std::string& what) const {
    std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    if (db_ && sqlite3_errcode(db_) == SQLITE_BUSY)
        reason = "another process has held the database for over " +
                 std::to_string(kBusyMs / 1000) + " seconds";
    return {Status::IoError, path_ + ": " + what + ": " + reason};
}

bool Database::Busy() const {
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, is 2 * 256 + 5 and so counts as
    // SQLITE_BUSY, 5.
    int code = db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_OK;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::string Quoted(const std::string& text, char quote) {
    std::string quoted(1, quote);
    for (char c : text) quoted += c == quote ? std::string(2, quote) : std::string(1, c);
    return quoted + quote;
}

std::string QuotedIdentifier(const std::string& name) {
    return Quoted(name, '"');
}

namespace {

// Whether bytes are valid UTF-8: the UTF-8 decoding leaves them as they
// are.
bool IsUtf8(std::string_view bytes) {
    std::string decoded;
    TextDecoder(TextEncoding::Utf8).Append(bytes, &decoded);
    return decoded == bytes;
}

}  // namespace

// Nothing is copied, and the return value is SQLite's own result code. Unchecked bytes skip the
// decoding and go in as TEXT whatever they hold.
int BindBytes(sqlite3_stmt* statement, int slot, std::string_view bytes, bool checked) {
    int size = static_cast<int>(bytes.size());
    if (checked && !IsUtf8(bytes))
        return sqlite3_bind_blob(statement, slot, bytes.data(), size, SQLITE_STATIC);
    return sqlite3_bind_text(statement, slot, bytes.data(), size, SQLITE_STATIC);
}

}  // namespace ssfconvert::sqlite
