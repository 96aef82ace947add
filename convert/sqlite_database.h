// One connection to the database the SQLite sink loads, and what every
// part of the sink does with it: run and prepare statements, read a
// value, bind bytes that may not be UTF-8, and say why something failed
// in one line naming the database.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "sink.h"

namespace ssfconvert::sqlite {

constexpr int kBusyMs = 60000;  // the longest wait for another writer

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const {
        sqlite3_finalize(statement);
    }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

class Database {
public:
    explicit Database(std::string path) : path_(std::move(path)) {}
    ~Database() { Close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the connection with these sqlite3_open_v2 flags, waiting up
    // to kBusyMs for another process's lock when asked.
    bool Open(int flags, bool waitForLocks);
    // Closes at once, or once the last statement is finalized; false
    // when a statement is still open.
    bool Close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    bool Exec(const std::string& sql);
    // A statement kept for many steps.
    bool Prepare(const std::string& sql, Statement* statement);
    // The first column of the query's first row; false on a failure (an
    // empty result gives an empty value).  The statement is run to its
    // end: a pragma's changes are committed only then, and may fail
    // there.
    bool QueryText(const std::string& sql, std::string* value);
    // Steps a statement that gives no rows, then resets it for the next
    // use.
    bool Step(sqlite3_stmt* statement);
    // An I/O failure "PATH: what: reason", the reason being the last
    // failure of the connection.
    Result Failure(const std::string& what) const;
    // Whether the last failure was a lock another connection holds.
    bool Busy() const;

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

// text between quotes, each quote inside doubled: 'a''b' or "a""b".
std::string Quoted(const std::string& text, char quote);
std::string QuotedIdentifier(const std::string& name);

// Binds bytes as TEXT when they are UTF-8 (or not checked), else as a
// BLOB of the bytes, which every client reads where invalid TEXT fails
// some.  The bytes must outlive the statement's step.
int BindBytes(sqlite3_stmt* statement, int slot, std::string_view bytes, bool checked);

// Table names compare ignoring ASCII case, as SQL does.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return sqlite3_stricmp(a.c_str(), b.c_str()) < 0;
    }
};

}  // namespace ssfconvert::sqlite
