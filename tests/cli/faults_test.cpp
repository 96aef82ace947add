// ssfcat under faults made to happen: signals landing at chosen moments
// and at random ones, read errors injected into a good file, damaged and
// cut files with and without --salvage.  The faults come from a library
// preloaded into the built ssfcat (support/fault_shim.c), so the tool is
// the one users run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cli/cat_fixture.h"
#include "support/faults.h"

namespace ssftest {
namespace {

using ssfwriter::Bytes;
using ssfwriter::Double;

constexpr int kOk = 0;
constexpr int kIoError = 1;
constexpr int kDamaged = 4;
constexpr int kLimitReached = 6;
constexpr int kInterrupted = 130;

// ssfcat with the fault library preloaded and set up by vars.
ToolOptions WithFaults(Environment vars) {
    return WithFaultsFrom(SSF_FAULT_SHIM, std::move(vars));
}

// A signal raised inside ssfcat as it makes the first such call on a
// path containing part.
// With after, only such a call once a path containing after was opened.
ToolOptions SignalAt(const std::string& call, const std::string& part,
                     const std::string& after = "") {
    Environment vars = {{"SSF_SHIM_SIGNAL_CALL", call}, {"SSF_SHIM_SIGNAL_PATH", part}};
    if (!after.empty()) vars.push_back({"SSF_SHIM_SIGNAL_ARM", after});
    return WithFaults(vars);
}

// Reads of the file fail with EIO from byte `after` on.
ToolOptions ReadFailsAfter(const std::string& path, long after) {
    return WithFaults({{"SSF_SHIM_EIO_PATH", path}, {"SSF_SHIM_EIO_AFTER", std::to_string(after)}});
}

std::string Sql(const std::string& db, const std::string& query) {
    ToolRun run = RunTool("/usr/bin/sqlite3", {db, query});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

// Rows of three columns: a name and two numbers each.
Bytes Rows(int rows, int seed = 0) {
    ssfwriter::SheetBuilder b = Sheet(3);
    for (int row = 1; row <= rows; ++row) {
        auto r = static_cast<uint16_t>(row);
        b.Text(1, r, "row " + std::to_string(row + seed))
            .Number(2, r, 0x03, 1, Double(row * 1.5))
            .Number(3, r, 0x03, 0, Double(seed));
    }
    b.End();
    return b.Data();
}

// The temporary outputs ssfcat writes beside their final names.
std::vector<std::string> Temporaries(const TempDir& dir) {
    std::vector<std::string> found;
    for (const std::string& name : dir.List())
        if (name.front() == '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(name);
    return found;
}

// path -> exit code, from a batch's JSON Lines report (plain paths).
std::map<std::string, int> ReportCodes(const std::string& report) {
    std::map<std::string, int> codes;
    const std::string path = "\"path\":\"", code = "\"code\":";
    for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = report.substr(start, end - start);
        size_t p = line.find(path), c = line.find(code);
        if (p == std::string::npos || c == std::string::npos) continue;
        p += path.size();
        codes[line.substr(p, line.find('"', p) - p)] = std::stoi(line.substr(c + code.size()));
    }
    return codes;
}

class FaultsTest : public ::testing::Test {
protected:
    std::vector<std::string> Inputs(int count, int rows) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(dir_.Write(std::string(1, static_cast<char>('a' + i % 26)) +
                                           std::to_string(i / 26) + ".ssf",
                                       AsString(Rows(rows, i))));
        return paths;
    }
    TempDir dir_;
};

// ---- Interrupts ---------------------------------------------------------

// The signal lands outside any walk (a commit, between files, while an
// output takes its name): the run still exits 130, says so, and leaves
// no temporary file; a database keeps only the files committed before.
TEST_F(FaultsTest, InterruptedRunsExit130WhateverTheyWereDoing) {
    std::vector<std::string> in = Inputs(3, 20);  // a0.ssf, b0.ssf, c0.ssf
    const std::string db = dir_.PathOf("all.db");
    const std::string csv = dir_.PathOf("out.csv");
    const std::string outDir = dir_.PathOf("out");
    // Not named .ssf: the outputs are what is left that is not an input.
    const std::string list = dir_.Write("inputs.list", in[0] + "\n");
    ToolOptions termAtList = SignalAt("open", "inputs.list");
    termAtList.setEnv.push_back({"SSF_SHIM_SIGNAL", std::to_string(SIGTERM)});
    struct Case {
        const char* moment;
        std::vector<std::string> args;
        ToolOptions faults;
        std::vector<std::string> kept;  // final outputs left in dir_ or out/
    };
    const Case cases[] = {
        {"sqlite, committing the first file",
         {"--format", "sqlite", "-o", db, in[0], in[1], in[2]}, SignalAt("pwrite", "all.db-wal", "a0.ssf"),
         {"all.db"}},
        {"sqlite, opening the second file",
         {"--format", "sqlite", "-o", db, in[0], in[1], in[2]}, SignalAt("open", "b0.ssf"),
         {"all.db"}},
        {"csv, the first file written, the second not begun",
         {"-o", csv, in[0], in[1]}, SignalAt("write", ".out.csv."), {}},
        {"csv, as the output takes its name",
         {"-o", csv, in[0]}, SignalAt("rename", "out.csv"), {"out.csv"}},
        {"xlsx, as the workbook takes its name",
         {"--format", "xlsx", "-o", dir_.PathOf("out.xlsx"), in[0]}, SignalAt("rename", "out.xlsx"),
         {"out.xlsx"}},
        {"batch, as the first output takes its name",
         {"--output-dir", outDir, "-j", "1", in[0], in[1], in[2]}, SignalAt("rename", "out/a0.csv"),
         {"a0.csv"}},
        {"info, describing the second file into -o FILE",
         {"--info", "-o", dir_.PathOf("info.txt"), in[0], in[1]}, SignalAt("open", "b0.ssf"), {}},
        {"SIGTERM, gathering the inputs before any conversion",
         {"--files-from", list, "-o", csv}, termAtList, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        ToolRun run = RunCat(c.args, c.faults);
        EXPECT_EQ(run.exitCode, kInterrupted) << run.err;
        EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
        EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
        std::vector<std::string> outputs;
        for (const std::string& name : dir_.List())
            if (name.find(".ssf") == std::string::npos && name != "out" && name != "inputs.list") outputs.push_back(name);
        if (std::filesystem::exists(outDir))
            for (const auto& entry : std::filesystem::directory_iterator(outDir))
                outputs.push_back(entry.path().filename().string());
        EXPECT_EQ(outputs, c.kept);
        if (c.args[1] == "sqlite") {
            EXPECT_EQ(Sql(db, "SELECT group_concat(\"table\") FROM files;"), "a0\n");
        }
        std::filesystem::remove_all(outDir);
        for (const std::string& name : c.kept) std::filesystem::remove(dir_.PathOf(name));
    }
}

// Signals at random moments of whole runs, for a bounded time: every run
// ends 130 with nothing half-written, or 0 with everything written.
TEST_F(FaultsTest, SignalsAtRandomMomentsNeverPassForSuccess) {
    constexpr int kFiles = 40;
    std::vector<std::string> in = Inputs(kFiles, 300);
    std::string reference;
    for (const std::string& path : in) reference += RunCat({path}).out;
    enum class Mode { Sqlite, Csv, Batch };
    auto args = [&](Mode mode, int n) {
        std::vector<std::string> a;
        switch (mode) {
        case Mode::Sqlite: a = {"--format", "sqlite", "-o", dir_.PathOf(std::to_string(n) + ".db")}; break;
        case Mode::Csv: a = {"-o", dir_.PathOf("out.csv")}; break;
        case Mode::Batch: a = {"--output-dir", dir_.PathOf("out"), "-j", "2"}; break;
        }
        a.insert(a.end(), in.begin(), in.end());
        return a;
    };
    // Whether run n left everything, or (interrupted) nothing half-written.
    auto check = [&](Mode mode, int n, bool complete) {
        const std::string db = dir_.PathOf(std::to_string(n) + ".db");
        switch (mode) {
        case Mode::Sqlite:
            if (complete) {
                EXPECT_EQ(Sql(db, "SELECT count(*) FROM files WHERE result = 0;"),
                          std::to_string(kFiles) + "\n");
            } else if (std::filesystem::exists(db)) {
                EXPECT_EQ(Sql(db, "PRAGMA integrity_check;"), "ok\n");
            }
            break;
        case Mode::Csv: {
            // A signal after the output took its name finds it complete.
            std::string out = dir_.Read("out.csv");
            EXPECT_TRUE(out == reference || (!complete && out.empty())) << out.size() << " bytes";
            break;
        }
        case Mode::Batch:
            if (complete) {
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.PathOf("out")),
                                        std::filesystem::directory_iterator()),
                          kFiles);
            }
            break;
        }
    };
    std::mt19937 random(20261225);
    for (Mode mode : {Mode::Sqlite, Mode::Csv, Mode::Batch}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto start = std::chrono::steady_clock::now();
        ToolRun whole = RunCat(args(mode, 0));
        ASSERT_EQ(whole.exitCode, kOk) << whole.err;
        auto spent = std::chrono::steady_clock::now() - start;
        int span = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()) + 5;
        int interrupted = 0;
        for (int n = 1; std::chrono::steady_clock::now() - start < std::chrono::seconds(2); ++n) {
            std::filesystem::remove(dir_.PathOf("out.csv"));
            std::filesystem::remove_all(dir_.PathOf("out"));
            ToolOptions signal;
            signal.signalAfter = n % 2 ? SIGINT : SIGTERM;
            signal.signalAfterMs = std::uniform_int_distribution<int>(0, span)(random);
            ToolRun run = RunCat(args(mode, n), signal);
            // A signal before ssfcat set up its handlers ends it, as it
            // would any program; nothing was begun by then.
            bool early = run.signal == signal.signalAfter;
            ASSERT_TRUE(run.exitCode == kOk || run.exitCode == kInterrupted || early)
                << run.exitCode << " after " << signal.signalAfterMs << " ms: " << run.err;
            ASSERT_EQ(Temporaries(dir_), std::vector<std::string>{});
            interrupted += run.exitCode == kInterrupted;
            check(mode, n, run.exitCode == kOk);
        }
        EXPECT_GT(interrupted, 0);
    }
}

