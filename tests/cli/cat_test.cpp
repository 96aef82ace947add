// ssfcat as a command: exit codes and error lines for every failure
// class, output files that are complete or absent, standard input,
// several files, descriptions and versions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cat_fixture.h"

namespace ssftest {
namespace {

using ssfwriter::Bytes;
using ssfwriter::Double;
using ssfwriter::SheetBuilder;

// The exit statuses ssfcat is held to. When inputs fail in different ways the run ends with the
// worst one: a missing and a damaged file together give 4, not 1.
constexpr int kOk = 0;
constexpr int kIoError = 1;
constexpr int kUsage = 2;
constexpr int kNotSpreadsheet = 3;
constexpr int kDamaged = 4;
constexpr int kModuleError = 5;

// The builder takes the column before the row, so these cells are A1, B1 and A2. B2 gets no record
// at all, which makes it the empty cell that the CSV, JSON and --info tests expect to see.
Bytes SmallSheet() {
    SheetBuilder b = Sheet(2);
    b.Text(1, 1, "a").Number(2, 1, 0x03, 1, Double(2)).Text(1, 2, "b").End();
    return b.Data();
}
// The comma after b stands for the absent B2: rows are filled up to the sheet's two columns.
const char* const kSmallCsv = "a,2\nb,\n";
// Its records: the widths, three cells and the end.
constexpr int kSmallSheetRecords = 5;

// A sheet that stops before its end record.
Bytes TruncatedSheet() {
    SheetBuilder b = Sheet(2);
    b.Text(1, 1, "kept").Text(2, 1, "also").End();
    // The end record is written first and the last four bytes are then cut off. Both text cells
    // stay whole, so --salvage can still give back "kept,also".
    return b.Cut(b.size() - 4);
}

// Enough rows that the output outgrows any pipe buffer.
Bytes LargeSheet() {
    SheetBuilder b = Sheet(8);
    // 160,000 number cells. The value row * 10 + column differs for each cell (row 3, column 2
    // holds 32), so a misplaced cell would change the output.
    for (uint16_t row = 1; row <= 20000; ++row)
        for (uint16_t column = 1; column <= 8; ++column)
            b.Number(column, row, 0x03, 2, Double(row * 10.0 + column));
    b.End();
    return b.Data();
}

// gtest builds a new fixture object for each test, so each one starts with its own directory. The
// tests that compare a whole directory listing depend on that.
class CatTest : public ::testing::Test {
protected:
    TempDir dir_;
};

// Two tables are run because the two kinds of failure print differently. A mistake on the command
// line gives a reason followed by a hint to --help, while a failure tied to a file or the module
// gives exactly one line.
TEST_F(CatTest, EachFailureHasItsExitCodeAndOneLine) {
    const std::string good = dir_.Write("good.ssf", AsString(SmallSheet()));
    dir_.Write("empty.ssf", std::string());
    // The length has to be given: the first byte is a NUL, so a string made from the literal alone
    // would be empty and repeat the case above.
    dir_.Write("five.ssf", std::string("\x00\x00\x00\x23\x00", 5));
    dir_.Write("text.ssf", std::string("name,amount\nwidgets,12\n") + std::string(40, ' '));
    dir_.Write("truncated.ssf", AsString(TruncatedSheet()));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // Empty where only the exit code and the "ssfcat: " prefix matter. In cases it must equal
        // the whole first line; in commandLine it is a prefix, and a trailing newline there pins
        // the end of the reason.
        std::string stderrLine;  // after "ssfcat: "
    };
    const Case cases[] = {
        {{good}, kOk, ""},
        {{"--format", "CSV", good}, kOk, ""},  // names ignore case, as extensions do
        {{dir_.PathOf("missing.ssf")}, kIoError, dir_.PathOf("missing.ssf") + ": No such file or directory"},
        {{dir_.path()}, kIoError, dir_.path() + ": Is a directory"},
        {{dir_.PathOf("empty.ssf")}, kNotSpreadsheet, dir_.PathOf("empty.ssf") + ": not an Enable SpreadSheet file"},
        {{dir_.PathOf("five.ssf")}, kNotSpreadsheet, dir_.PathOf("five.ssf") + ": not an Enable SpreadSheet file"},
        {{dir_.PathOf("text.ssf")}, kNotSpreadsheet, dir_.PathOf("text.ssf") + ": not an Enable SpreadSheet file"},
        {{dir_.PathOf("truncated.ssf")}, kDamaged, dir_.PathOf("truncated.ssf") + ": damaged: the data has no end record"},
        {{"--module", "/nonexistent/libssffilter.so", good}, kModuleError, ""},
        // A range the sheet does not have is found when the file is open.
        {{"--columns", "C:", good}, kUsage, good + ": column range starts past the sheet's 2 columns"},
        {{"--columns", "B,E", good}, kUsage, good + ": column E is past the sheet's 2 columns"},
        {{"--header-row", "1", "--columns", "Total", good}, kUsage, good + ": no column is named 'Total'"},
    };
    // Mistakes on the command line: the reason, then a hint.
    const Case commandLine[] = {
        {{"--format", "xml", good}, kUsage, "--format: unknown format 'xml'"},
        {{"--columns", "B:A", good}, kUsage, ""},
        {{"--columns", "A,,B", good}, kUsage, ""},
        {{"--columns", "A,B:Total", good}, kUsage, ""},
        {{"--columns", "A,Total", good}, kUsage,
         "--columns: expected a range such as B:F, C:, :D or 2:6, or a list such as A,C:E,G "
         "(names need --header-row), not 'Total'\n"},
        {{"--delimiter", "ab", good}, kUsage, ""},
        // What is allowed, in words, never a range of doubles.
        {{"--delimiter", "\xE2\x82\xAC", good}, kUsage,
         "--delimiter: expected one ASCII character other than a quote or a line end (or \\t), "
         "not '\xE2\x82\xAC'\n"},
        {{"--max-cells", "0", good}, kUsage,
         "--max-cells: expected a whole number of positions, at least 1, not '0'\n"},
        {{"--max-cells", "-1", good}, kUsage,
         "--max-cells: expected a whole number of positions, at least 1, not '-1'\n"},
        {{"--max-seconds", "abc", good}, kUsage,
         "--max-seconds: expected a number of seconds such as 0.5 or 60 (0: no limit), not 'abc'\n"},
        {{"--buffer-kb", "0", good}, kUsage,
         "--buffer-kb: expected a whole number, at least 1 and at most 65536, not '0'\n"},
        {{"--head", "0", good}, kUsage, "--head: expected a whole number, at least 1, not '0'\n"},
        {{"--header-row", "x", good}, kUsage, "--header-row: expected a whole number, at least 1, not 'x'\n"},
        {{"--color", "maybe", good}, kUsage, "--color: expected auto, always or never, not 'maybe'\n"},
        {{"--color", "1", good}, kUsage, "--color: expected auto, always or never, not '1'\n"},
        {{"-o", dir_.path(), good}, kUsage,
         "-o " + dir_.path() + ": is a directory; --output-dir writes a file per input there\n"},
        {{"--no-such-option", good}, kUsage, ""},
        {{}, kUsage, "no input files (use - for standard input)"},
    };
    for (const Case& c : commandLine) {
        ToolRun run = RunCat(c.args);
        EXPECT_EQ(run.exitCode, kUsage) << run.err;
        EXPECT_EQ(run.out, "");
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins this way. The same idiom is used in the tests below.
        EXPECT_EQ(run.err.rfind("ssfcat: " + c.stderrLine, 0), 0u) << run.err;
        // The leading newline in the pattern makes the hint start a line of its own, after the
        // reason.
        EXPECT_NE(run.err.find("\nTry 'ssfcat --help' for more.\n"), std::string::npos) << run.err;
    }
    for (const Case& c : cases) {
        ToolRun run = RunCat(c.args);
        std::string context = c.args.empty() ? "(no arguments)" : c.args.front();
        EXPECT_EQ(run.exitCode, c.exitCode) << context << "\n" << run.err;
        if (c.exitCode == kOk) {
            EXPECT_EQ(run.out, kSmallCsv);
            // Success is silent: a warning on standard error would fail the good cases.
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.out, "") << context;
        EXPECT_EQ(run.err.rfind("ssfcat: ", 0), 0u) << run.err;
        if (!c.stderrLine.empty()) {
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "ssfcat: " + c.stderrLine);
        }
        // A hint line would make this two. The column range cases end with kUsage as well, but
        // they are found in the file and so must come without the hint.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(CatTest, MissingModuleNamesThePathsTried) {
    const std::string good = dir_.Write("good.ssf", AsString(SmallSheet()));
    ToolRun byOption = RunCat({"--module", "/nonexistent/m.so", good});
    EXPECT_EQ(byOption.exitCode, kModuleError);
    EXPECT_NE(byOption.err.find("/nonexistent/m.so"), std::string::npos) << byOption.err;

