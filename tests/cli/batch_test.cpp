// ssfcat's work limits, trimmed output and batch conversion, end to end:
// the built ssfcat on builder-made files in a temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cat_fixture.h"

// Each test writes SheetBuilder sheets into its own TempDir, runs the real ssfcat and compares
// what comes back: exit code, stderr, report lines or the bytes of the output tree. Where a test
// compares whole outputs, the expected bytes usually come from a plain single-file or -j 1 run, so
// batch, threaded and cluster runs are held to the simple path. Tree and ReadReport turn folders
// and reports into maps for those comparisons. RunCat returns only when the tool has ended, so the
// interruption test uses Running instead, which must be started, signalled and waited for in that
// order.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ssfwriter::Bytes;
using ssfwriter::Double;
using ssfwriter::SheetBuilder;
using ssftest::AsString;
using ssftest::RunCat;
using ssftest::RunTool;
using ssftest::TempDir;
using ssftest::ToolOptions;
using ssftest::ToolRun;

constexpr int kUsage = 2;
// Expected for the cell limit and the time limit alike, and also with --salvage, although that run
// keeps its partial output.
constexpr int kLimitReached = 6;
// 128 plus SIGINT's number, 2, as shells report an interrupted command. The test expects the same
// code after SIGTERM.
constexpr int kInterrupted = 130;

// The stream is a temporary, so it is flushed and closed at the end of the statement, and a tool
// started next sees the whole file. A file already at path is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void WriteSheet(const std::string& path, const Bytes& sheet) { WriteFile(path, AsString(sheet)); }

// A file that is missing or cannot be opened reads as an empty string, with no error. WaitForLine
// depends on this while the report does not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A closing newline adds no extra entry, but blank lines in the middle count: "a\n\nb\n" gives
// three lines. Callers use the size as a line count.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every regular file under dir, by its path relative to dir, with its
// bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> files;
    // A missing dir makes the iterator throw, which fails the test, so an expected output folder
    // that was not created cannot pass for an empty one. The map sorts by path bytes, and expected
    // lists of names must follow that order.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path().string());
    return files;
}

// A small sheet whose cells depend on n, so outputs tell files apart.
Bytes SmallSheet(int n) {
    // The filled cells span three rows and three columns, which is where the 9 positions in the
    // report test come from. The comma and quotes in row 2 make CSV quoting matter, and row 3
    // holds only its last column, so it starts with empty positions.
    SheetBuilder b(50, 3);
    b.Text(1, 1, "sheet " + std::to_string(n))
        .Number(2, 1, 0x12, 2, Double(n * 1.5))
        .Text(1, 2, "a, \"quoted\" text")
        .Number(3, 3, 0x12, 0, Double(-n))
        .End();
    return b.Data();
}

// One text at row 65535, column 1020 of a 1020-column sheet, repeated in
// each further block: 66,845,700 positions a block from under 100 bytes.
Bytes FarSheet(int blocks = 1) {
    SheetBuilder b(50, 1020);
    for (int block = 0; block < blocks; ++block) {
        // The marker separates blocks, so it goes before each one but the first. The block number
        // is also handed to Text, and a single end record closes the whole sheet.
        if (block > 0) b.BlockMarker();
        b.Text(1020, 65535, "far", 0, static_cast<uint16_t>(block));
    }
    b.End();
    return b.Data();
}

Bytes DamagedSheet() {
    Bytes cut = SmallSheet(0);
    cut.resize(cut.size() - 4);  // no end record
    return cut;
}

// ---- The JSON Lines report ---------------------------------------------

// One report line: the fields of a flat object, strings unescaped
// (\udcXX back to the byte it stands for), other values as written.
using ReportEntry = std::map<std::string, std::string>;

// On entry *i is at the opening quote; on return it is just past the closing one, ready for the
// ':' or ',' that follows.
std::string ReadJsonString(const std::string& s, size_t* i) {
    std::string value;
    for (++*i; *i < s.size() && s[*i] != '"'; ++*i) {
        char c = s[*i];
        if (c != '\\') {
            value.push_back(c);
            continue;
        }
        char e = s[++*i];
        if (e == 'u') {
            // The four hex digits start after the 'u'. Advancing by 4 leaves *i on the last digit,
            // and the loop's own increment then steps past it.
            unsigned code = static_cast<unsigned>(std::stoul(s.substr(*i + 1, 4), nullptr, 16));
            *i += 4;
            value.push_back(static_cast<char>(code >= 0xDC00 ? code - 0xDC00 : code));
        } else {
            // An escaped quote or backslash stands for itself; only n, t and r need translating
            // here.
            value.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
        }
    }
    ++*i;
    return value;
}

