// Databases loaded by the built ssfcat and queried with the sqlite3
// shell: known cells and their types, sums, the files catalogue, the
// long form, table names, failed files leaving nothing, and runs stopped
// by a signal leaving a sound database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "convert/xlsx_sqlite_support.h"
#include "support/faults.h"

extern char** environ;

namespace {

using ssftest::TempDir;
using ssftest::Ssfcat;
using ssftest::ToolRun;

// The query's rows, columns separated by |.
std::string Query(const std::string& db, const std::string& sql) {
    ToolRun r = ssftest::RunTool("/usr/bin/sqlite3", {"-batch", db, sql});
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
}

ToolRun Load(const std::string& db, const std::vector<std::string>& inputs,
             const std::vector<std::string>& options = {},
             const ssftest::ToolOptions& run = {}) {
    std::vector<std::string> args = {"--format", "sqlite", "-o", db};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    return ssftest::RunTool(SSFCAT, args, run);
}

TEST(Sqlite, CornerCellsAreTypedValues) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    ToolRun r = Load(db, {ssftest::WriteSheet(dir, "corner.ssf", ssftest::CornerSheet())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Row 4 holds nothing and is not stored; non-finite values are NULL;
    // the time cell holding 45000.75 keeps its day.
    EXPECT_EQ(Query(db, "SELECT row, quote(A), quote(B), quote(C), quote(D), quote(E), "
                        "quote(F) FROM corner"),
              "1|'Region'|'Total'|'Note'|'" + ssftest::kLongText + "'|'say \"hi\",\nnext'|"
              "'from f'\n"
              "2|-1234.5|0.075|'1900-02-28'|'2023-03-16'|'2023-03-16T18:00:00'|42.0\n"
              "3|NULL|NULL|'1899-12-26'|3.14159|12345.678|0.1\n"
              "5|NULL|'1900-03-01'|NULL|10000000.0|NULL|NULL\n");
    // Python's sqlite3 reads the same rows, with the same types.
    ToolRun python = ssftest::RunTool(
        "/usr/bin/python3",
        {"-c", "import sqlite3, sys\n"
               "db = sqlite3.connect(sys.argv[1])\n"
               "for row in db.execute('SELECT row, C, E FROM corner'):\n"
               "    print(repr(row))\n",
         db});
    EXPECT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(python.out,
              "(1, 'Note', 'say \"hi\",\\nnext')\n"
              "(2, '1900-02-28', '2023-03-16T18:00:00')\n"
              "(3, '1899-12-26', 12345.678)\n"
              "(5, None, None)\n");
}

// A date with a time of day is an ISO 8601 date-time; a whole day stays
// a date; a time of day stays a time.
TEST(Sqlite, DatesKeepTheirTime) {
    TempDir dir;
    using namespace ssf::format;
    ssfwriter::SheetBuilder b(50, 3);
    b.Number(1, 1, kFormatDate, 0, ssfwriter::Double(40284 + 52360 / 86400.0))
        .Number(2, 1, kFormatDate, 0, ssfwriter::Double(40284))
        .Number(3, 1, kFormatTime, 0, ssfwriter::Double(0.75))
        .End();
    std::string db = dir.PathOf("a.db");
    ToolRun r = Load(db, {ssftest::WriteSheet(dir, "when.ssf", b.Data())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(db, "SELECT quote(A), quote(B), quote(C) FROM \"when\""),
              "'2010-04-17T14:32:40'|'2010-04-17'|'18:00:00'\n");
}

TEST(Sqlite, SumsANumericColumnAndCataloguesTheLoad) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::string sheet = ssftest::WriteSheet(dir, "counts.ssf", ssftest::CountingSheet(100));
    ToolRun r = Load(db, {sheet});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(db, "SELECT sum(A), count(*), max(B) FROM counts"), "5050.0|100|r99\n");
    EXPECT_EQ(Query(db, "SELECT path = '" + sheet + "', \"table\", size, columns, rows, cells, "
                        "result, result_name, message IS NULL, "
                        "loaded_at GLOB '[0-9][0-9][0-9][0-9]-*T*Z' FROM files"),
              "1|counts|" + std::to_string(ssftest::CountingSheet(100).size()) +
                  "|2|100|200|0|ok|1|1\n");
    // The database is left in its former journal mode, as one file.
    EXPECT_EQ(Query(db, "PRAGMA journal_mode"), "delete\n");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.db", "counts.ssf"}));
}

TEST(Sqlite, LongFormHoldsEverythingTheModuleDelivered) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::string sheet = ssftest::WriteSheet(dir, "corner.ssf", ssftest::CornerSheet());
    ToolRun r = Load(db, {sheet}, {"--long"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(db, "SELECT count(*) FROM cells"), "21\n");
    EXPECT_EQ(Query(db, "SELECT row, \"column\", letters, kind, text, quote(number), display, "
                        "flags, precision, alignment, attributes, hex(stored) FROM cells "
                        "WHERE letters || row IN ('C1', 'A2', 'B2', 'E2', 'A3', 'E3') "
                        "ORDER BY row, \"column\""),
              "1|3|C|text|Note|NULL||||2|6|\n"
              "2|1|A|number|-$1,234.50|-1234.5|3|0|2|3|0|00000000004A93C0\n"
              "2|2|B|number|7.5%|0.075|4|8|1|3|0|333333333333B33F\n"
              "2|5|E|number|18:00:00|45000.75|7|262144|4096|3|0|0000000018F9E540\n"
              "3|1|A|number|Infinity|NULL|2|0|2|3|0|000000000000F07F\n"
              "3|5|E|number|1.235E+06%|12345.678|1|8|3|3|0|5839B4C8D61CC840\n");
}

TEST(Sqlite, TableNamesAreQuotedAndNeverReuseATable) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    ssfwriter::Bytes bytes = ssftest::CountingSheet(2);
    std::vector<std::string> inputs;
    for (const char* name : {"it's \"q\" 1.ssf", "files.ssf", "q.ssf", "Q.ssf", "sqlite_x.ssf",
                             "cells.ssf"})
        inputs.push_back(ssftest::WriteSheet(dir, name, bytes));
    ToolRun r = Load(db, inputs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(db, "SELECT \"table\" FROM files ORDER BY id"),
              "it's \"q\" 1\nfiles_2\nq\nQ_2\n_sqlite_x\ncells_2\n");
    EXPECT_EQ(Query(db, "SELECT B FROM \"it's \"\"q\"\" 1\" WHERE row = 2"), "r2\n");
    // A second load of the same file takes the next suffix.
    r = Load(db, {inputs[2]});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(db, "SELECT \"table\" FROM files WHERE id = 7"), "q_3\n");
}