// A killed run leaves its temporary output; the next run into the same
// place removes it, and only it: not one a live writer holds, not the
// temporaries of other names.
TEST_F(FaultsTest, ALaterRunRemovesTheLeftoversOfAKilledOne) {
    const std::string good = dir_.Write("good.ssf", AsString(Rows(50)));
    ToolOptions kill = WithFaults({{"SSF_SHIM_SIGNAL_CALL", "write"},
                                   {"SSF_SHIM_SIGNAL_PATH", ".out.csv."},
                                   {"SSF_SHIM_SIGNAL", std::to_string(SIGKILL)}});
    ToolRun killed = RunCat({"-o", dir_.PathOf("out.csv"), good}, kill);
    EXPECT_EQ(killed.signal, SIGKILL);
    std::vector<std::string> left = Temporaries(dir_);
    ASSERT_EQ(left.size(), 1u);

    const std::string live = dir_.Write(".out.csv.live0000.tmp", "another writer's");
    int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const std::vector<std::string> others = {".out.csv.NotOurs1.tmp", ".other.csv.abcdefgh.tmp",
                                             ".out.csv.abcdefgh.tmp.keep"};
    for (const std::string& name : others) dir_.Write(name, "not ssfcat's");

    ToolRun again = RunCat({"-o", dir_.PathOf("out.csv"), good});
    EXPECT_EQ(again.exitCode, kOk) << again.err;
    close(held);
    std::vector<std::string> expected = {".other.csv.abcdefgh.tmp", ".out.csv.NotOurs1.tmp",
                                         ".out.csv.live0000.tmp"};
    EXPECT_EQ(Temporaries(dir_), expected);
    EXPECT_TRUE(std::filesystem::exists(dir_.PathOf(".out.csv.abcdefgh.tmp.keep")));
    EXPECT_EQ(dir_.Read("out.csv"), RunCat({good}).out);
}

