// The journal mode a load works in, and the record of the one to give
// back.  A load works in a write-ahead log: a process killed at any
// point, even a power loss, leaves a consistent database, never half a
// document.  The former mode is recorded in the database itself
// (ssfcat_journal) before the switch, so that a run that finds a
// write-ahead log left by a killed run, or by a run still loading, keeps
// the mode recorded rather than the one it sees.  The last run to
// finish gives it back and drops the record, leaving a single file;
// giving it back is part of the load, and a run that cannot fails.
#pragma once

#include <string>

#include "sqlite_database.h"

namespace ssfconvert::sqlite {

constexpr const char* kJournalTable = "ssfcat_journal";

class JournalMode {
public:
    // Records the former mode (unless a record is there, whose mode
    // then stands) and switches the connection to the write-ahead log.
    // The switch needs a moment when no other process writes; it is
    // retried until kBusyMs have passed.  Commits sync the log unless
    // sync is off.
    bool SwitchToLog(Database& db, bool sync);
    // Gives the database its former mode once no other connection holds
    // it, then drops the record.  Runs finishing together each try on a
    // short-lived connection of their own, db (closed on the call), a
    // jittered moment apart, for up to kRestoreMs: one finds itself
    // alone, and a run that never does leaves the mode to the last one.
    // Any failure but a lock is the run's, with db left open for its
    // message.
    Result GiveBack(Database& db);

private:
    bool Record(Database& db, std::string* current);
    std::string former_;  // to give back; empty: the log was the mode before
};

}  // namespace ssfconvert::sqlite
