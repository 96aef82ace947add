// The journal mode of a load and its record (see sqlite_journal.h).
#include "sqlite_journal.h"

#include <unistd.h>

#include <chrono>

namespace ssfconvert::sqlite {
namespace {

constexpr int kRestoreMs = 2000;  // the longest try to give the mode back

}  // namespace

bool JournalMode::Record(Database& db, std::string* current) {
    if (!db.Exec("BEGIN IMMEDIATE")) return false;
    std::string recorded;
    bool done = db.QueryText("PRAGMA journal_mode", current);
    bool haveRecord = false;
    if (done) done = db.QueryText("SELECT count(*) FROM sqlite_master WHERE name = '" +
                                      std::string(kJournalTable) + "'", &recorded);
    haveRecord = done && recorded == "1";
    if (done && haveRecord)
        done = db.QueryText(std::string("SELECT mode FROM ") + kJournalTable, &recorded);
    former_ = haveRecord && !recorded.empty() ? recorded : *current;
    if (done && !haveRecord && former_ != "wal")
        done = db.Exec(std::string("CREATE TABLE ") + kJournalTable + " (mode TEXT NOT NULL); " +
                       "INSERT INTO " + kJournalTable + " VALUES ('" + former_ + "')");
    if (former_ == "wal") former_.clear();
    if (done) return db.Exec("COMMIT");
    db.Exec("ROLLBACK");
    return false;
}

bool JournalMode::SwitchToLog(Database& db, bool sync) {
    std::string mode;
    if (!Record(db, &mode)) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
    while (mode != "wal") {
        bool asked = db.QueryText("PRAGMA journal_mode=WAL", &mode);
        if (asked && mode == "wal") break;
        if (asked || !db.Busy() || std::chrono::steady_clock::now() > deadline) return false;
        sqlite3_sleep(20);
    }
    // SQLite's default level, FULL in Debian's build for the log as for
    // a rollback journal: each document's commit syncs the log, so a
    // document the catalogue calls loaded survives a power cut, as every
    // kept file does (one sync per document, as per output file).
    // NORMAL would sync only at checkpoints, losing the last loads the
    // run reported.  Scratch work turns syncing off.
    return sync || db.Exec("PRAGMA synchronous=OFF");
}

Result JournalMode::GiveBack(Database& db) {
    if (former_.empty()) return {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestoreMs);
    do {
        if (!db.Open(SQLITE_OPEN_READWRITE, false))
            return db.Failure("cannot open the database to give back its journal mode");
        std::string mode;
        bool asked = db.QueryText("PRAGMA journal_mode=" + former_, &mode);
        if (asked && mode == former_) {
            sqlite3_busy_timeout(db.handle(), kBusyMs);
            if (!db.Exec(std::string("DROP TABLE IF EXISTS ") + kJournalTable))
                return db.Failure("cannot drop " + std::string(kJournalTable));
            db.Close();
            return {};
        }
        if (!db.Busy()) return db.Failure("cannot give back its journal mode (" + former_ + ")");
        db.Close();
        sqlite3_sleep(20 + getpid() % 40);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

}  // namespace ssfconvert::sqlite
