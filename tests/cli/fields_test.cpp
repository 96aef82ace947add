// What a field says in CSV and TSV, byte for byte: an empty position, an
// empty text and a text equal to the null marker each read back as what
// they are; markers that would break the fields are refused; options a
// run cannot use are named.  And a page of no documents is still a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cat_fixture.h"

namespace ssftest {
namespace {

using ssfwriter::Double;

constexpr int kUsage = 2;

class FieldsTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(FieldsTest, EmptyPositionsEmptyTextsAndTheMarkerStayApart) {
    // Row 1: a text and an empty text; row 2: an empty position and a
    // text \N; row 3: the number 1 and an empty position.
    ssfwriter::SheetBuilder b = Sheet(2);
    b.Text(1, 1, "x").Text(2, 1, "").Text(2, 2, "\\N").Number(1, 3, 0x08, 0, Double(1)).End();
    const std::string sheet = dir_.Write("s.ssf", AsString(b.Data()));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{}, "x,\n,\\N\n1,\n"},
        {{"--null", "\\N"}, "x,\n\\N,\"\\N\"\n1,\\N\n"},
        {{"--quote-empty"}, "x,\"\"\n,\\N\n1,\n"},
        {{"--null", "NULL", "--quote-empty"}, "x,\"\"\nNULL,\\N\n1,NULL\n"},
        {{"--null", "1"}, "x,\n1,\\N\n\"1\",1\n"},
        {{"--delimiter", ";", "--null", ","}, "x;\n,;\\N\n1;,\n"},
        {{"--format", "tsv", "--null", "\\N"}, "x\t\n\\N\t\\\\N\n1\t\\N\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(sheet);
        ToolRun run = RunCat(args);
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : "plain");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

// A line of one empty field would be blank, and readers skip blank
// lines: the row would be lost.
TEST_F(FieldsTest, AnEmptyRowOfOneColumnIsNotABlankLine) {
    ssfwriter::SheetBuilder b = Sheet(1);
    b.Text(1, 1, "a").Text(1, 3, "b").End();
    const std::string sheet = dir_.Write("one.ssf", AsString(b.Data()));
    ToolRun run = RunCat({sheet});
    EXPECT_EQ(run.out, "a\n\"\"\nb\n");
    const char* const check = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
assert rows == [["a"], [""], ["b"]], rows
)";
    const std::string out = dir_.PathOf("one.csv");
    ASSERT_EQ(RunCat({"-o", out, sheet}).exitCode, 0);
    ToolRun parsed = RunTool("/usr/bin/python3", {"-c", check, out});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
}

TEST_F(FieldsTest, AMarkerThatWouldBreakTheFieldsIsRefused) {
    const std::string sheet = dir_.Write("s.ssf", AsString(Sheet(2).Text(1, 1, "x").End().Data()));
    const std::vector<std::vector<std::string>> refused = {
        {"--null", ","}, {"--null", "\""}, {"--null", "a\nb"}, {"--null", "\r"},
        {"--delimiter", ";", "--null", "a;"}, {"--format", "tsv", "--null", "\t"}};
    for (std::vector<std::string> args : refused) {
        args.push_back(sheet);
        ToolRun run = RunCat(args);
        EXPECT_EQ(run.exitCode, kUsage) << args[1];
        EXPECT_EQ(run.err.rfind("ssfcat: --null: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(FieldsTest, OptionsARunCannotUseAreNamed) {
    const std::string sheet = dir_.Write("s.ssf", AsString(Sheet(2).Text(1, 1, "x").End().Data()));
    struct Case {
        std::vector<std::string> args;
        std::string warning;  // empty: none
    };
    const Case cases[] = {
        {{"--values", "raw", "-o", dir_.PathOf("a.db")}, "--values does not apply to sqlite"},
        {{"--values", "raw", "-o", dir_.PathOf("a.xlsx")}, "--values does not apply to xlsx"},
        {{"--currency", "EUR"}, "--currency does not apply to --values plain"},
        {{"--currency", "EUR", "--values", "raw"}, "--currency does not apply to --values raw"},
        {{"--currency", "EUR", "-o", dir_.PathOf("b.db")}, "--currency does not apply to sqlite"},
        {{"--currency", "EUR", "--values", "formatted"}, ""},
        {{"--currency", "EUR", "-o", dir_.PathOf("b.xlsx")}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(sheet);
        ToolRun run = RunCat(args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + (c.args.size() > 2 ? c.args.back() : ""));
        if (run.exitCode == kUsage && run.err.find("not built with") != std::string::npos) continue;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (c.warning.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_NE(run.err.find("ssfcat: warning: " + c.warning), std::string::npos) << run.err;
    }
}

// A salvage of a file damaged at open (nothing of it readable) still
// writes a whole page, saying why it holds no table.
TEST_F(FieldsTest, AHtmlPageOfNoReadableDocumentIsAPage) {
    ssfwriter::Bytes bytes = Sheet(2).Text(1, 1, "x").End().Data();
    bytes.resize(20);  // the version byte and no whole record
    const std::string damaged = dir_.Write("cut.ssf", AsString(bytes));
    const std::string out = dir_.PathOf("cut.html");
    ToolRun run = RunCat({"--salvage", "--format", "html", "-o", out, damaged});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    const std::string page = dir_.Read("cut.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u) << page;
    EXPECT_NE(page.find("cut.ssf: damaged"), std::string::npos) << page;
    EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
}

}  // namespace
}  // namespace ssftest