// A run killed while the workbook is written into its output's temporary
// leaves that one file: the worksheets' spools have no names.  The next
// run into the same output removes it.
TEST_F(FaultsTest, AKilledWorkbookLeavesOnlyItsTemporaryForTheNextRun) {
    const std::string good = dir_.Write("good.ssf", AsString(Rows(50)));
    const std::string out = dir_.PathOf("out.xlsx");
    ToolOptions kill = SignalAt("write", ".out.xlsx.");
    kill.setEnv.push_back({"SSF_SHIM_SIGNAL", std::to_string(SIGKILL)});
    ToolRun killed = RunCat({"-o", out, good}, kill);
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(dir_.List().size(), 2u);
    EXPECT_EQ(Temporaries(dir_).size(), 1u);
    ToolRun again = RunCat({"-o", out, good});
    EXPECT_EQ(again.exitCode, kOk) << again.err;
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"good.ssf", "out.xlsx"}));
}

// ---- Read errors ----------------------------------------------------------

// A read that fails is the system's fault, never the file's: exit 1 with
// the errno's message, and nothing kept of the file even with --salvage.
TEST_F(FaultsTest, AReadErrorIsAnIoErrorNotTheFilesFault) {
    const std::string good = dir_.Write("good.ssf", AsString(Rows(2000)));
    const std::string csv = dir_.PathOf("out.csv");
    const std::string line = "ssfcat: " + good + ": Input/output error\n";
    struct Case {
        const char* when;
        long after;  // bytes read before reads fail
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"the first read fails", 0, {good}},
        // Partway through the scan for the end record, which read as
        // damage before.
        {"a later read fails", 8192, {"--buffer-kb", "1", good}},
        {"salvaging to a file", 8192, {"--buffer-kb", "1", "--salvage", "-o", csv, good}},
        {"salvaging in a batch", 8192,
         {"--buffer-kb", "1", "--salvage", "--output-dir", dir_.PathOf("out"), good}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        ToolRun run = RunCat(c.args, ReadFailsAfter(good, c.after));
        EXPECT_EQ(run.exitCode, kIoError) << run.err;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), line);
        EXPECT_FALSE(std::filesystem::exists(csv));
        EXPECT_FALSE(std::filesystem::exists(dir_.PathOf("out/good.csv")));
    }
    EXPECT_EQ(RunCat({good}, ReadFailsAfter(good, 1 << 30)).exitCode, kOk);
}