TEST(Sqlite, ReplaceSwapsTheTableAndItsCatalogueRows) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::string q = ssftest::WriteSheet(dir, "q.ssf", ssftest::CountingSheet(2));
    ASSERT_EQ(Load(db, {q}, {"--long"}).exitCode, 0);
    q = ssftest::WriteSheet(dir, "q.ssf", ssftest::CountingSheet(5));
    ToolRun r = Load(db, {q}, {"--replace", "--long"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(db, "SELECT group_concat(name) FROM sqlite_master WHERE type = 'table'"),
              "files,cells,q\n");
    EXPECT_EQ(Query(db, "SELECT \"table\", rows FROM files"), "q|5\n");
    // The first load's four cells went with its table.
    EXPECT_EQ(Query(db, "SELECT count(*), sum(file IN (SELECT id FROM files)) FROM cells"),
              "10|10\n");
    EXPECT_EQ(Query(db, "SELECT count(*) FROM q"), "5\n");
}

// A failed file leaves no table, only its catalogue row (its code and
// message), whether it fails at open or part-way through its walk.
TEST(Sqlite, AFailedFileLeavesNothingAndTheOthersLoad) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::string before = ssftest::WriteSheet(dir, "before.ssf", ssftest::CountingSheet(3));
    std::string damaged = ssftest::WriteSheet(dir, "damaged.ssf", ssftest::DamagedSheet());
    std::string foreign = ssftest::WriteSheet(dir, "foreign.ssf", ssfwriter::Bytes(64, 'z'));
    std::string after = ssftest::WriteSheet(dir, "after.ssf", ssftest::CountingSheet(4));
    std::string missing = dir.PathOf("missing.ssf");
    ToolRun r = Load(db, {before, damaged, foreign, missing, after}, {"--long"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(Query(db, "SELECT group_concat(name) FROM sqlite_master WHERE type = 'table'"),
              "files,cells,before,after\n");
    EXPECT_EQ(Query(db, "SELECT quote(\"table\"), rows, result, result_name, "
                        "message = path || ': ' || substr(message, length(path) + 3) "
                        "FROM files ORDER BY id"),
              "'before'|3|0|ok|\n"
              "NULL||4|damaged|1\n"
              "NULL||3|not-enable|1\n"
              "NULL||1|io-error|1\n"
              "'after'|4|0|ok|\n");
    EXPECT_EQ(Query(db, "SELECT count(DISTINCT file), count(*) FROM cells"), "2|14\n");
    // Stopped part-way by a limit, without --salvage: nothing committed.
    std::string hundred = ssftest::WriteSheet(dir, "hundred.ssf", ssftest::CountingSheet(100));
    r = Load(db, {hundred}, {"--long", "--max-cells", "7"});
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(Query(db, "SELECT count(*) FROM sqlite_master WHERE name = 'hundred'"), "0\n");
    EXPECT_EQ(Query(db, "SELECT quote(\"table\"), result FROM files WHERE path = '" + hundred +
                        "'"),
              "NULL|6\n");
    EXPECT_EQ(Query(db, "SELECT count(*) FROM cells"), "14\n");
}

TEST(Sqlite, SalvageKeepsADamagedFileAndSaysSo) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::string damaged = ssftest::WriteSheet(dir, "damaged.ssf", ssftest::DamagedSheet());
    ToolRun r = Load(db, {damaged}, {"--salvage"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(Query(db, "SELECT \"table\", rows, result, result_name, message LIKE '%damaged%' "
                        "FROM files"),
              "damaged|3|4|damaged|1\n");
    EXPECT_EQ(Query(db, "SELECT sum(A) FROM damaged"), "6.0\n");
}

// --replace replaces what earlier runs loaded from the same path, never
// a table of this run: two inputs of one base name both stay, each once
// in the catalogue.
TEST(Sqlite, ReplaceKeepsEveryInputOfOneBaseName) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::filesystem::create_directory(dir.PathOf("a"));
    std::filesystem::create_directory(dir.PathOf("c"));
    std::string a = ssftest::WriteSheet(dir, "a/q.ssf", ssftest::CountingSheet(2));
    std::string c = ssftest::WriteSheet(dir, "c/q.ssf", ssftest::CountingSheet(3));
    for (int run = 0; run < 2; ++run) {
        ToolRun r = Load(db, {a, c}, {"--replace", "--long"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Query(db, "SELECT substr(path, length(path) - 6), \"table\", rows, "
                            "(SELECT count(*) FROM cells WHERE file = files.id) "
                            "FROM files ORDER BY path"),
                  "a/q.ssf|q|2|4\nc/q.ssf|q_2|3|6\n")
            << run;
    }
    EXPECT_EQ(Query(db, "SELECT count(*) FROM q_2"), "3\n");
}

// A run that loads nothing, a usage error included, leaves no new
// database; an existing one keeps its tables and catalogues the tries.
TEST(Sqlite, ARunThatLoadsNothingLeavesNoNewDatabase) {
    TempDir dir;
    std::string good = ssftest::WriteSheet(dir, "good.ssf", ssftest::CountingSheet(2));
    std::string damaged = ssftest::WriteSheet(dir, "damaged.ssf", ssftest::DamagedSheet());
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    for (const Case& c : {Case{{"--columns", "ZZ:", good}, 2}, Case{{damaged}, 4},
                          Case{{dir.PathOf("missing.ssf")}, 1}}) {
        std::string db = dir.PathOf("new.db");
        ToolRun r = Load(db, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"damaged.ssf", "good.ssf"})) << c.args[0];
    }
    std::string db = dir.PathOf("old.db");
    ASSERT_EQ(Load(db, {good}).exitCode, 0);
    EXPECT_EQ(Load(db, {damaged}).exitCode, 4);
    EXPECT_EQ(Query(db, "SELECT quote(\"table\"), result FROM files ORDER BY id"),
              "'good'|0\nNULL|4\n");
}