    ToolOptions env;
    // RunCat finds the name in setEnv and therefore leaves the variable in place instead of
    // removing it.
    env.setEnv = {{"SSF_FILTER_MODULE", "/nonexistent/env.so"}};
    ToolRun byEnvironment = RunCat({good}, env);
    EXPECT_EQ(byEnvironment.exitCode, kModuleError);
    EXPECT_NE(byEnvironment.err.find("/nonexistent/env.so"), std::string::npos)
        << byEnvironment.err;

    // The tool's own version does not need the module, so it is printed even though the run then
    // fails with the module error.
    ToolRun version = RunCat({"--version"}, env);
    EXPECT_EQ(version.exitCode, kModuleError);
    EXPECT_EQ(version.out.rfind("ssfcat ", 0), 0u);
}

// A module named without a slash is a file in the working directory, as
// every other path on the command line is, never a name for the dynamic
// loader to look up in the library path.
TEST_F(CatTest, ModuleNamedWithoutSlashIsAFileInTheWorkingDirectory) {
    dir_.Write("good.ssf", AsString(SmallSheet()));
    // The module is located relative to the built binary, in the lib directory next to the
    // binary's own, and copied under a name that exists only in the test's directory.
    const std::filesystem::path built =
        std::filesystem::path(SSFCAT).parent_path() / "../lib/libssffilter.so";
    std::filesystem::copy_file(built, dir_.PathOf("m.so"));
    ToolOptions here;
    // Both the module and the sheet are given as bare names below, so they resolve only if ssfcat
    // runs in this directory.
    here.workingDirectory = dir_.path();

    ToolRun copy = RunCat({"--module", "m.so", "good.ssf"}, here);
    EXPECT_EQ(copy.exitCode, kOk) << copy.err;
    EXPECT_EQ(copy.out, kSmallCsv);

    // Not the module of that name the loader would find elsewhere.
    dir_.Write("libssffilter.so", "not a module\n");
    ToolRun text = RunCat({"--module", "libssffilter.so", "good.ssf"}, here);
    EXPECT_EQ(text.exitCode, kModuleError) << text.out;
    EXPECT_NE(text.err.find("libssffilter.so: cannot load"), std::string::npos) << text.err;
}

// A sheet large enough to be walked on a thread of its own gives a list
// of columns as a small one does: each row's fields in the list's order.
TEST_F(CatTest, ColumnListOfALargeSheetIsEveryRowsFieldsInOrder) {
    SheetBuilder b = Sheet(8);
    for (uint16_t row = 1; row <= 40000; ++row)
        for (uint16_t column = 1; column <= 8; ++column)
            b.Number(column, row, 0x03, 2, Double(row * 10.0 + column));
    b.End();
    const std::string big = dir_.Write("big.ssf", AsString(b.Data()));
    // 4u << 20 is 4 MiB. The 320,000 cells pass it only at more than 13 bytes each, so if the
    // sheet is ever made smaller the test stops here instead of quietly no longer covering the
    // threaded walk.
    ASSERT_GT(std::filesystem::file_size(big), 4u << 20);  // walked on a thread of its own
    ToolRun all = RunCat({"--format", "tsv", big});
    // H before B, and B twice: the list must be neither sorted nor stripped of duplicates.
    ToolRun picked = RunCat({"--format", "tsv", "--columns", "H,B,B", big});
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    std::string expected;
    // The expected text is rebuilt from the full output, so this test assumes nothing about how
    // numbers are formatted. The loop relies on a newline after each row, the last one included.
    for (size_t at = 0; at < all.out.size();) {
        size_t end = all.out.find('\n', at);
        std::vector<std::string> fields;
        for (size_t f = at; f <= end;) {
            // The last field has no tab of its own, and find would run on into the next row, so
            // the line's end caps it. For "a\tb\n" the end is 3: the fields are cut at 1 and at 3,
            // then f becomes 4 and the loop stops.
            size_t tab = std::min(all.out.find('\t', f), end);
            fields.push_back(all.out.substr(f, tab - f));
            f = tab + 1;
        }
        // Indexes count from zero: 7 is column H and 1 is column B.
        expected += fields[7] + "\t" + fields[1] + "\t" + fields[1] + "\n";
        at = end + 1;
    }
    EXPECT_EQ(picked.out.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both outputs in full; the sizes
    // checked above give a first clue instead.
    EXPECT_TRUE(picked.out == expected);
}

// As a filter does: the reader went away, which is no I/O failure.
TEST_F(CatTest, ClosedPipeEndsAsBySigpipe) {
    const std::string big = dir_.Write("big.ssf", AsString(LargeSheet()));
    ToolOptions head;
    // The reader takes 100 bytes and closes its end. The sheet must be large: a short output would
    // fit in the pipe, and ssfcat would finish normally before noticing that nobody reads.
    head.stdoutLimit = 100;
    ToolRun run = RunCat({big}, head);
    // A process ended by a signal has no exit status, so the runner reports -1 here and gives the
    // signal separately.
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.size(), 100u);
}

TEST_F(CatTest, FullDiskIsAnIoError) {
    const std::string good = dir_.Write("good.ssf", AsString(SmallSheet()));
    ToolOptions full;
    // On Linux each write to this device fails with ENOSPC. The CSV is only seven bytes, so a
    // program that buffers its output meets the error no earlier than its last flush, which must
    // therefore be checked too.
    full.outputPath = "/dev/full";
    ToolRun run = RunCat({good}, full);
    EXPECT_EQ(run.exitCode, kIoError);
    EXPECT_EQ(run.err, "ssfcat: standard output: No space left on device\n");
}

TEST_F(CatTest, OutputFileIsCompleteOrAbsent) {
    const std::string good = dir_.Write("good.ssf", AsString(SmallSheet()));
    const std::string truncated = dir_.Write("truncated.ssf", AsString(TruncatedSheet()));
    const std::string out = dir_.PathOf("out.csv");

    EXPECT_EQ(RunCat({"-o", out, truncated}).exitCode, kDamaged);
    // The good sheet comes first, so its rows are already converted when the missing file fails.
    // Even then nothing may appear under the output name.
    EXPECT_EQ(RunCat({"-o", out, good, dir_.PathOf("missing.ssf")}).exitCode, kIoError);
    // Comparing the whole listing, and not just looking for out.csv, also shows a partial file
    // left behind under another name.
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"good.ssf", "truncated.ssf"}));

    ToolRun ok = RunCat({"-o", out, good});
    EXPECT_EQ(ok.exitCode, kOk) << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(dir_.Read("out.csv"), kSmallCsv);

    // A failure leaves the earlier file as it was.
    EXPECT_EQ(RunCat({"-o", out, truncated}).exitCode, kDamaged);
    EXPECT_EQ(dir_.Read("out.csv"), kSmallCsv);
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"good.ssf", "out.csv", "truncated.ssf"}));

    // A missing parent directory is an error and is not created.
    EXPECT_EQ(RunCat({"-o", dir_.PathOf("no/such/dir.csv"), good}).exitCode, kIoError);
    // Writing would replace the sheet being read, so this is refused as a usage error. It is found
    // from the paths, not the option syntax, and the message carries no --help hint.
    ToolRun self = RunCat({"-o", good, good});
    EXPECT_EQ(self.exitCode, kUsage);
    EXPECT_EQ(self.err, "ssfcat: " + good + ": the output would replace an input\n");
}