// ---- Write errors ----------------------------------------------------------

// Each write of a workbook (into its worksheets' spools and into its
// output) fails in turn, with ENOSPC and with EIO, the last ones, made
// as the package is finished, included: the run exits 1 naming the
// output and keeps nothing.  Once the failing write is past the last
// one, the workbook is whole.
TEST_F(FaultsTest, AWorkbookWithALostRowIsNeverKept) {
    const std::string out = dir_.PathOf("out.xlsx");
    const char* const rowsRead = R"(
import sys, openpyxl
print(openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0].max_row)
)";
    for (auto [err, rows] : {std::pair{ENOSPC, 10}, std::pair{EIO, 10}, std::pair{EIO, 3000}}) {
        SCOPED_TRACE(err);
        SCOPED_TRACE(rows);
        const std::string in = dir_.Write("quarter.ssf", AsString(Rows(rows)));
        int failed = 0;
        for (int nth = 1;; ++nth) {
            ASSERT_LT(nth, 100) << "every write fails the run";
            ToolRun run = RunCat({"-o", out, in}, WithFaults({{"SSF_SHIM_FAIL_CALL", "write"},
                                                              {"SSF_SHIM_FAIL_PATH", dir_.path()},
                                                              {"SSF_SHIM_FAIL_NTH", std::to_string(nth)},
                                                              {"SSF_SHIM_FAIL_ERRNO", std::to_string(err)}}));
            if (run.exitCode == kOk) break;
            SCOPED_TRACE(nth);
            EXPECT_EQ(run.exitCode, kIoError) << run.err;
            EXPECT_EQ(run.err, "ssfcat: " + out + ": " + std::strerror(err) + "\n");
            EXPECT_EQ(dir_.List(), std::vector<std::string>{"quarter.ssf"});
            ++failed;
        }
        EXPECT_GE(failed, 2);  // one write as the cells end, one in the finish
        ToolRun read = RunTool("/usr/bin/python3", {"-c", rowsRead, out});
        EXPECT_EQ(read.out, std::to_string(rows) + "\n") << read.err;
        std::filesystem::remove(out);
    }
}