ReportEntry ParseReportLine(const std::string& line) {
    ReportEntry entry;
    // Starts past the '{'. The loop ends at the closing '}', since only a quote can begin another
    // key.
    size_t i = 1;
    while (i < line.size() && line[i] == '"') {
        std::string key = ReadJsonString(line, &i);
        ++i;  // ':'
        if (line[i] == '"') {
            entry[key] = ReadJsonString(line, &i);
        } else {
            // Numbers and null run up to the next ',' or '}' and are kept as text, which is why
            // tests compare with "9" or "null" rather than with values.
            size_t end = line.find_first_of(",}", i);
            entry[key] = line.substr(i, end - i);
            i = end;
        }
        if (line[i] == ',') ++i;
    }
    return entry;
}

// The report's entries by input path.
std::map<std::string, ReportEntry> ReadReport(const std::string& path) {
    std::map<std::string, ReportEntry> entries;
    for (const std::string& line : Lines(ReadFile(path))) {
        // EXPECT rather than ASSERT, because an ASSERT needs a function returning void.
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
        ReportEntry e = ParseReportLine(line);
        // A second line for the same path replaces the first, so a test that checks the number of
        // entries counts distinct inputs, not lines.
        entries[e["path"]] = e;
    }
    return entries;
}

// ---- Limits and trimming -------------------------------------------------

TEST(SsfcatLimits, CellLimitStopsTheAmplifyingFileAndKeepsNothing) {
    TempDir dir;
    std::string far = dir.PathOf("far.ssf");
    WriteSheet(far, FarSheet(4));
    std::string out = dir.PathOf("far.csv");
    // Runs without --trim, so empty positions are written as commas and the output grows with the
    // positions walked, not with the four texts stored.
    ToolRun r = RunCat({"--max-cells", "1000000", "-o", out, far});
    EXPECT_EQ(r.exitCode, kLimitReached) << r.err;
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(far), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1000000 cells"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    // The one file left is the input, far.ssf.
    EXPECT_EQ(Tree(dir.path()).size(), 1u) << "no temporary file is left";

    r = RunCat({"--max-cells", "1000000", "--salvage", "-o", out, far});
    EXPECT_EQ(r.exitCode, kLimitReached) << r.err;
    // A thousand positions a row of 1020: every comma and line end of
    // the first million positions, nothing past them, and the row the
    // limit cut short ended too.
    std::string kept = ReadFile(out);
    // 1000000 / 1020 is 980 full rows, or 999,600 positions. The remaining 400 positions start row
    // 981, which accounts for the + 1.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1000000 / 1020 + 1);
    EXPECT_EQ(kept.back(), '\n');
    // The first text sits in row 65535, far beyond row 981, so finding it would mean the walk went
    // on past the limit.
    EXPECT_EQ(kept.find("far"), std::string::npos);
}

TEST(SsfcatLimits, DefaultLimitStopsBlocksOfFarCells) {
    TempDir dir;
    std::string far = dir.PathOf("blocks.ssf");
    WriteSheet(far, FarSheet(2));  // twice 66.8 million positions
    // No --max-cells here: the built-in limit of 100,000,000 must apply. One block of 66,845,700
    // positions fits under it and the second crosses it, at 133,691,400 in total. Trimming
    // shortens the output but does not reduce the positions counted.
    ToolRun r = RunCat({"--trim", far});
    EXPECT_EQ(r.exitCode, kLimitReached) << r.err;
    EXPECT_NE(r.err.find("100000000 cells"), std::string::npos) << r.err;
}

TEST(SsfcatLimits, TimeLimitStopsALongWalk) {
    TempDir dir;
    std::string far = dir.PathOf("long.ssf");
    WriteSheet(far, FarSheet(32));  // 2.1 thousand million positions
    // The cell limit is raised to 100,000,000,000, far above the 2,139,062,400 positions of the 32
    // blocks, so only the clock can stop this run.
    ToolRun r = RunCat({"--trim", "--max-cells", "100000000000", "--max-seconds", "0.2", far});
    EXPECT_EQ(r.exitCode, kLimitReached) << r.err;
    // Compares the whole of stderr, so the time must be printed as it was given and no second
    // message may follow.
    EXPECT_EQ(r.err, "ssfcat: " + far + ": stopped at the time limit of 0.2 seconds\n");
}

TEST(SsfcatTrim, FarCellBecomesItsRowAfterEmptyLines) {
    TempDir dir;
    std::string far = dir.PathOf("far.ssf");
    WriteSheet(far, FarSheet());
    // One block stays under the default cell limit, so this run completes without raising it.
    ToolRun r = RunCat({"--trim", far});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 65535u);
    // Column 1020 has 1019 separators before it. Trimming drops trailing empty positions, never
    // leading ones.
    EXPECT_EQ(lines.back(), std::string(1019, ',') + "far");
    // Each empty row is "" (a blank line is one a reader skips).
    EXPECT_EQ(lines.front(), "\"\"");
    // 65534 empty rows of two quotes and a newline take 3 bytes each; the last row takes 1019
    // commas, 3 letters and a newline. That makes 197,625 bytes.
    EXPECT_EQ(r.out.size(), 65534u * 3 + 1019 + 3 + 1);

    // JSON Lines numbers its rows: only the row with a cell is written.
    r = RunCat({"--trim", "--format", "jsonl", far});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(Lines(r.out).size(), 1u) << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("\"row\":65535"), std::string::npos) << r.out.substr(0, 200);
    // AMF is column 1020 in spreadsheet letters: 1 * 676 + 13 * 26 + 6.
    EXPECT_NE(r.out.find("\"AMF\":\"far\""), std::string::npos) << r.out.substr(0, 200);
}