TEST_F(CatTest, SalvageWritesWhatADamagedFileHolds) {
    const std::string truncated = dir_.Write("truncated.ssf", AsString(TruncatedSheet()));
    ToolRun run = RunCat({"--salvage", "-o", dir_.PathOf("out.csv"), truncated});
    // Salvage changes what is written, not the status: a script can still tell from the 4 that the
    // rows may not be all there were.
    EXPECT_EQ(run.exitCode, kDamaged);
    EXPECT_EQ(run.err, "ssfcat: " + truncated +
                           ": damaged: the data has no end record (wrote what it holds)\n");
    EXPECT_EQ(dir_.Read("out.csv"), "kept,also\n");
}

TEST_F(CatTest, ReadsStandardInput) {
    const Bytes sheet = SmallSheet();
    ToolOptions piped;
    piped.input = AsString(sheet);
    // Data from a pipe cannot be seeked in, while the redirected file below can, so the two runs
    // cover both kinds of standard input.
    ToolRun fromPipe = RunCat({"-"}, piped);
    EXPECT_EQ(fromPipe.exitCode, kOk) << fromPipe.err;
    EXPECT_EQ(fromPipe.out, kSmallCsv);

    ToolOptions redirected;
    redirected.inputPath = dir_.Write("good.ssf", AsString(sheet));
    ToolRun fromFile = RunCat({"--format", "jsonl", "-"}, redirected);
    EXPECT_EQ(fromFile.exitCode, kOk) << fromFile.err;
    // Text is quoted and the number is not. The absent B2 becomes null, so each object has the
    // same keys.
    EXPECT_EQ(fromFile.out, "{\"row\":1,\"A\":\"a\",\"B\":2}\n{\"row\":2,\"A\":\"b\",\"B\":null}\n");

    ToolOptions notASheet;
    notASheet.input = "hello";
    ToolRun rejected = RunCat({"-"}, notASheet);
    EXPECT_EQ(rejected.exitCode, kNotSpreadsheet);
    // With no path to name, messages call the input "standard input".
    EXPECT_EQ(rejected.err, "ssfcat: standard input: not an Enable SpreadSheet file\n");
}