// A read the system fails in the middle of the walk, where the open's
// pre-scan read the same bytes without fault, is an I/O failure, never
// damage: exit 1, the errno's message, no damage reported.
TEST_F(FaultsTest, AReadErrorMidWalkIsAnIoErrorNotDamage) {
    const std::string good = dir_.Write("mid.ssf", AsString(Rows(2000)));
    // The open reads byte 20000 twice (the version byte's look reads a
    // window, then the module's pre-scan): the walk's read fails.
    ToolOptions faults = ReadFailsAfter(good, 20000);
    faults.setEnv.push_back({"SSF_SHIM_EIO_PASSES", "2"});
    ToolRun run = RunCat({"--buffer-kb", "1", good}, faults);
    EXPECT_EQ(run.exitCode, kIoError) << run.err;
    EXPECT_EQ(run.err, "ssfcat: " + good + ": Input/output error\n");
    EXPECT_NE(run.out.find("row 1,"), std::string::npos) << "the walk had begun";
    EXPECT_EQ(run.out.find("row 2000,"), std::string::npos);
    ToolRun batch = RunCat({"--buffer-kb", "1", "--salvage", "--output-dir", dir_.PathOf("out"),
                            "--report", dir_.PathOf("run.jsonl"), good},
                           faults);
    EXPECT_EQ(batch.exitCode, kIoError) << batch.err;
    const std::string report = dir_.Read("run.jsonl");
    EXPECT_NE(report.find("\"damage\":null"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(dir_.PathOf("out/mid.csv")));
}

// ---- Salvage --------------------------------------------------------------

// Every cut of a file, with and without --salvage: the same exit code for
// each (salvage changes what is kept, never how a file is classified).
TEST_F(FaultsTest, SalvageNeverChangesTheExitCode) {
    const Bytes whole = Rows(3);
    std::vector<std::string> cuts;
    for (size_t n = 0; n <= whole.size(); ++n)
        cuts.push_back(dir_.Write("cut" + std::to_string(n) + ".ssf",
                                  AsString(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)))));
    // Each run's codes by cut: without and with --salvage, then the same
    // with a limit that stops the longer cuts' walks (9 cells in all).
    auto codes = [&](int run, std::vector<std::string> options) {
        std::string n = std::to_string(run);
        options.insert(options.end(), {"--output-dir", dir_.PathOf("out" + n), "--report",
                                       dir_.PathOf("report" + n + ".jsonl")});
        options.insert(options.end(), cuts.begin(), cuts.end());
        RunCat(options);
        return ReportCodes(dir_.Read("report" + n + ".jsonl"));
    };
    std::map<std::string, int> plain = codes(0, {}), salvaged = codes(1, {"--salvage"});
    std::map<std::string, int> limited = codes(2, {"--max-cells", "4"});
    std::map<std::string, int> both = codes(3, {"--salvage", "--max-cells", "4"});
    ASSERT_EQ(plain.size(), cuts.size());
    for (const std::string& cut : cuts) {
        EXPECT_EQ(salvaged[cut], plain[cut]) << cut;
        EXPECT_EQ(both[cut], limited[cut]) << cut;
    }
    // Rows and columns that stop the read early, or ask for columns the
    // sheet lacks, leave a damaged file damaged too.
    int run = 4;
    for (std::vector<std::string> limit :
         {std::vector<std::string>{"--head", "1"}, {"--rows", "1:2"}, {"--columns", "D:"}}) {
        SCOPED_TRACE(limit[0]);
        std::map<std::string, int> without = codes(run++, limit);
        limit.push_back("--salvage");
        std::map<std::string, int> with = codes(run++, limit);
        for (const std::string& cut : cuts) EXPECT_EQ(with[cut], without[cut]) << cut;
        EXPECT_EQ(with[cuts[cuts.size() - 5]], kDamaged);
    }
    EXPECT_EQ(plain[cuts.back()], kOk);
    EXPECT_EQ(limited[cuts.back()], kLimitReached);
    EXPECT_EQ(plain[cuts[20]], kDamaged);  // a version byte, no whole record
    EXPECT_EQ(limited[cuts[cuts.size() - 5]], kDamaged);  // all but the end record
}

