// ssfcat doing what its command line says: the format from the output's
// name, warnings for options the format does not use, the list of
// formats, header rows as column names, the input's path as a field,
// a text for empty positions, and row windows that stop the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cat_fixture.h"

namespace ssftest {
namespace {

using ssfwriter::Double;
using ssfwriter::SheetBuilder;
using namespace ssf::format;

// The exit codes these tests name; 1 for an input that could not be opened and 3 for one that is
// not an Enable spreadsheet appear below as plain numbers.
constexpr int kOk = 0;
constexpr int kUsage = 2;

// A header row 2 under a title row, then three data rows.  The header
// holds a duplicate, an empty cell, a number, a quote and the names
// the formats keep for themselves.
SheetBuilder TitledSheet() {
    SheetBuilder b = Sheet(6);
    b.Text(1, 1, "Quarterly report");
    // Each name tries one renaming rule: "row" and "file" meet the formats' own fields, "Total"
    // and "total" differ only in case, the empty one must fall back to the column letter D, and
    // the quote must survive each format's escaping.
    const char* names[] = {"row", "Total", "total", "", "it\"s", "file"};
    // An empty name writes no cell, so D2 is an empty position and not an empty text.
    for (uint16_t c = 1; c <= 6; ++c)
        if (*names[c - 1]) b.Text(c, 2, names[c - 1]);
    // A value tells its own place: row 4, column 2 holds 42, so a shifted row or column shows in
    // the expected text.
    for (uint16_t r = 3; r <= 5; ++r)
        for (uint16_t c = 1; c <= 6; ++c) b.Number(c, r, kFormatFixed, 0, Double(r * 10 + c));
    b.End();
    return b;
}

// The first bytes of a file.
std::string Magic(const std::string& bytes, size_t n) { return bytes.substr(0, n); }

class CommandTest : public ::testing::Test {
protected:
    // The name matters beyond the path: the database test loads the default sheet.ssf and then
    // queries a table called sheet.
    std::string Input(const SheetBuilder& sheet, const std::string& name = "sheet.ssf") {
        return dir_.Write(name, AsString(sheet.Data()));
    }
    // Returns what sqlite3 prints, one line per row with | between columns. The check is EXPECT
    // because ASSERT cannot be used in a function that returns a value; after a failure the caller
    // still gets whatever was printed.
    std::string Sql(const std::string& db, const std::string& sql) {
        ToolRun r = RunTool("/usr/bin/sqlite3", {"-batch", db, sql});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    TempDir dir_;
};

TEST_F(CommandTest, TheOutputsExtensionChoosesTheFormat) {
    const std::string in = Input(TitledSheet());
    struct Case {
        const char* name;
        // A std::string and not a char pointer, since the SQLite header is 16 bytes with a NUL as
        // its last, which a C string would drop.
        std::string magic;  // the output's first bytes
    };
    // a.TAB shows that the extension's case does not matter.
    const Case cases[] = {
        {"a.csv", "Quarterly report,,"},  {"a.tsv", "Quarterly report\t"},
        {"a.TAB", "Quarterly report\t"},  {"a.jsonl", "{\"row\":1,"},
        {"a.ndjson", "{\"row\":1,"},      {"a.html", "<!DOCTYPE html>"},
        {"a.htm", "<!DOCTYPE html>"},     {"a.txt", "        "},
        {"a.xlsx", "PK\x03\x04"},         {"a.db", std::string("SQLite format 3\0", 16)},
        {"a.sqlite", std::string("SQLite format 3\0", 16)},
        {"a.sqlite3", std::string("SQLite format 3\0", 16)},
    };
    for (const Case& c : cases) {
        ToolRun r = RunCat({"-o", dir_.PathOf(c.name), in});
        EXPECT_EQ(r.exitCode, kOk) << c.name << r.err;
        // Taking the format from the extension alone must give no warning.
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(Magic(dir_.Read(c.name), c.magic.size()), c.magic) << c.name;
    }
}

TEST_F(CommandTest, AnUnknownExtensionNeedsFormatAndFormatWins) {
    const std::string in = Input(TitledSheet());
    for (const char* name : {"a.out", "noextension", "a.ssf.bak"}) {
        ToolRun r = RunCat({"-o", dir_.PathOf(name), in});
        EXPECT_EQ(r.exitCode, kUsage) << name;
        // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the message free; the tests below use the same form.
        EXPECT_EQ(r.err.rfind("ssfcat: -o " + dir_.PathOf(name) +
                                  ": the extension names no format; give --format",
                              0),
                  0u)
            << r.err;
        // Only the input is left in the directory, so the refused run created no output. This must
        // come before the next run, which does write a.out.
        EXPECT_EQ(dir_.List(), std::vector<std::string>{"sheet.ssf"}) << name;
    }
    ToolRun given = RunCat({"--format", "tsv", "-o", dir_.PathOf("a.out"), in});
    EXPECT_EQ(given.exitCode, kOk) << given.err;
    EXPECT_EQ(given.err, "");
    // 17 bytes are the 16 of "Quarterly report" and the separator, which is what tells TSV from
    // CSV.
    EXPECT_EQ(Magic(dir_.Read("a.out"), 17), "Quarterly report\t");

    // When the two disagree the run still succeeds: --format decides the bytes, and the extension
    // only causes a warning.
    ToolRun clash = RunCat({"--format", "csv", "-o", dir_.PathOf("b.xlsx"), in});
    EXPECT_EQ(clash.exitCode, kOk) << clash.err;
    EXPECT_EQ(clash.err, "ssfcat: warning: --format csv writes " + dir_.PathOf("b.xlsx") +
                             ", whose extension says xlsx\n");
    EXPECT_EQ(Magic(dir_.Read("b.xlsx"), 17), "Quarterly report,");
}

// Each option the format does not use is named once, with the format.
TEST_F(CommandTest, OptionsThatDoNotApplyWarnOnce) {
    const std::string in = Input(TitledSheet());
    struct Case {
        std::vector<std::string> args;
        // The whole of stderr, so an empty string means that no warning at all may appear.
        std::string warnings;
    };
    const std::string w = "ssfcat: warning: ";
    // Cases without --format are judged as csv, the default. The first gives --long twice and
    // expects one line for it; the two with an empty text show options that do suit their format.
    const Case cases[] = {
        {{"--long", "--replace", "--long"},
         w + "--long does not apply to csv (only sqlite)\n" + w +
             "--replace does not apply to csv (only sqlite)\n"},
        {{"--lossless"}, w + "--lossless does not apply to csv (only jsonl)\n"},
        {{"--format", "jsonl", "--header", "--crlf"},
         w + "--header does not apply to jsonl (only csv, tsv)\n" + w +
             "--crlf does not apply to jsonl (only csv, tsv)\n"},
        {{"--format", "table", "--null", "-", "--header-row", "2"},
         w + "--null does not apply to table (only csv, tsv)\n" + w +
             "--header-row does not apply to table (only csv, tsv, jsonl, sqlite)\n"},
        {{"--format", "tsv", "--delimiter", ";"},
         w + "--delimiter does not apply to tsv (only csv)\n"},
        {{"--format", "jsonl", "--lossless", "--file-column"}, ""},
        {{"--format", "jsonl", "--formula-guard", "--color=never", "--no-pager"},
         w + "--formula-guard does not apply to jsonl (only csv, tsv)\n" + w +
             "--color does not apply to jsonl (only table)\n" + w +
             "--no-pager does not apply to jsonl (only table)\n"},
        {{"--format", "table", "--color=never", "--no-pager"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(in);
        ToolRun r = RunCat(args);
        // An option that does not apply is only warned about and never fails the run.
        EXPECT_EQ(r.exitCode, kOk) << r.err;
        EXPECT_EQ(r.err, c.warnings) << c.args[0];
    }
    // An option that does not apply is ignored: the table keeps its rows.
    EXPECT_EQ(RunCat({"--format", "table", "--header-row", "2", in}).out,
              RunCat({"--format", "table", in}).out);
    ToolRun batch = RunCat({"--progress", "--quiet", "--output-dir", dir_.PathOf("out"), in});
    EXPECT_EQ(batch.exitCode, kOk);
    // In a batch the bar shows the whole batch.
    EXPECT_EQ(batch.err.find("does not apply"), std::string::npos) << batch.err;
    // One input still counts as a batch here because of --output-dir, and --quiet does not silence
    // a bar asked for with --progress.
    EXPECT_NE(batch.err.find("1 of 1 files"), std::string::npos) << batch.err;
}

TEST_F(CommandTest, ListFormatsHelpAndQuiet) {
    ToolRun list = RunCat({"--list-formats"});
    EXPECT_EQ(list.exitCode, kOk);
    // csv must come first; the other formats are sought after a newline, so each must start a
    // line, but their order is not checked.
    EXPECT_EQ(list.out.rfind("csv     .csv ", 0), 0u) << list.out;
    for (const char* line : {"tsv     .tsv .tab ", "jsonl   .jsonl .ndjson ", "html    .html .htm ",
                             "table   .txt ", "xlsx    .xlsx ", "sqlite  .db .sqlite .sqlite3 "})
        EXPECT_NE(list.out.find(std::string("\n") + line), std::string::npos) << line;

    ToolRun help = RunCat({"--help"});
    EXPECT_EQ(help.exitCode, kOk);
    // Only the first line of the help must name every format. Without a newline, find gives npos
    // and the whole text is taken.
    std::string first = help.out.substr(0, help.out.find('\n'));
    for (const char* format : {"csv", "tsv", "jsonl", "html", "table", "xlsx", "sqlite"})
        EXPECT_NE(first.find(format), std::string::npos) << first;

    const std::string in = Input(TitledSheet());
    ToolRun loud = RunCat({"--output-dir", dir_.PathOf("loud"), in});
    EXPECT_EQ(loud.err.rfind("ssfcat: 1 file: 1 ok", 0), 0u) << loud.err;
    // One good input and one missing: the exit code is 1 for the missing one, and -q drops the
    // summary seen above but keeps the error.
    ToolRun quiet = RunCat({"-q", "--output-dir", dir_.PathOf("quiet"), in, dir_.PathOf("no.ssf")});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.err, "ssfcat: " + dir_.PathOf("no.ssf") + ": No such file or directory\n");
}

// Row 2 names the columns; the title row above it is skipped.
TEST_F(CommandTest, AHeaderRowNamesTheColumns) {
    const std::string in = Input(TitledSheet());
    ToolRun csv = RunCat({"--header-row", "2", "--columns", "A:C", in});
    EXPECT_EQ(csv.exitCode, kOk) << csv.err;
    EXPECT_EQ(csv.out, "row,Total,total\n31,32,33\n41,42,43\n51,52,53\n");
    // --head counts data rows after the header, so 1 gives the names and row 3. TSV has no field
    // of its own here, so "row" and "file" stay as they are, and the quote is not doubled.
    ToolRun tsv = RunCat({"--format", "tsv", "--header-row", "2", "--head", "1", in});
    EXPECT_EQ(tsv.out, "row\tTotal\ttotal\tD\tit\"s\tfile\n31\t32\t33\t34\t35\t36\n");
    // --rows counts sheet rows, so 4 is the second data row. The object has its own "row" key,
    // hence row_2, and "file" becomes file_2 even without --file-column; "Total" and "total" can
    // both stay, as JSON keys are case-sensitive.
    ToolRun jsonl = RunCat({"--format", "jsonl", "--header-row", "2", "--rows", "4", in});
    EXPECT_EQ(jsonl.out,
              "{\"row\":4,\"row_2\":41,\"Total\":42,\"total\":43,\"D\":44,\"it\\\"s\":45,"
              "\"file_2\":46}\n");

    const std::string db = dir_.PathOf("t.db");
    ToolRun load = RunCat({"--header-row", "2", "-o", db, in});
    EXPECT_EQ(load.exitCode, kOk) << load.err;
    // SQLite compares column names without case, so "total" becomes total_2 here, while "file"
    // keeps its name.
    EXPECT_EQ(Sql(db, "SELECT name FROM pragma_table_info('sheet')"),
              "row\nrow_2\nTotal\ntotal_2\nD\nit\"s\nfile\n");
    // The row column counts loaded rows from 1, so sheet row 3 is 1, unlike the sheet's own number
    // in JSON Lines. Numbers come back as reals, and the doubled quote is SQL's way to write it"s
    // as an identifier.
    EXPECT_EQ(Sql(db, "SELECT row, row_2, total_2, \"it\"\"s\" FROM sheet"),
              "1|31.0|33.0|35.0\n2|41.0|43.0|45.0\n3|51.0|53.0|55.0\n");

    // A header row past the end: the letters, and no rows.
    EXPECT_EQ(RunCat({"--header-row", "9", "--columns", "A:B", in}).out, "A,B\n");
}

TEST_F(CommandTest, FileColumnAndNullText) {
    SheetBuilder b = Sheet(3);
    // B1 holds an empty text, while C1, B2 and C2 hold nothing: the null text must fill only the
    // latter, and B1 stays an empty field.
    b.Text(1, 1, "x").Text(2, 1, "").Text(1, 2, "y").End();
    const std::string a = Input(b, "a.ssf");
    // The comma in the name forces the CSV file field into quotes.
    const std::string c = Input(b, "c,d.ssf");
    ToolRun csv = RunCat({"--file-column", "--header", "--null", "NULL", a, c});
    EXPECT_EQ(csv.exitCode, kOk) << csv.err;
    // The file field is the path as given on the command line, not just the name, and --header
    // puts "file" before the column letters.
    EXPECT_EQ(csv.out, "file,A,B,C\n" + a + ",x,,NULL\n" + a + ",y,NULL,NULL\n" + "\"" + c +
                           "\",x,,NULL\n\"" + c + "\",y,NULL,NULL\n");
    // The text is written as given: \N, as database loaders take it.
    ToolRun tsv = RunCat({"--format", "tsv", "--null", "\\N", "--file-column", a});
    EXPECT_EQ(tsv.out, a + "\tx\t\t\\N\n" + a + "\ty\t\\N\t\\N\n");
    ToolRun jsonl = RunCat({"--format", "jsonl", "--file-column", "--columns", "A", a});
    EXPECT_EQ(jsonl.out, "{\"file\":\"" + a + "\",\"row\":1,\"A\":\"x\"}\n{\"file\":\"" + a +
                             "\",\"row\":2,\"A\":\"y\"}\n");
}

// A window of rows; the walk stops after its last row, so a limit far
// beyond it is never reached.
TEST_F(CommandTest, RowsAndHeadStopTheWalk) {
    SheetBuilder b = Sheet(1);
    // Each value equals its row number. 60000 fits in uint16_t; a bound of 65535 would make this
    // loop endless.
    for (uint16_t r = 1; r <= 60000; ++r) b.Number(1, r, kFormatFixed, 0, Double(r));
    b.End();
    const std::string in = Input(b);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Both ends of a range are included and either may be left out. --head counts from the range's
    // start, so "10:" with 2 gives 10 and 11; a header row is not counted, so row 5 becomes the
    // name and 6 the one data row.
    const Case cases[] = {
        {{"--rows", "3:5"}, "3\n4\n5\n"},
        {{"--rows", "4"}, "4\n"},
        {{"--rows", ":2"}, "1\n2\n"},
        {{"--head", "2"}, "1\n2\n"},
        {{"--rows", "10:", "--head", "2"}, "10\n11\n"},
        {{"--header-row", "5", "--head", "1"}, "5\n6\n"},
        {{"--format", "jsonl", "--rows", "2:3"}, "{\"row\":2,\"A\":2}\n{\"row\":3,\"A\":3}\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The sheet has 60000 cells and the furthest window ends at row 11, so success under a
        // limit of 100 shows that the walk ended early.
        args.insert(args.end(), {"--max-cells", "100", in});
        ToolRun r = RunCat(args);
        EXPECT_EQ(r.exitCode, kOk) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    // No cell limit here, since reaching row 59999 means walking past all the rows before it.
    ToolRun tail = RunCat({"--rows", "59999:", in});
    EXPECT_EQ(tail.out, "59999\n60000\n");
    // Rows start at 1, a range may not run backwards, at least one end is needed, and both must be
    // numbers.
    for (const char* bad : {"0", "5:3", ":", "a:b", "3:x"}) {
        ToolRun r = RunCat({"--rows", bad, in});
        EXPECT_EQ(r.exitCode, kUsage) << bad;
        EXPECT_EQ(r.err.rfind("ssfcat: --rows: expected a range", 0), 0u) << r.err;
    }
}

// The survey of a folder: one line per file, failed ones too.
TEST_F(CommandTest, InfoCountsBlocksAndReportsFailedFiles) {
    SheetBuilder b(50, 2);
    // One marker between the two cells makes the two blocks that --info must count.
    b.Widths({3, 3}).Text(1, 1, "a").BlockMarker().Text(2, 1, "b", 0, 1).End();
    const std::string blocks = Input(b, "blocks.ssf");
    const std::string text = dir_.Write("readme.txt", "just text\n");
    ToolRun json = RunCat({"--info", "--format", "jsonl", blocks, text});
    // The file that is not a spreadsheet sets the exit code, the same 3 as in its record, though
    // the other was read without error.
    EXPECT_EQ(json.exitCode, 3);
    EXPECT_NE(json.out.find("\"range\":\"A:B\",\"blocks\":2,"), std::string::npos) << json.out;
    // The leading newline and the closing brace pin this as a whole line after the first record;
    // size 10 is "just text" and its newline.
    EXPECT_NE(json.out.find("\n{\"file\":\"" + text + "\",\"size\":10,\"sha256\":\"" +
                            Sha256Of(text) + "\",\"result\":\"not-enable\",\"code\":3,\"error\":\"" + text +
                            ": not an Enable SpreadSheet file\"}\n"),
              std::string::npos)
        << json.out;
    EXPECT_NE(RunCat({"--info", blocks}).out.find("\nblocks:   2\n"), std::string::npos);
    // -o info.jsonl says JSON Lines as well as --format does.
    EXPECT_EQ(RunCat({"--info", "-o", dir_.PathOf("info.jsonl"), blocks, text}).exitCode, 3);
    // The output is kept although one input failed, and it matches what the earlier run wrote to
    // stdout byte for byte.
    EXPECT_EQ(dir_.Read("info.jsonl"), json.out);
}

}  // namespace
}  // namespace ssftest