TEST_F(CatTest, SeveralFilesInOrderWithTheWorstExitCode) {
    const std::string first = dir_.Write("first.ssf", AsString(SmallSheet()));
    SheetBuilder b = Sheet(1);
    b.Text(1, 1, "second").End();
    const std::string second = dir_.Write("second.ssf", AsString(b.Data()));
    const std::string missing = dir_.PathOf("missing.ssf");
    const std::string truncated = dir_.Write("truncated.ssf", AsString(TruncatedSheet()));

    // The missing file sits between two good ones to show that a failure does not stop the run.
    // The truncated sheet adds no rows to the output, since --salvage is not given.
    ToolRun csv = RunCat({first, missing, second, truncated});
    EXPECT_EQ(csv.exitCode, kDamaged);
    EXPECT_EQ(csv.out, std::string(kSmallCsv) + "second\n");
    EXPECT_EQ(csv.err, "ssfcat: " + missing + ": No such file or directory\nssfcat: " +
                           truncated + ": damaged: the data has no end record\n");

    // With several inputs each object starts with a "file" key, which the single input in
    // ReadsStandardInput does not get. Column A is asked for because it exists in both sheets; the
    // second has no other.
    ToolRun jsonl = RunCat({"--format", "jsonl", "--columns", "A", first, second});
    EXPECT_EQ(jsonl.exitCode, kOk);
    EXPECT_EQ(jsonl.out, "{\"file\":\"" + first + "\",\"row\":1,\"A\":\"a\"}\n{\"file\":\"" +
                             first + "\",\"row\":2,\"A\":\"b\"}\n{\"file\":\"" + second +
                             "\",\"row\":1,\"A\":\"second\"}\n");

    ToolRun html = RunCat({"--format", "html", first, second});
    EXPECT_EQ(html.exitCode, kOk);
    auto count = [&](const std::string& s) {
        size_t n = 0;
        for (size_t at = html.out.find(s); at != std::string::npos; at = html.out.find(s, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<!DOCTYPE html>"), 1u);
    // The tag is left open in the pattern so that attributes may follow. Two tables inside one
    // doctype and one closing html tag mean that the inputs share a single document.
    EXPECT_EQ(count("<table"), 2u);
    EXPECT_EQ(count("</html>"), 1u);
    EXPECT_NE(html.out.find("<caption>" + second + "</caption>"), std::string::npos);

    ToolRun table = RunCat({"--format", "table", first, second});
    EXPECT_EQ(table.out.rfind("==> " + first + " <==\n", 0), 0u) << table.out;
    // The first newline ends the last row of the first table and the second is the blank line
    // before the next banner.
    EXPECT_NE(table.out.find("\n\n==> " + second + " <==\n"), std::string::npos) << table.out;
}

// Never on a pipe unless asked for; when forced, drawn on standard
// error and cleared from its line at the end.
TEST_F(CatTest, ProgressBarOnlyWhenAskedOffATerminal) {
    const std::string big = dir_.Write("big.ssf", AsString(LargeSheet()));
    ToolRun quiet = RunCat({"-o", dir_.PathOf("a.csv"), big});
    EXPECT_EQ(quiet.err, "");
    ToolRun forced = RunCat({"--progress", "-o", dir_.PathOf("b.csv"), big});
    EXPECT_EQ(forced.exitCode, kOk);
    EXPECT_EQ(forced.err.front(), '\r');
    EXPECT_NE(forced.err.find("big.ssf ["), std::string::npos) << forced.err;
    EXPECT_NE(forced.err.find("] 100%"), std::string::npos) << forced.err;
    // The last thing written is a carriage return, which leaves the cursor at the start of the
    // cleared line for whatever the terminal shows next.
    EXPECT_EQ(forced.err.back(), '\r');
    // Drawing the bar must not alter the converted data.
    EXPECT_EQ(dir_.Read("a.csv"), dir_.Read("b.csv"));
    // Asking for both is a contradiction and is rejected; neither option wins by coming last.
    EXPECT_EQ(RunCat({"--progress", "--no-progress", big}).exitCode, kUsage);
}

// One failed input among several keeps the whole output from being
// written (complete or absent): the run says so, beside the input's own
// line, so that nobody looks for the rest in the file.
TEST_F(CatTest, AnOutputNotWrittenSaysSo) {
    const std::string good = dir_.Write("good.ssf", AsString(SmallSheet()));
    const std::string cut = dir_.Write("cut.ssf", AsString(TruncatedSheet()));
    ToolRun run = RunCat({"-o", dir_.PathOf("out.csv"), good, cut});
    EXPECT_EQ(run.exitCode, kDamaged);
    EXPECT_FALSE(std::filesystem::exists(dir_.PathOf("out.csv")));
    EXPECT_NE(run.err.find("ssfcat: " + cut + ": damaged"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ssfcat: " + dir_.PathOf("out.csv") + ": not written, as an input failed"),
              std::string::npos)
        << run.err;
    // Salvaged, it is written and nothing says otherwise.
    ToolRun salvaged = RunCat({"--salvage", "-o", dir_.PathOf("out.csv"), good, cut});
    EXPECT_EQ(salvaged.exitCode, kDamaged);
    EXPECT_TRUE(std::filesystem::exists(dir_.PathOf("out.csv")));
    EXPECT_EQ(salvaged.err.find("not written"), std::string::npos) << salvaged.err;
}

// A pipe reached through /proc's descriptor links (-o /dev/stdout, a
// shell's >(gzip) as /dev/fd/N) is written directly, as a device is.
TEST_F(CatTest, OutputToAPipeThroughDescriptorLinks) {
    const std::string good = dir_.Write("good.ssf", AsString(SmallSheet()));
    // On Linux these names lead through symbolic links to the process's own descriptor 1, so what
    // is written to them has to come back in run.out. Creating a file beside the target and
    // renaming it could not work there.
    for (const char* target : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        ToolRun run = RunCat({"--format", "csv", "-o", target, good});
        EXPECT_EQ(run.exitCode, kOk) << target << ": " << run.err;
        EXPECT_EQ(run.out, kSmallCsv) << target;
    }
}

// A name from a tree the user was given reaches the terminal escaped:
// no control sequence is sent raw, and a newline in a name does not
// split the one-line message.
TEST_F(CatTest, NamesInMessagesAreEscaped) {
    // The name holds a screen clear, a sequence that sets the window title, a bell, a newline and
    // a byte that can never occur in UTF-8. The sheet is truncated so that ssfcat has to print a
    // message with the name in it.
    const std::string hostile = dir_.Write("\x1b[2J\x1b]0;pwned\x07\nx\xff.ssf",
                                           AsString(TruncatedSheet()));
    ToolRun run = RunCat({hostile});
    EXPECT_EQ(run.exitCode, kDamaged);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Each doubled backslash is one backslash in the output. The two kinds of escape differ in
    // case: control characters appear with lower-case hex digits (\\x1b), the invalid byte with
    // upper-case ones (\\xFF).
    EXPECT_NE(run.err.find("\\x1b[2J\\x1b]0;pwned\\x07\\nx\\xFF.ssf: damaged"), std::string::npos)
        << run.err;
}

// Every redraw fits the terminal's width, so it overwrites its line
// instead of scrolling one more; a long name is cut between characters.
TEST_F(CatTest, ProgressBarFitsTheTerminal) {
    // The name is 50 bytes but 47 cells wide, as each é takes two bytes. It cannot fit in 30
    // columns and fits easily in 200.
    const std::string name = std::string(40, 'n') + "\xC3\xA9\xC3\xA9\xC3\xA9.ssf";
    const std::string big = dir_.Write(name, AsString(LargeSheet()));
    for (int columns : {30, 60, 200}) {
        ToolOptions narrow;
        // Standard error is not a terminal here and has no width to ask for, so COLUMNS supplies
        // it.
        narrow.setEnv = {{"COLUMNS", std::to_string(columns)}};
        ToolRun run = RunCat({"--progress", "-o", dir_.PathOf("p.csv"), big}, narrow);
        ASSERT_EQ(run.exitCode, kOk) << run.err;
        size_t start = 0;
        // Each redraw starts with a carriage return, so the text between two of them is one drawn
        // line. Whatever follows the last one is not measured.
        while ((start = run.err.find('\r', start)) != std::string::npos) {
            size_t end = run.err.find('\r', start + 1);
            if (end == std::string::npos) break;
            std::string line = run.err.substr(start + 1, end - start - 1);
            size_t cells = 0;  // the name's é is one cell in two bytes
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. For é, 0xC3 & 0xC0
            // is 0xC0 and counts, while 0xA9 & 0xC0 is 0x80 and does not.
            for (unsigned char c : line) cells += (c & 0xC0) != 0x80;
            // Strictly less, so at 30 columns a line has at most 29 cells: filling the last one
            // can make a terminal wrap.
            EXPECT_LT(cells, static_cast<size_t>(columns)) << columns << ": " << line;
            start = end;
        }
        EXPECT_NE(run.err.find("%"), std::string::npos) << run.err;
    }
}

// -o over an existing file keeps its mode; over a symbolic link it
// replaces the link's target, atomically beside it, and the link stays.
TEST_F(CatTest, OutputKeepsTheModeAndWritesThroughALink) {
    const std::string good = dir_.Write("good.ssf", AsString(SmallSheet()));
    // The links' targets live one level down, so the directory of the links and that of the
    // targets can each be checked for leftovers.
    std::filesystem::create_directory(dir_.PathOf("real"));
    for (const char* format : {"csv", "xlsx"}) {
        SCOPED_TRACE(format);
        const std::string ext = std::string(".") + format;
        const std::string mine = dir_.Write("mine" + ext, "old");
        // Narrower than the mode a new file usually gets, so an output created afresh without
        // copying the mode would show.
        chmod(mine.c_str(), 0600);
        const std::string target = dir_.Write("real/target" + ext, "old");
        const std::string link = dir_.PathOf("link" + ext);
        // A relative link is resolved from the directory that holds the link, not from the working
        // directory of ssfcat, which is a different one here.
        std::filesystem::create_symlink("real/target" + ext, link);
        for (const std::string& out : {mine, link})
            EXPECT_EQ(RunCat({"--format", format, "-o", out, good}).exitCode, kOk);
        struct stat st {};
        ASSERT_EQ(stat(mine.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions together with the setuid,
        // setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        // A workbook records the second it was written: compare its kind.
        std::string written = dir_.Read("real/target" + ext);
        std::string expected = dir_.Read("mine" + ext);
        // An xlsx file is a ZIP archive, whose first four bytes are a fixed signature. For CSV,
        // npos makes substr take the whole text.
        size_t compared = ext == ".xlsx" ? 4 : std::string::npos;
        EXPECT_TRUE(written.substr(0, compared) == expected.substr(0, compared)) << written.size();
        // Had neither file been written, both would still hold "old" and the comparison above
        // would pass.
        EXPECT_NE(expected, "old");
    }
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"good.ssf", "link.csv", "link.xlsx", "mine.csv",
                                                     "mine.xlsx", "real"}));
    // Just the two targets: a temporary file made beside them must be gone by now.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.PathOf("real")),
                            std::filesystem::directory_iterator()),
              2);
}

// A signal mid-conversion ends it with 130 and no output file; should
// the conversion win the race, the file is complete.
TEST_F(CatTest, InterruptedConversionLeavesNoFile) {
    SheetBuilder b = Sheet(16);
    // The counter is wider than the builder's row type on purpose: a uint16_t would wrap from
    // 65535 to 0 and the loop would never end.
    for (uint32_t row = 1; row <= 65535; ++row)
        for (uint16_t column = 1; column <= 16; ++column)
            b.Number(column, static_cast<uint16_t>(row), 0x03, 0, Double(row));
    b.End();
    const std::string big = dir_.Write("big.ssf", AsString(b.Data()));
    ToolOptions interrupt;
    // The signal is tied to output on standard error, which is why --progress is passed: drawing
    // the bar shows that the conversion has begun.
    interrupt.signalOnStderr = SIGTERM;
    ToolRun run = RunCat({"--progress", "-o", dir_.PathOf("out.csv"), big}, interrupt);
    if (run.exitCode == 0) {
        // Fifteen commas and a newline make the 16 separators. Row 7 adds 16 * (1 + 1) = 32 bytes
        // and row 65535 adds 16 * (5 + 1) = 96.
        size_t expected = 0;  // 16 copies of the row number, 16 separators
        for (uint32_t row = 1; row <= 65535; ++row) expected += 16 * (std::to_string(row).size() + 1);
        EXPECT_EQ(dir_.Read("out.csv").size(), expected);
        return;
    }
    // This is a normal exit with status 130, although the signal was SIGTERM; a process killed
    // outright would show -1, as in ClosedPipeEndsAsBySigpipe.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    // Searched for, not compared whole, because the progress bar shares the stream.
    EXPECT_NE(run.err.find("ssfcat: " + big + ": interrupted\n"), std::string::npos) << run.err;
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"big.ssf"});
}