// What a salvage keeps of a read stopped mid-row is well-formed in its
// format, read back by Python's own parsers.
TEST_F(FaultsTest, SalvagedOutputsAreWellFormed) {
    const std::string quarter = dir_.Write("quarter.ssf", AsString(Rows(4)));
    const char* const check = R"(
import csv, json, sys
fmt, path = sys.argv[1], sys.argv[2]
data = open(path, encoding="utf-8", newline="").read()
assert data.endswith("\n"), repr(data[-40:])
if fmt == "jsonl":
    rows = [json.loads(line) for line in data.splitlines()]
    assert [r["row"] for r in rows] == [1, 2, 3], rows
    assert rows[2] == {"row": 3, "A": "row 3", "B": None, "C": None}, rows
elif fmt in ("csv", "tsv"):
    rows = list(csv.reader(data.splitlines(), delimiter="," if fmt == "csv" else "\t"))
    assert [len(r) for r in rows] == [3, 3, 3] and rows[2] == ["row 3", "", ""], rows
elif fmt == "table":
    assert data.splitlines()[-1].split() == ["3", "row", "3"], data
elif fmt == "html":
    assert data.rstrip().endswith("</html>") and data.count("<tr") == data.count("</tr>"), data
    last = data[data.rindex("<tr"):]
    assert last.count("<td") == 3, last
)";
    for (const char* format : {"csv", "tsv", "jsonl", "table", "html"}) {
        SCOPED_TRACE(format);
        const std::string out = dir_.PathOf(std::string("out.") + format);
        ToolRun run = RunCat({"--format", format, "--salvage", "--max-cells", "7", "-o", out, quarter});
        EXPECT_EQ(run.exitCode, kLimitReached) << run.err;
        ToolRun parsed = RunTool("/usr/bin/python3", {"-c", check, format, out});
        EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
    }
}

// ---- Batches --------------------------------------------------------------

// The run's exit code is the worst file's, not the last failure's: with
// one job the files finish in order, damaged, missing, good.
TEST_F(FaultsTest, ABatchExitsWithTheWorstFilesCode) {
    Bytes cut = Rows(3);
    cut.resize(cut.size() - 4);
    const std::string damaged = dir_.Write("damaged.ssf", AsString(cut));
    const std::string good = dir_.Write("good.ssf", AsString(Rows(3)));
    for (int run = 0; run < 3; ++run) {
        ToolRun batch = RunCat({"--output-dir", dir_.PathOf("out"), "-j", "1", damaged,
                                dir_.PathOf("missing.ssf"), good});
        EXPECT_EQ(batch.exitCode, kDamaged) << batch.err;
    }
}

// ---- Progress -------------------------------------------------------------

// Reads slowed down by the fault library make a small file take about a
// second: long enough for the bar to show a rate and the time left.
TEST_F(FaultsTest, ProgressShowsTheRateAndTheTimeLeft) {
    // 24,000 rows of 3: past the 65,536 positions between two reports.
    std::vector<std::string> inputs;
    for (int i = 0; i < 2; ++i)
        inputs.push_back(dir_.Write("slow" + std::to_string(i) + ".ssf", AsString(Rows(24000, i))));
    const Environment slow = {{"SSF_SHIM_SLOW_PATH", "slow"}, {"SSF_SHIM_SLOW_USEC", "40000"}};

    ToolRun one = RunCat({"--progress", "--buffer-kb", "32", "-o", dir_.PathOf("one.csv"),
                          inputs[0]}, WithFaults(slow));
    EXPECT_EQ(one.exitCode, kOk) << one.err;
    EXPECT_NE(one.err.find("/s  "), std::string::npos) << one.err;
    EXPECT_NE(one.err.find(" left"), std::string::npos) << one.err;

    std::vector<std::string> args = {"--progress", "--quiet", "--buffer-kb", "32", "-j", "1",
                                     "--output-dir", dir_.PathOf("out")};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ToolRun batch = RunCat(args, WithFaults(slow));
    EXPECT_EQ(batch.exitCode, kOk) << batch.err;
    EXPECT_NE(batch.err.find("1 of 2 files ["), std::string::npos) << batch.err;
    EXPECT_NE(batch.err.find(" left"), std::string::npos) << batch.err;
}

}  // namespace
}  // namespace ssftest