// ---- Batch results and the report ----------------------------------------

TEST(SsfcatBatch, EachFileGetsItsOwnResultOutputAndReportLine) {
    TempDir dir;
    WriteSheet(dir.PathOf("in/good1.ssf"), SmallSheet(1));
    WriteSheet(dir.PathOf("in/good2.ssf"), SmallSheet(2));
    WriteSheet(dir.PathOf("in/damaged.ssf"), DamagedSheet());
    WriteFile(dir.PathOf("in/notes.ssf"), "these are notes, not a sheet\n");
    std::string missing = dir.PathOf("in/missing.ssf");
    std::string report = dir.PathOf("run.jsonl");
    std::vector<std::string> inputs = {dir.PathOf("in/good1.ssf"), dir.PathOf("in/damaged.ssf"),
                                       dir.PathOf("in/notes.ssf"), missing, dir.PathOf("in/good2.ssf")};
    std::vector<std::string> args = {"--output-dir", dir.PathOf("out"), "--report", report, "-j", "3"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ToolRun r = RunCat(args);
    // The files end with 0, 4, 3, 1 and 0, and the batch returns the highest of them.
    EXPECT_EQ(r.exitCode, 4) << "the worst file's code: " << r.err;

    struct Expected {
        std::string path;
        std::string code, result, output;
    } expected[] = {
        {inputs[0], "0", "ok", dir.PathOf("out/good1.csv")},
        {inputs[1], "4", "damaged", ""},
        {inputs[2], "3", "not-enable", ""},
        {inputs[3], "1", "io-error", ""},
        {inputs[4], "0", "ok", dir.PathOf("out/good2.csv")},
    };
    std::map<std::string, ReportEntry> entries = ReadReport(report);
    // The missing file has its own line as well, so a failure to open still counts as a reported
    // result.
    ASSERT_EQ(entries.size(), 5u) << ReadFile(report);
    for (const Expected& e : expected) {
        ReportEntry& got = entries[e.path];
        EXPECT_EQ(got["code"], e.code) << e.path;
        EXPECT_EQ(got["result"], e.result) << e.path;
        if (e.output.empty()) {
            // A failed file has no output to name, and its error text must carry the input path so
            // that the line is useful on its own.
            EXPECT_EQ(got["output"], "null") << e.path;
            EXPECT_NE(got["error"].find(e.path), std::string::npos) << got["error"];
            EXPECT_NE(r.err.find(got["error"]), std::string::npos) << "stderr names it too";
        } else {
            EXPECT_EQ(got["output"], e.output);
            EXPECT_EQ(got["error"], "null");
            // Converts the same input alone to stdout, which gives the expected bytes and the
            // expected byte count together.
            ToolRun alone = RunCat({e.path});
            EXPECT_EQ(ReadFile(e.output), alone.out) << "the same as a single conversion";
            EXPECT_EQ(got["bytes"], std::to_string(alone.out.size()));
            EXPECT_EQ(got["cells"], "9") << "3 rows of 3 positions";
        }
    }
    EXPECT_EQ(Tree(dir.PathOf("out")).size(), 2u) << "only the good files' outputs";
    std::string summary = Lines(r.err).back();
    // The failure counts are listed by exit code. The 18 cells checked below are 9 from each good
    // file; the failed files add nothing.
    EXPECT_NE(summary.find("5 files: 2 ok, 3 failed (exit 1: 1, exit 3: 1, exit 4: 1)"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("18 cells"), std::string::npos) << summary;
}

TEST(SsfcatBatch, CollidingNamesGetSuffixesAndInputsAreNeverReplaced) {
    TempDir dir;
    WriteSheet(dir.PathOf("a/q.ssf"), SmallSheet(1));
    WriteSheet(dir.PathOf("b/q.ssf"), SmallSheet(2));
    // An input that sits where the first output would go.
    WriteSheet(dir.PathOf("out/q.csv"), SmallSheet(3));
    ToolRun r = RunCat({"--output-dir", dir.PathOf("out"), dir.PathOf("a/q.ssf"), dir.PathOf("b/q.ssf"),
                        dir.PathOf("out/q.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Rebuilds the sheet rather than trusting an earlier read, since the run could have changed
    // the file.
    Bytes sheet3 = SmallSheet(3);
    EXPECT_TRUE(ReadFile(dir.PathOf("out/q.csv")) == AsString(sheet3))
        << "the input is untouched";
    // Plain q.csv is taken by an input, so the suffixes start at 2 and follow the order of the
    // arguments: a/q.ssf gets q-2, b/q.ssf gets q-3 and out/q.csv itself gets q-4.
    EXPECT_EQ(ReadFile(dir.PathOf("out/q-2.csv")), RunCat({dir.PathOf("a/q.ssf")}).out);
    EXPECT_EQ(ReadFile(dir.PathOf("out/q-3.csv")), RunCat({dir.PathOf("b/q.ssf")}).out);
    EXPECT_EQ(ReadFile(dir.PathOf("out/q-4.csv")), RunCat({dir.PathOf("out/q.csv")}).out);
}

TEST(SsfcatBatch, ManyThreadsWriteWhatOneThreadWrites) {
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 24; ++i) {
        inputs.push_back(dir.PathOf("in/s" + std::to_string(i) + ".ssf"));
        SheetBuilder b(50, 8);
        // Sizes grow from 200 rows to 430, so threads finish at different times. The number lands
        // in column 2 + row % 7, between 2 and 8, which stays inside the 8 columns declared.
        for (uint16_t row = 1; row <= 200 + i * 10; ++row)
            b.Text(1, row, "row " + std::to_string(row))
                .Number(static_cast<uint16_t>(2 + row % 7), row, 0x12, 2, Double(row * 0.25 + i));
        b.End();
        WriteSheet(inputs.back(), b.Data());
    }
    for (const char* format : {"csv", "jsonl", "html"}) {
        std::vector<std::string> one = {"--format", format, "-j", "1", "--output-dir",
                                        dir.PathOf(std::string("one-") + format)};
        std::vector<std::string> eight = {"--format", format, "-j", "8", "--output-dir",
                                          dir.PathOf(std::string("eight-") + format)};
        one.insert(one.end(), inputs.begin(), inputs.end());
        eight.insert(eight.end(), inputs.begin(), inputs.end());
        ASSERT_EQ(RunCat(one).exitCode, 0);
        ASSERT_EQ(RunCat(eight).exitCode, 0);
        auto serial = Tree(dir.PathOf(std::string("one-") + format));
        // Checked apart from the comparison below, because two equally incomplete trees would
        // still be equal.
        EXPECT_EQ(serial.size(), inputs.size());
        EXPECT_EQ(serial, Tree(dir.PathOf(std::string("eight-") + format))) << format;
    }
}

TEST(SsfcatBatch, RecursiveWalkIsSortedAndSkipsTheOutputFolder) {
    TempDir dir;
    WriteSheet(dir.PathOf("tree/b.ssf"), SmallSheet(1));
    WriteSheet(dir.PathOf("tree/a/z.ssf"), SmallSheet(2));
    WriteSheet(dir.PathOf("tree/a/y.ssf"), SmallSheet(3));
    WriteFile(dir.PathOf("tree/c.txt"), "not a sheet");
    ::mkfifo((dir.PathOf("tree/pipe")).c_str(), 0600);  // skipped: it would block
    // A previous run's outputs inside the tree are not inputs.
    WriteSheet(dir.PathOf("tree/out/old.csv"), SmallSheet(4));
    std::string report = dir.PathOf("run.jsonl");
    ToolRun r = RunCat({"--recursive", "-j", "1", "--output-dir", dir.PathOf("tree/out"), "--report",
                        report, dir.PathOf("tree")});
    // c.txt is not a sheet by its first bytes: the walk leaves it out.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Reads the lines directly, because ReadReport returns a map sorted by path and would hide the
    // order. With -j 1 the report follows the order of the walk.
    std::vector<std::string> order;
    for (const std::string& line : Lines(ReadFile(report)))
        order.push_back(ParseReportLine(line)["path"]);
    EXPECT_EQ(order, (std::vector<std::string>{dir.PathOf("tree/a/y.ssf"), dir.PathOf("tree/a/z.ssf"),
                                               dir.PathOf("tree/b.ssf")}));
    // The folder below the walked root is repeated under the output folder: tree/a/y.ssf becomes
    // out/a/y.csv.
    EXPECT_TRUE(fs::exists(dir.PathOf("tree/out/a/y.csv")));
    EXPECT_TRUE(fs::exists(dir.PathOf("tree/out/a/z.csv")));
    EXPECT_TRUE(fs::exists(dir.PathOf("tree/out/b.csv")));
}

// The output directory named as the walk converts in place, beside the
// inputs; a batch that finds nothing to convert is refused as the same
// command without --output-dir is, never reported as a success.
TEST(SsfcatBatch, InPlaceConvertsAndAnEmptyWalkIsRefused) {
    TempDir dir;
    WriteSheet(dir.PathOf("tree/b.ssf"), SmallSheet(1));
    WriteSheet(dir.PathOf("tree/a/y.ssf"), SmallSheet(3));
    // Here the output folder is the walk's own root. Skipping it, as a nested output folder is
    // skipped, would leave nothing to convert.
    ToolRun inPlace = RunCat({"-r", "-j", "1", "--output-dir", dir.PathOf("tree"), dir.PathOf("tree")});
    EXPECT_EQ(inPlace.exitCode, 0) << inPlace.err;
    EXPECT_NE(inPlace.err.find("2 files: 2 ok"), std::string::npos) << inPlace.err;
    EXPECT_EQ(ReadFile(dir.PathOf("tree/b.csv")), RunCat({dir.PathOf("tree/b.ssf")}).out);
    EXPECT_TRUE(fs::exists(dir.PathOf("tree/a/y.csv")));

    fs::create_directories(dir.PathOf("empty"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", dir.PathOf("empty")},
          std::vector<std::string>{"-r", "--output-dir", dir.PathOf("o"), dir.PathOf("empty")}}) {
        ToolRun run = RunCat(args);
        EXPECT_EQ(run.exitCode, kUsage) << run.err;
        // rfind with position 0 can only match at the start, so this checks that stderr begins
        // with the message.
        EXPECT_EQ(run.err.rfind("ssfcat: no input files", 0), 0u) << run.err;
    }
}

// The walk takes the files whose first bytes are a sheet's, whatever
// their names, filtered by the globs; a named file is always tried; the
// output tree mirrors the input tree, so equal names in different
// directories keep their names.
TEST(SsfcatBatch, RecursiveWalkPicksSheetsAndMirrorsTheTree) {
    TempDir dir;
    WriteSheet(dir.PathOf("arch/a/b/q.ssf"), SmallSheet(1));
    WriteSheet(dir.PathOf("arch/c/q.ssf"), SmallSheet(2));
    // Differs from its neighbour only in case. The two outputs, Q.csv and q.csv, stay apart
    // without a suffix, which needs a case-sensitive file system.
    WriteSheet(dir.PathOf("arch/c/Q.SSF"), SmallSheet(3));
    WriteSheet(dir.PathOf("arch/c/noext"), SmallSheet(4));
    WriteSheet(dir.PathOf("arch/skip/q.ssf"), SmallSheet(5));
    WriteFile(dir.PathOf("arch/readme.txt"), "not a sheet\n");
    WriteFile(dir.PathOf("arch/tiny.ssf"), "abc");
    ToolRun r = RunCat({"-r", "--quiet", "--output-dir", dir.PathOf("out"), "--exclude", "skip",
                        dir.PathOf("arch")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // readme.txt and tiny.ssf are passed over without a message or an error code: a walked file
    // that is no sheet is not a failure.
    EXPECT_EQ(r.err, "");
    auto csv = [&](const char* input) { return RunCat({dir.PathOf(input)}).out; };
    EXPECT_EQ(Tree(dir.PathOf("out")),
              (std::map<std::string, std::string>{{"a/b/q.csv", csv("arch/a/b/q.ssf")},
                                                  {"c/Q.csv", csv("arch/c/Q.SSF")},
                                                  {"c/noext.csv", csv("arch/c/noext")},
                                                  {"c/q.csv", csv("arch/c/q.ssf")}}));

    struct Case {
        std::vector<std::string> globs;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {{"--include", "*.ssf"}, {"a/b/q.csv", "c/q.csv", "skip/q.csv"}},
        {{"--include", "*.ssf", "--include", "noext"},
         {"a/b/q.csv", "c/noext.csv", "c/q.csv", "skip/q.csv"}},
        {{"--include", "c/*"}, {"c/Q.csv", "c/noext.csv", "c/q.csv"}},
        {{"--exclude", "q.ssf"}, {"c/Q.csv", "c/noext.csv"}},
        {{"--exclude", "a/b"}, {"c/Q.csv", "c/noext.csv", "c/q.csv", "skip/q.csv"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A fresh folder for each case, so outputs of an earlier one cannot be listed again.
        std::string out = dir.PathOf("globs" + std::to_string(i));
        std::vector<std::string> args = {"-r", "-q", "--output-dir", out};
        args.insert(args.end(), cases[i].globs.begin(), cases[i].globs.end());
        args.push_back(dir.PathOf("arch"));
        EXPECT_EQ(RunCat(args).exitCode, 0) << i;
        std::vector<std::string> outputs;
        for (const auto& [name, bytes] : Tree(out)) outputs.push_back(name);
        EXPECT_EQ(outputs, cases[i].outputs) << i;
    }

    // Named, a file that is no sheet is tried, and fails as one.
    ToolRun named = RunCat({"-r", "-q", "--output-dir", dir.PathOf("named"), dir.PathOf("arch/readme.txt"),
                            dir.PathOf("arch/c")});
    EXPECT_EQ(named.exitCode, 3);
    // -q silences the summary but not the error of a failed file.
    EXPECT_EQ(named.err, "ssfcat: " + dir.PathOf("arch/readme.txt") +
                             ": not an Enable SpreadSheet file\n");
    // The other argument is still converted after the failure: q.csv, Q.csv and noext.csv from
    // arch/c.
    EXPECT_EQ(Tree(dir.PathOf("named")).size(), 3u);
}

TEST(SsfcatBatch, FilesFromListsTakeAwkwardNames) {
    TempDir dir;
    // The names cover spaces at either end, a missing extension, valid UTF-8, a byte that is not
    // UTF-8, and characters that the JSON report has to escape.
    const std::vector<std::string> names = {"with space.ssf", " leading and trailing ",
                                            "-dash.ssf", "caf\xc3\xa9.ssf", "bad\xff-byte.ssf",
                                            "quote\"and\\back.ssf"};
    std::string lines, nuls;
    for (size_t i = 0; i < names.size(); ++i) {
        WriteSheet(dir.PathOf("in/" + names[i]), SmallSheet(static_cast<int>(i)));
        lines += dir.PathOf("in/" + names[i]) + "\n";
        nuls += dir.PathOf("in/" + names[i]) + '\0';
    }
    // A newline in a name would split it in a line-based list, so this file goes only into the
    // NUL-separated one. That is the + 1 in the last case below.
    std::string newline = dir.PathOf("in/two\nlines.ssf");
    WriteSheet(newline, SmallSheet(9));
    nuls += newline + '\0';
    WriteFile(dir.PathOf("list.txt"), lines + "\n");  // an empty line is skipped

    struct Case {
        std::vector<std::string> args;
        std::string input;  // standard input
        size_t files;
    } cases[] = {
        {{"--files-from", dir.PathOf("list.txt")}, "", names.size()},
        {{"--files-from", "-"}, lines, names.size()},
        {{"--files-from", "-", "-0"}, nuls, names.size() + 1},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps names from colliding with the previous run's outputs
        // and gaining suffixes.
        TempDir out;
        std::vector<std::string> args = {"--output-dir", out.PathOf("csv"), "--report",
                                         out.PathOf("run.jsonl")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolOptions options;
        options.input = c.input;
        ToolRun r = RunCat(args, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::map<std::string, ReportEntry> report = ReadReport(out.PathOf("run.jsonl"));
        EXPECT_EQ(report.size(), c.files);
        for (auto& [path, entry] : report) {
            EXPECT_EQ(entry["result"], "ok") << path;
            // Looks the output up through the report, which also proves that the awkward path
            // survived the escaping and ReadJsonString.
            EXPECT_EQ(ReadFile(entry["output"]), RunCat({path}).out) << path;
        }
        EXPECT_TRUE(fs::exists(out.PathOf("csv/with space.csv")));
        EXPECT_TRUE(fs::exists(out.PathOf("csv/ leading and trailing .csv")));
        EXPECT_TRUE(fs::exists(out.PathOf("csv/bad\xff-byte.csv")));
    }
}

TEST(SsfcatBatch, DatabaseOutputIsRefusedPerFile) {
    TempDir dir;
    WriteSheet(dir.PathOf("a.ssf"), SmallSheet(1));
    ToolRun r = RunCat({"--format", "sqlite", "--output-dir", dir.PathOf("out"), dir.PathOf("a.ssf")});
    // The same value as kUsage: the format and --output-dir do not go together.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("-o"), std::string::npos) << r.err;
}

TEST(SsfcatBatch, WorkbookPerInput) {
    TempDir dir;
    WriteSheet(dir.PathOf("a.ssf"), SmallSheet(1));
    WriteSheet(dir.PathOf("b.ssf"), SmallSheet(2));
    ToolRun r = RunCat({"--format", "xlsx", "--output-dir", dir.PathOf("out"), dir.PathOf("a.ssf"),
                        dir.PathOf("b.ssf")});
    // Workbook support is optional in the build, so a tool without it skips the test instead of
    // failing.
    if (r.err.find("not built with xlsx") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A workbook is a ZIP archive, and those start with the letters PK.
    for (const char* name : {"out/a.xlsx", "out/b.xlsx"})
        EXPECT_EQ(ReadFile(dir.PathOf(name)).substr(0, 2), "PK") << name;
    EXPECT_EQ(Tree(dir.PathOf("out")).size(), 2u);
}

// ---- Interruption ----------------------------------------------------------

// A running ssfcat that the test can signal.
class Running {
public:
    Running(const std::vector<std::string>& args, const std::string& errPath) {
        std::vector<std::string> argv = {SSFCAT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        // Points into the strings of argv, so argv must be complete before this loop and outlive
        // the spawn. posix_spawn also needs the null pointer that ends the list.
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // stderr goes to a file, not a pipe, so the child cannot block on a full pipe and the test
        // can read the text after the child has ended.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child starts with SIGINT at its default, as under a shell.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // The set above has no effect without this flag. An ignored signal stays ignored across
        // exec, so a test started with SIGINT ignored would otherwise pass that on.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        // On failure the function returns an error number and the pid cannot be relied on, so it
        // is set back to -1 for started() and the destructor to see.
        if (posix_spawn(&pid_, SSFCAT, &actions, &attributes, pointers.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // Covers a test that leaves early through an ASSERT and a Wait that timed out: the child is
    // killed and then reaped, so no long walk outlives the test.
    ~Running() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Needs a child that has started and has not been reaped. With pid_ at -1, kill would address
    // every process the caller may signal.
    void Signal(int signal) { ::kill(pid_, signal); }
    // The exit code, or -1 when it did not end within a minute (it is
    // then killed).
    int Wait() {
        // 6000 polls of 10 ms make the minute. After that pid_ keeps its value, and it is the
        // destructor that kills the child.
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is reaped and its number may be reused, so the destructor must not
                // signal it any more.
                pid_ = -1;
                // Death by a signal also gives -1. An expected 130 therefore proves that ssfcat
                // caught the signal and exited by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

// Waits (a minute at most) until the file holds a whole line.
bool WaitForLine(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
        // A newline shows that the line is complete, whereas a file that merely exists might hold
        // only part of one.
        if (ReadFile(path).find('\n') != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SsfcatBatch, InterruptStopsCleanlyWithTheFinishedFilesReported) {
    for (int signal : {SIGINT, SIGTERM}) {
        TempDir dir;
        // A quick file first, then walks long enough to be cut short.
        std::vector<std::string> args = {"--output-dir", dir.PathOf("out"), "--report",
                                         dir.PathOf("run.jsonl"), "-j", "2", "--max-cells",
                                         "100000000000", "--trim", dir.PathOf("in/0-quick.ssf")};
        WriteSheet(dir.PathOf("in/0-quick.ssf"), SmallSheet(0));
        for (int i = 1; i <= 20; ++i) {
            std::string path = dir.PathOf("in/" + std::to_string(i) + "-far.ssf");
            // Eight blocks are 534,765,600 positions, over the default cell limit, so the raised
            // --max-cells leaves the signal as the thing that ends these walks.
            WriteSheet(path, FarSheet(8));
            args.push_back(path);
        }
        Running run(args, dir.PathOf("err.txt"));
        ASSERT_TRUE(run.started());
        // Signalling before the first report line could stop the quick file too, and there would
        // be no finished file to check.
        ASSERT_TRUE(WaitForLine(dir.PathOf("run.jsonl")));
        run.Signal(signal);
        EXPECT_EQ(run.Wait(), kInterrupted) << ReadFile(dir.PathOf("err.txt"));

        std::map<std::string, ReportEntry> report = ReadReport(dir.PathOf("run.jsonl"));
        ASSERT_EQ(report[dir.PathOf("in/0-quick.ssf")]["result"], "ok");
        // Collects the outputs of files reported as ok. A long walk may have finished before the
        // signal, so the set is taken from the report and not assumed to hold only the quick file.
        std::set<std::string> kept;
        for (auto& [path, entry] : report) {
            if (entry["result"] == "ok") kept.insert(fs::path(entry["output"]).filename());
            else
                EXPECT_EQ(entry["result"], "interrupted") << path;
        }
        std::set<std::string> present;
        for (const auto& [name, bytes] : Tree(dir.PathOf("out"))) present.insert(name);
        // Equal in both directions: a leftover temporary file would be extra, and a finished
        // output that was removed would be absent. Bare file names suffice because these outputs
        // share one flat folder.
        EXPECT_EQ(present, kept) << "no partial or temporary file";
        // There are 21 inputs and two threads, so a report naming all of them would mean that
        // queued files were still taken up.
        EXPECT_LT(report.size(), 21u) << "no new file starts after the signal";
        EXPECT_NE(ReadFile(dir.PathOf("err.txt")).find("interrupted"), std::string::npos);
    }
}

// ---- Beyond one machine ----------------------------------------------------

// A batch of small files and their -j 1 conversions.
struct SmallBatch {
    explicit SmallBatch(const TempDir& dir) {
        for (int i = 0; i < 6; ++i) {
            // One name holds spaces, "with space 2.ssf", so a recipe that loses its quoting fails.
            std::string name = (i == 2 ? "with space " : "s") + std::to_string(i) + ".ssf";
            names.push_back(name);
            WriteSheet(dir.PathOf("src/" + name), SmallSheet(i));
        }
        std::vector<std::string> args = {"-j", "1", "--output-dir", dir.PathOf("serial")};
        for (const std::string& n : names) args.push_back(dir.PathOf("src/" + n));
        // EXPECT, since an ASSERT cannot be used in a constructor. The tests compare with serial,
        // so a failed run here shows up there as well.
        EXPECT_EQ(RunCat(args).exitCode, 0);
        serial = Tree(dir.PathOf("serial"));
        EXPECT_EQ(serial.size(), names.size());
    }
    std::vector<std::string> names;
    std::map<std::string, std::string> serial;
};

// GNU parallel over "ssh" to a host that is this machine: the fake ssh
// runs the command in another folder, so inputs really travel there with
// --transferfile and outputs come back with --return.
TEST(ClusterRecipes, GnuParallelOverSshMatchesOneThread) {
    TempDir dir;
    SmallBatch batch(dir);
    std::string fakeSsh = dir.PathOf("fake-ssh");
    WriteFile(fakeSsh,
              "#!/bin/sh\n"
              "# fake-ssh [options] HOST [--] COMMAND: COMMAND in $FAKE_REMOTE\n"
              "while [ $# -gt 0 ]; do case $1 in -o|-p|-l) shift 2;; -*) shift;; *) break;; "
              "esac; done\n"
              "shift\n"
              "[ \"${1:-}\" = -- ] && shift\n"
              "cd \"$FAKE_REMOTE\" && exec sh -c \"$*\"\n");
    fs::permissions(fakeSsh, fs::perms::owner_all);
    fs::create_directories(dir.PathOf("remote"));
    std::string list;
    // Relative names, resolved against the working directory src. The same relative path is then
    // used on the fake remote and for the returned file.
    for (const std::string& n : batch.names) list += n + '\0';

    ToolOptions options;
    options.input = list;
    options.workingDirectory = dir.PathOf("src");
    // Without SHELL (as under a bare CI runner) parallel guesses the shell
    // from its parent, a test binary here, and quotes the remote command
    // for the wrong one; name the shell the fake remote runs.
    options.setEnv = {{"FAKE_REMOTE", dir.PathOf("remote")},
                      {"RSYNC_OLD_ARGS", "1"},
                      {"PARALLEL_SHELL", "/bin/sh"}};
    // 2/node1 allows two jobs at once on the host node1. {} is the input name and {.} the name
    // without its extension, so s0.ssf is sent over, converted to s0.csv there and fetched back.
    // The job log is what the resumed run below reads.
    std::vector<std::string> recipe = {
        "-0", "--will-cite", "--ssh", fakeSsh, "--sshlogin", "2/node1", "--transferfile", "{}",
        "--return", "{.}.csv", "--cleanup", "--joblog", dir.PathOf("convert.joblog"),
        SSFCAT, "-o", "{.}.csv", "{}"};
    ToolRun r = RunTool("/usr/bin/parallel", recipe, options);
    // A parallel that cannot be started fails the test with this hint; it is not skipped.
    ASSERT_EQ(r.failure, "") << "GNU parallel (Debian package parallel) is needed";
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& n : batch.names) {
        // Cuts the four characters of ".ssf" to get the name under which the serial run stored its
        // result.
        std::string csv = n.substr(0, n.size() - 4) + ".csv";
        EXPECT_EQ(ReadFile(dir.PathOf("src/" + csv)), batch.serial[csv]) << csv;
    }
    EXPECT_TRUE(Tree(dir.PathOf("remote")).empty()) << "--cleanup removed the remote copies";
    std::vector<std::string> log = Lines(ReadFile(dir.PathOf("convert.joblog")));
    // One line for each job after a header line, so 7 for the 6 files.
    EXPECT_EQ(log.size(), batch.names.size() + 1);

    // A resumed run finds every job done and runs none.
    recipe.insert(recipe.begin() + 1, "--resume");
    r = RunTool("/usr/bin/parallel", recipe, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An unchanged line count shows that no job ran again, since each one would add a line.
    EXPECT_EQ(Lines(ReadFile(dir.PathOf("convert.joblog"))).size(), log.size());
}

TEST(ClusterRecipes, SlurmArrayTasksTogetherMatchOneThread) {
    TempDir dir;
    SmallBatch batch(dir);
    std::string list;
    for (const std::string& n : batch.names) list += dir.PathOf("src/" + n) + "\n";
    WriteFile(dir.PathOf("files.txt"), list);
    // Found from this source file's own path, so the test needs the source tree where it was
    // compiled.
    std::string script =
        (fs::path(__FILE__).parent_path() / "../../scripts/slurm_convert.sh").string();
    std::map<std::string, std::string> together;
    // The ids run from 10 to 13 with a minimum of 10, so a script that took the raw id as its
    // share would fail. The tasks run one after another, and their outputs are read from out/0 to
    // out/3.
    for (int task = 0; task < 4; ++task) {
        ToolOptions options;
        options.setEnv = {{"SSFCAT", SSFCAT},
                          {"SLURM_ARRAY_TASK_ID", std::to_string(10 + task)},
                          {"SLURM_ARRAY_TASK_MIN", "10"},
                          {"SLURM_ARRAY_TASK_COUNT", "4"},
                          {"SLURM_CPUS_PER_TASK", "2"}};
        ToolRun r = RunTool("/bin/bash", {script, dir.PathOf("files.txt"), dir.PathOf("out")}, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Each task's folder holds its own report beside the outputs. It is left out because the
        // serial tree has no such file.
        for (auto& [name, bytes] : Tree(dir.PathOf("out/" + std::to_string(task))))
            if (name != "report.jsonl") together[name] = bytes;
    }
    // Together the four shares must give each of the 6 files with the serial bytes; a file that no
    // task took would be absent here.
    EXPECT_EQ(together, batch.serial);
}

}  // namespace