TEST_F(CatTest, InfoDescribesTheSheet) {
    const std::string good = dir_.Write("good.ssf", AsString(SmallSheet()));
    ToolRun text = RunCat({"--info", good});
    EXPECT_EQ(text.exitCode, kOk);
    // The four cells are the positions in two rows of two columns, so the absent B2 counts as
    // empty. It has no record of its own: the five records are the widths, three cells and the
    // end.
    EXPECT_EQ(text.out, "file:     " + good +
                            "\n"
                            "version:  50 (late layout)\n"
                            "size:     " + std::to_string(SmallSheet().size()) + " bytes\n"
                            "columns:  2, read A:B\n"
                            "widths:   A=12 B=12\n"
                            "blocks:   1\n"
                            "rows:     2\n"
                            "cells:    4 (2 text, 1 number, 1 empty)\n"
                            "records:  " + std::to_string(kSmallSheetRecords) + "\n"
                            "result:   ok\n");
    ToolRun json = RunCat({"--info", "--format", "jsonl", good});
    // The hash is checked against sha256sum, a separate program, so the expected value does not
    // come from the code under test.
    EXPECT_EQ(json.out, "{\"file\":\"" + good + "\",\"sha256\":\"" + Sha256Of(good) +
                            "\",\"version\":50,\"layout\":\"late\",\"size\":" +
                            std::to_string(SmallSheet().size()) +
                            ",\"columns\":[{\"name\":\"A\",\"width\":12},{\"name\":\"B\","
                            "\"width\":12}],\"range\":\"A:B\",\"blocks\":1,\"rows\":2,\"cells\":4,"
                            "\"emptyCells\":1,\"textCells\":2,\"numberCells\":1,\"records\":" +
                            std::to_string(kSmallSheetRecords) +
                            ",\"result\":\"ok\",\"code\":0,\"error\":null}\n");
    ToolRun missing = RunCat({"--info", dir_.PathOf("missing.ssf")});
    EXPECT_EQ(missing.exitCode, kIoError);
    EXPECT_EQ(missing.out, "");

    ToolRun toFile = RunCat({"--info", "--format", "jsonl", "-o", dir_.PathOf("info.jsonl"), good});
    EXPECT_EQ(toFile.exitCode, kOk);
    EXPECT_EQ(toFile.out, "");
    // The same bytes as the earlier run sent to standard output: the report holds nothing that
    // changes from run to run, and -o only moves it.
    EXPECT_EQ(dir_.Read("info.jsonl"), json.out);
}

TEST_F(CatTest, VersionAndHelp) {
    // Neither --module nor the environment names a module here, so success also shows that ssfcat
    // finds the built one by itself.
    ToolRun version = RunCat({"--version"});
    EXPECT_EQ(version.exitCode, kOk) << version.err;
    EXPECT_EQ(version.out.rfind("ssfcat ", 0), 0u);
    // Only the labels are pinned; the values come from the module and may change with each build.
    EXPECT_NE(version.out.find("\nmodule version: KAM_VER="), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\nmodule built: "), std::string::npos) << version.out;

    ToolRun help = RunCat({"--help"});
    EXPECT_EQ(help.exitCode, kOk);
    // Names alone are looked for, so the help text can be reworded freely.
    for (const char* option : {"--format", "--values", "--encoding", "--columns", "--output",
                               "--info", "--salvage", "Exit codes"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace ssftest