// files.cells counts the positions read, values_stored the values the
// table holds, with --trim as without.
TEST(Sqlite, TheCatalogueCountsPositionsReadAndValuesStored) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 50);
    b.Number(50, 100, 0x03, 0, ssfwriter::Double(1));
    b.End();
    std::string far = ssftest::WriteSheet(dir, "far.ssf", b.Data());
    for (const char* trim : {"--trim", "--header"}) {
        std::string db = dir.PathOf(std::string("far") + trim + ".db");
        ToolRun r = Load(db, {far}, {trim});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Query(db, "SELECT cells, values_stored FROM files"), "5000|1\n") << trim;
    }
}

// Text that is not UTF-8 (the bytes encoding, a file name in another
// encoding) is stored as a BLOB of its bytes, so every client reads the
// database: Python's sqlite3 fails on invalid TEXT.
TEST(Sqlite, BytesThatAreNotUtf8AreStoredAsBlobs) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    ssfwriter::SheetBuilder b(50, 2);
    b.Text(1, 1, "caf\xE9").Text(2, 1, "ok \xC3\xA9");
    b.End();
    std::string sheet = ssftest::WriteSheet(dir, "caf\xE9.ssf", b.Data());
    ToolRun r = Load(db, {sheet}, {"--encoding", "bytes", "--long"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(db, "SELECT typeof(A), hex(A), typeof(B), B FROM \"caf\xEF\xBF\xBD\""),
              "blob|636166E9|text|ok \xC3\xA9\n");
    EXPECT_EQ(Query(db, "SELECT typeof(path), typeof(text) FROM files, cells ORDER BY letters"),
              "blob|blob\nblob|text\n");
    ToolRun python = ssftest::RunTool(
        "/usr/bin/python3",
        {"-c", "import sqlite3, sys\n"
               "db = sqlite3.connect(sys.argv[1])\n"
               "for table in ('files', 'cells', '\"caf\\ufffd\"'):\n"
               "    db.execute('SELECT * FROM ' + table).fetchall()\n"
               "print(db.execute('SELECT A FROM \"caf\\ufffd\"').fetchone()[0])\n",
         db});
    EXPECT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(python.out, "b'caf\\xe9'\n");
}

// Two processes loading into one database at once both finish (each
// waits for the other's lock), and the database ends in the journal mode
// it had before either.
TEST(Sqlite, TwoWritersAtOnceBothFinish) {
    TempDir dir;
    std::vector<std::string> first, second;
    for (int i = 0; i < 3; ++i) {
        first.push_back(ssftest::WriteSheet(dir, "a" + std::to_string(i) + ".ssf",
                                            ssftest::CountingSheet(3000)));
        second.push_back(ssftest::WriteSheet(dir, "b" + std::to_string(i) + ".ssf",
                                             ssftest::CountingSheet(3000)));
    }
    for (int trial = 0; trial < 5; ++trial) {
        std::string db = dir.PathOf("both" + std::to_string(trial) + ".db");
        std::vector<std::thread> runs;
        ToolRun results[2];
        runs.emplace_back([&] { results[0] = Load(db, first); });
        runs.emplace_back([&] { results[1] = Load(db, second); });
        for (std::thread& run : runs) run.join();
        for (const ToolRun& r : results) EXPECT_EQ(r.exitCode, 0) << trial << ": " << r.err;
        EXPECT_EQ(Query(db, "SELECT count(*), sum(rows) FROM files WHERE result = 0"),
                  "6|18000\n");
        EXPECT_EQ(Query(db, "PRAGMA journal_mode"), "delete\n") << trial;
    }
}

// Later blocks follow on, as CSV lines do; a column range makes the
// table's columns.
TEST(Sqlite, BlocksFollowOnAndARangeMakesTheColumns) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::string sheet = ssftest::WriteSheet(dir, "blocks.ssf", ssftest::TwoBlockSheet());
    ToolRun r = Load(db, {sheet}, {"--columns", "B:"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(db, "SELECT group_concat(name) FROM pragma_table_info('blocks')"),
              "row,B\n");
    EXPECT_EQ(Query(db, "SELECT row, quote(B) FROM blocks"), "2|2.0\n4|'b1r2'\n");
    EXPECT_EQ(Query(db, "SELECT rows, cells FROM files"), "4|4\n");
}

// A database is updated in place and needs a name; a workbook goes down
// a pipe whole (the test's standard output is one).
TEST(Sqlite, DatabaseRefusesStandardOutputAndAWorkbookGoesDownAPipe) {
    TempDir dir;
    std::string sheet = ssftest::WriteSheet(dir, "q.ssf", ssftest::CountingSheet(1));
    ToolRun r = Ssfcat({"--format", "sqlite", sheet});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    r = Ssfcat({"--format", "xlsx", sheet});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 2), "PK") << "a zip archive";
}

// ---- Runs stopped by a signal -------------------------------------------

// Thirty loads of a 262,144-cell sheet: long enough that a signal sent
// after the first commit arrives mid-run.
struct LongRun {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::vector<std::string> args;
    static constexpr uint16_t kRows = 65535;

    LongRun() {
        ssfwriter::SheetBuilder b(50, 4);
        for (uint32_t r = 1; r <= kRows; ++r)
            for (uint16_t c = 1; c <= 4; ++c)
                b.Number(c, static_cast<uint16_t>(r), 0x03, 0, ssfwriter::Double(c));
        b.End();
        std::string sheet = ssftest::WriteSheet(dir, "big.ssf", b.Data());
        args = {SSFCAT, "--format", "sqlite", "-o", db};
        for (int i = 0; i < 30; ++i) args.push_back(sheet);
    }

    // Starts the load, waits for its first commit, sends the signal and
    // gives the exit status.
    int RunAndSignal(int signal) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        if (rc != 0) return -1;
        int status = 0;
        for (int polls = 0; polls < 6000 && !Committed(); ++polls) {
            if (waitpid(pid, &status, WNOHANG) == pid) return status;  // ended early
            usleep(10000);
        }
        kill(pid, signal);
        waitpid(pid, &status, 0);
        return status;
    }

    bool Committed() const {
        if (!ssftest::Exists(db)) return false;
        ToolRun r = ssftest::RunTool("/usr/bin/sqlite3", {"-batch", db,
            "SELECT count(*) FROM files"});
        return r.exitCode == 0 && r.out != "0\n";
    }

    // Sound, and every table there is whole and catalogued.
    void ExpectWholeLoads() {
        EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok\n");
        std::string loads = Query(db, "SELECT count(*) FROM files");
        EXPECT_EQ(Query(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                            "AND name NOT IN ('files', 'ssfcat_journal')"), loads);
        EXPECT_EQ(Query(db, "SELECT count(*) FROM files WHERE rows = " + std::to_string(kRows) +
                            " AND result = 0"), loads);
        std::string tables = Query(db, "SELECT \"table\" FROM files");
        for (size_t at = 0, end; (end = tables.find('\n', at)) != std::string::npos; at = end + 1)
            EXPECT_EQ(Query(db, "SELECT count(*), sum(D) FROM \"" + tables.substr(at, end - at) +
                                "\""),
                      std::to_string(kRows) + "|" + std::to_string(4 * kRows) + ".0\n");
    }
};

TEST(Sqlite, KilledMidLoadLeavesASoundDatabase) {
    LongRun run;
    int status = run.RunAndSignal(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the load ended before the signal";
    run.ExpectWholeLoads();
}

// A killed run leaves the write-ahead log; the next run gives back the
// mode recorded before the first, not the one it finds.
TEST(Sqlite, AKilledRunsFormerJournalModeIsRestoredByTheNext) {
    LongRun run;
    int status = run.RunAndSignal(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the load ended before the signal";
    EXPECT_EQ(Query(run.db, "PRAGMA journal_mode"), "wal\n");
    std::string small = ssftest::WriteSheet(run.dir, "small.ssf", ssftest::CountingSheet(2));
    ToolRun r = Load(run.db, {small});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Query(run.db, "PRAGMA journal_mode"), "delete\n");
    EXPECT_EQ(Query(run.db, "SELECT count(*) FROM sqlite_master WHERE name = 'ssfcat_journal'"),
              "0\n");
}

TEST(Sqlite, InterruptedLoadRollsBackTheFileInProgress) {
    LongRun run;
    int status = run.RunAndSignal(SIGINT);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    run.ExpectWholeLoads();
    EXPECT_EQ(Query(run.db, "PRAGMA journal_mode"), "delete\n");
}

// ---- Faults in the database's own writes ---------------------------------

// The database's files beside it, by suffix.
std::vector<std::string> Companions(const std::string& db) {
    std::vector<std::string> found;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (ssftest::Exists(db + suffix)) found.push_back(suffix);
    return found;
}

// The file beside the database that a client opening it reads (a log
// holding commits, a rollback journal undoing a write cut short); empty
// when the .db is whole on its own.
std::string NeededBeside(const std::string& db) {
    for (const char* suffix : {"-wal", "-journal"}) {
        std::error_code missing;
        uintmax_t size = std::filesystem::file_size(db + suffix, missing);
        if (!missing && size > 0) return db + suffix;
    }
    return "";
}

// Every write, sync, truncation and close of the database's files fails
// in turn, once and (a disk that fills) for good, into a new database
// and into one that holds an earlier load.  A run that exits 0 leaves
// the database whole on its own, in its former journal mode, holding
// everything; one that fails names the database, and what it leaves is
// sound: no new database that holds no load, an old one that keeps its
// earlier table, and a .db that needs its write-ahead log only when the
// message says so.
TEST(Sqlite, FaultsInTheDatabasesWritesNeverPassForSuccess) {
    TempDir dir;
    std::string zero = ssftest::WriteSheet(dir, "zero.ssf", ssftest::CountingSheet(40));
    std::string one = ssftest::WriteSheet(dir, "one.ssf", ssftest::CountingSheet(40));
    std::string two = ssftest::WriteSheet(dir, "two.ssf", ssftest::CountingSheet(300));
    const std::string earlier = dir.PathOf("earlier.db");
    ASSERT_EQ(Load(earlier, {zero}).exitCode, 0);
    struct Fault {
        const char* call;
        int n;
        const char* onward;
    };
    // One run: whether it failed.
    auto run = [&](bool existing, const Fault& f, const std::string& db) {
        SCOPED_TRACE(std::string(f.call) + " " + std::to_string(f.n) + " onward " + f.onward);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(db + suffix);
        if (existing) std::filesystem::copy_file(earlier, db);
        ssftest::ToolOptions fault = ssftest::WithFaultsFrom(
            SSF_FAULT_SHIM, {{"SSF_SHIM_FAIL_CALL", f.call},
                             {"SSF_SHIM_FAIL_PATH", db},
                             {"SSF_SHIM_FAIL_NTH", std::to_string(f.n)},
                             {"SSF_SHIM_FAIL_ONWARD", f.onward},
                             {"SSF_SHIM_FAIL_ERRNO", std::to_string(ENOSPC)}});
        ToolRun r = Load(db, {one, two}, {}, fault);
        std::vector<std::string> left = Companions(db);
        if (r.exitCode == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(left, std::vector<std::string>{});
            EXPECT_EQ(Query(db, "SELECT (SELECT count(*) FROM two), "
                                "(SELECT count(*) FROM sqlite_master WHERE name = "
                                "'ssfcat_journal'); PRAGMA journal_mode"),
                      "300|0\ndelete\n");
            return false;
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
        if (!ssftest::Exists(db)) {
            EXPECT_FALSE(existing) << r.err;
            EXPECT_EQ(left, std::vector<std::string>{});
            return true;
        }
        std::string needed = NeededBeside(db);
        if (!needed.empty()) {
            EXPECT_NE(r.err.find(needed + " beside it"), std::string::npos) << r.err;
        } else {
            // The .db alone, copied without its companions.
            std::string copy = db + ".copy";
            std::filesystem::remove(copy);
            std::filesystem::copy_file(db, copy);
            EXPECT_EQ(Query(copy, "PRAGMA integrity_check"), "ok\n") << r.err;
        }
        // What a client opening the database finds.
        EXPECT_EQ(Query(db, "PRAGMA integrity_check; "
                            "SELECT count(*) > 0 FROM files WHERE \"table\" IS NOT NULL"),
                  "ok\n1\n") << "unsound, or a new database that holds no load: " << r.err;
        if (existing) {
            EXPECT_EQ(Query(db, "SELECT count(*) FROM zero"), "40\n");
        }
        return true;
    };
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing database" : "a new database");
        const std::string db = dir.PathOf("a.db");
        const std::string log = dir.PathOf("calls.log");
        std::filesystem::remove(db);
        if (existing) std::filesystem::copy_file(earlier, db);
        ssftest::ToolOptions logged = ssftest::WithFaultsFrom(
            SSF_FAULT_SHIM, {{"SSF_SHIM_LOG", log}, {"SSF_SHIM_LOG_PATH", db}});
        ASSERT_EQ(Load(db, {one, two}, {}, logged).exitCode, 0);
        std::map<std::string, int> counts = ssftest::CountCalls(ssftest::LoggedCalls(log));
        std::filesystem::remove(log);
        ASSERT_GT(counts["fsync"], 2);
        ASSERT_GT(counts["ftruncate"], 0);
        std::vector<Fault> faults;
        for (const char* call : {"write", "fsync", "ftruncate", "close"})
            for (const char* onward : {"0", "1"})
                for (int n = 1; n <= counts[call]; ++n) faults.push_back({call, n, onward});
        // A few runs at once, each into a database of its own.
        std::atomic<size_t> next{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&, w] {
                const std::string own = dir.PathOf("f" + std::to_string(w) + ".db");
                for (size_t i; (i = next++) < faults.size();) failed += run(existing, faults[i], own);
            });
        for (std::thread& worker : workers) worker.join();
        EXPECT_GT(failed, 0);
    }
}

// Loading a file again without --replace makes another table of it: the
// run says so, once, and loads.
TEST(Sqlite, LoadingAFileAgainWithoutReplaceSaysSoOnce) {
    TempDir dir;
    std::string db = dir.PathOf("a.db");
    std::string q = ssftest::WriteSheet(dir, "q.ssf", ssftest::CountingSheet(2));
    std::string r = ssftest::WriteSheet(dir, "r.ssf", ssftest::CountingSheet(3));
    ToolRun first = Load(db, {q, r});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    ToolRun again = Load(db, {q, r});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
    EXPECT_EQ(again.err.rfind("ssfcat: warning: " + db + ": ", 0), 0u) << again.err;
    EXPECT_NE(again.err.find(q), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("--replace"), std::string::npos) << again.err;
    EXPECT_EQ(Query(db, "SELECT group_concat(\"table\") FROM files"), "q,r,q_2,r_2\n");
    ToolRun replaced = Load(db, {q, r}, {"--replace"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(replaced.err, "");
}

}  // namespace
