// ssfcat's byte formats end to end: small sheets written by the builder,
// converted by the built binary, compared with the whole expected output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/cat_fixture.h"

namespace ssftest {
namespace {

using ssfwriter::Bytes;
using ssfwriter::Double;
using ssfwriter::SheetBuilder;

// Format types, alignment nibbles and text attribute flags as files hold
// them.
using namespace ssf::format;

class FormatsTest : public ::testing::Test {
protected:
    // Converts the sheet with args; the conversion must succeed.
    std::string Convert(const SheetBuilder& sheet, std::vector<std::string> args) {
        args.push_back(dir_.Write("sheet.ssf", AsString(sheet.Data())));
        ToolRun run = RunCat(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run.out;
    }

    TempDir dir_;
};

// One text a row, in column A.
SheetBuilder TextColumn(const std::vector<std::string>& texts) {
    SheetBuilder b = Sheet(1);
    for (size_t i = 0; i < texts.size(); ++i)
        b.Text(1, static_cast<uint16_t>(i + 1), texts[i]);
    b.End();
    return b;
}

TEST_F(FormatsTest, CsvQuotesOnlyFieldsThatNeedIt) {
    SheetBuilder b = TextColumn({"plain", "a,b", "say \"hi\"", "two\nlines", " lead",
                                 "trail ", "cr\rx", "", "semi;colon"});
    EXPECT_EQ(Convert(b, {}),
              "plain\n\"a,b\"\n\"say \"\"hi\"\"\"\n\"two\nlines\"\n\" lead\"\n"
              "\"trail \"\n\"cr\rx\"\n\"\"\nsemi;colon\n");
}

TEST_F(FormatsTest, CsvOptions) {
    SheetBuilder b = Sheet(2);
    b.Text(1, 1, "x;y").Number(2, 1, kFormatFixed, 2, Double(1.5)).Text(2, 2, "tab\there").End();
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "x;y,1.5\n,tab\there\n"},
        {{"--crlf"}, "x;y,1.5\r\n,tab\there\r\n"},
        {{"--header"}, "A,B\nx;y,1.5\n,tab\there\n"},
        {{"--delimiter", ";"}, "\"x;y\";1.5\n;tab\there\n"},
        {{"--delimiter", "\\t"}, "x;y\t1.5\n\t\"tab\there\"\n"},
        {{"--delimiter", "."}, "x;y.\"1.5\"\n.tab\there\n"},
        {{"--values", "formatted"}, "x;y,1.50\n,tab\there\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(b, c.args), c.expected) << c.args.size();
}

TEST_F(FormatsTest, FormulaGuardIsAnOptInOfCsvAndTsv) {
    SheetBuilder b = TextColumn({"=HYPERLINK(\"x\")", "+1", "-2", "@SUM(A1)", "\tx", "\rx", "a=b",
                                 "'quoted", ""});
    EXPECT_EQ(Convert(b, {}),
              "\"=HYPERLINK(\"\"x\"\")\"\n+1\n-2\n@SUM(A1)\n\"\tx\"\n\"\rx\"\na=b\n'quoted\n\"\"\n");
    EXPECT_EQ(Convert(b, {"--formula-guard"}),
              "\"'=HYPERLINK(\"\"x\"\")\"\n'+1\n'-2\n'@SUM(A1)\n'\tx\n\"'\rx\"\na=b\n'quoted\n\"\"\n");
    EXPECT_EQ(Convert(b, {"--formula-guard", "--format", "tsv"}),
              "'=HYPERLINK(\"x\")\n'+1\n'-2\n'@SUM(A1)\n'\\tx\n'\\rx\na=b\n'quoted\n\n");
    // A number is data, never a formula: -5 stays a number.
    SheetBuilder n = Sheet(1);
    n.Number(1, 1, kFormatGeneral, 0, Double(-5)).End();
    EXPECT_EQ(Convert(n, {"--formula-guard"}), "-5\n");
}

TEST_F(FormatsTest, TsvEscapesTabsLineEndsAndBackslashes) {
    SheetBuilder b = Sheet(2);
    b.Text(1, 1, "a\tb").Text(2, 1, "c\\d").Text(1, 2, "e\nf\rg").End();
    EXPECT_EQ(Convert(b, {"--format", "tsv", "--header"}),
              "A\tB\na\\tb\tc\\\\d\ne\\nf\\rg\t\n");
}

SheetBuilder TypedRow() {
    SheetBuilder b = Sheet(6);
    b.Text(1, 1, "t\"x")
        .Number(2, 1, kFormatFixed, 2, Double(-2.5))
        .Number(3, 1, kFormatDate, 0, Double(45000))
        .Number(4, 1, kFormatTime, 0, Double(0.75))
        .Number(6, 1, kFormatFixed, 2, Double(std::numeric_limits<double>::quiet_NaN()))
        .End();
    return b;
}

TEST_F(FormatsTest, JsonlTypesEachValue) {
    EXPECT_EQ(Convert(TypedRow(), {"--format", "jsonl"}),
              "{\"row\":1,\"A\":\"t\\\"x\",\"B\":-2.5,\"C\":\"2023-03-16\","
              "\"D\":\"18:00:00\",\"E\":null,\"F\":null}\n");
    EXPECT_EQ(Convert(TypedRow(), {"--format", "jsonl", "--values", "raw"}),
              "{\"row\":1,\"A\":\"t\\\"x\",\"B\":-2.5,\"C\":45000,"
              "\"D\":0.75,\"E\":null,\"F\":null}\n");
    EXPECT_EQ(Convert(TypedRow(), {"--format", "jsonl", "--values", "formatted", "--columns", "B:B"}),
              "{\"row\":1,\"B\":\"-2.50\"}\n");
}

TEST_F(FormatsTest, JsonlLosslessGivesEverythingTheModuleDelivered) {
    SheetBuilder b = Sheet(3);
    b.PrefixedText(1, 1, kAttributeBold | kAttributeUnderline, "hi", 0x20)
        .Number(2, 1, kFormatCurrency | 0x10, 2, Double(1.5))
        .End();
    EXPECT_EQ(Convert(b, {"--format", "jsonl", "--lossless"}),
              "{\"row\":1,"
              "\"A\":{\"kind\":\"text\",\"value\":\"hi\",\"alignment\":2,\"attributes\":5,"
              "\"bytes\":\"6869\"},"
              "\"B\":{\"kind\":\"number\",\"value\":1.5,\"display\":3,\"flags\":0,"
              "\"precision\":2,\"alignment\":1,\"bytes\":\"000000000000f83f\"},"
              "\"C\":{\"kind\":\"empty\"}}\n");
}

// The stored byte 0x82 under each encoding: é in code page 437, a C1
// control in Latin-1, invalid in UTF-8 (replaced), and as stored.
TEST_F(FormatsTest, EachEncoding) {
    SheetBuilder b = TextColumn({"caf\x82"});
    struct Case {
        const char* encoding;
        std::string csv;
        std::string jsonl;
    };
    const Case cases[] = {
        {"cp437", "caf\xC3\xA9\n", "{\"row\":1,\"A\":\"caf\xC3\xA9\"}\n"},
        {"latin1", "caf\xC2\x82\n", "{\"row\":1,\"A\":\"caf\xC2\x82\"}\n"},
        {"utf-8", "caf\xEF\xBF\xBD\n", "{\"row\":1,\"A\":\"caf\xEF\xBF\xBD\"}\n"},
        {"bytes", "caf\x82\n", "{\"row\":1,\"A\":\"caf\\udc82\"}\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(b, {"--encoding", c.encoding}), c.csv) << c.encoding;
        EXPECT_EQ(Convert(b, {"--format", "jsonl", "--encoding", c.encoding}), c.jsonl)
            << c.encoding;
    }
}

// A few rendering rules through the whole tool; the rendering unit tests
// hold the full table.
TEST_F(FormatsTest, RendersNumbersByStyle) {
    struct Case {
        uint8_t format;
        uint8_t decimals;
        double value;
        const char* formatted;
        const char* plain;
        const char* raw;
    };
    const Case cases[] = {
        {kFormatCurrency, 2, -1234.5, "\"-$1,234.50\"", "-1234.5", "-1234.5"},
        {kFormatGrouped, 1, 1234567.25, "\"1,234,567.3\"", "1234567.25", "1234567.25"},
        {kFormatGroupedPercent, 1, 0.19, "19.0%", "0.19", "0.19"},
        {kFormatScientificPercent, 2, 0.5, "5.00E+01%", "0.5", "0.5"},
        {kFormatScientificPercent, 2, 0.0, "0.00E+00%", "0", "0"},
        {kFormatDate, 0, 60, "1900-03-01", "1900-03-01", "60"},
        {kFormatTime, 0, 0.5, "12:00:00", "12:00:00", "0.5"},
        // Just below half a second: the stored value rounds down.
        {kFormatTime, 0, 5.787037037037037e-06, "00:00:00", "00:00:00",
         "5.787037037037037e-06"},
        {kFormatGeneral, 0, 0.1, "0.1", "0.1", "0.1"},
        {kFormatFixed, 2, std::numeric_limits<double>::infinity(), "Infinity", "Infinity",
         "Infinity"},
    };
    for (const Case& c : cases) {
        SheetBuilder b = Sheet(1);
        b.Number(1, 1, c.format, c.decimals, Double(c.value)).End();
        EXPECT_EQ(Convert(b, {"--values", "formatted"}), std::string(c.formatted) + "\n");
        EXPECT_EQ(Convert(b, {"--values", "plain"}), std::string(c.plain) + "\n");
        EXPECT_EQ(Convert(b, {"--values", "raw"}), std::string(c.raw) + "\n");
    }
}

// Under plain values a date keeps its time of day and a time its day, as
// ISO 8601 date-times; a whole day stays a date, and formatted values
// show what the sheet shows.
TEST_F(FormatsTest, DatesKeepTheirTime) {
    const double withTime = 40284 + (14 * 3600 + 32 * 60 + 40) / 86400.0;
    SheetBuilder b = Sheet(4);
    b.Number(1, 1, kFormatDate, 0, Double(withTime))
        .Number(2, 1, kFormatDate, 0, Double(40284))
        .Number(3, 1, kFormatTime, 0, Double(withTime))
        .Number(4, 1, kFormatTime, 0, Double(0.75))
        .End();
    EXPECT_EQ(Convert(b, {}), "2010-04-17T14:32:40,2010-04-17,2010-04-17T14:32:40,18:00:00\n");
    EXPECT_EQ(Convert(b, {"--values", "formatted"}), "2010-04-17,2010-04-17,14:32:40,18:00:00\n");
    EXPECT_EQ(Convert(b, {"--format", "jsonl"}),
              "{\"row\":1,\"A\":\"2010-04-17T14:32:40\",\"B\":\"2010-04-17\","
              "\"C\":\"2010-04-17T14:32:40\",\"D\":\"18:00:00\"}\n");
    EXPECT_EQ(Convert(b, {"--format", "tsv", "--values", "raw"}),
              "40284.60601851852\t40284\t40284.60601851852\t0.75\n");
}

// A width of 0 (from the sheet defaults' width byte) is shown 9 wide,
// beside a column the width record sets to 12.
TEST_F(FormatsTest, AWidthOfZeroIsShownNineWide) {
    SheetBuilder b = Sheet(2);
    b.Defaults(0, 0).Widths({12}).Text(1, 1, "twelve wide").Text(2, 1, "123456789abc").End();
    // The row gutter, A 12 wide, a space and B 9 wide (its text cut).
    const std::string table = Convert(b, {"--format", "table"});
    const size_t lineEnd = table.find('\n');
    EXPECT_EQ(table.substr(0, lineEnd + 1), "           A           B\n");
    const std::string row = table.substr(lineEnd + 1);
    const auto cells = std::count_if(row.begin(), row.end(),
                                     [](char c) { return (c & 0xC0) != 0x80 && c != '\n'; });
    EXPECT_EQ(cells, 6 + 12 + 1 + 9) << row;
    const std::string html = Convert(b, {"--format", "html"});
    EXPECT_NE(html.find("<col style=\"width:12ch\"><col style=\"width:9ch\">"),
              std::string::npos) << html;
}

// Every byte JSON must escape (0x00 to 0x1F, the quote, the backslash)
// and DEL, through each JSON that ssfcat writes, read back by Python's
// strict parser: the decoded text is the stored one.
std::vector<std::string> JsonAwkwardBytes() {
    std::vector<std::string> bytes;
    for (int b = 0; b < 0x20; ++b) bytes.emplace_back(1, static_cast<char>(b));
    for (char c : {'"', '\\', '\x7F'}) bytes.emplace_back(1, c);
    return bytes;
}

std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 0xF]);
    }
    return hex;
}

// The hex of one string member of each JSON line of the file, parsed by
// json.loads (which refuses a raw control character in a string).
std::string StrictlyParsed(const std::string& path, const std::string& member) {
    ToolRun r = RunTool("/usr/bin/python3",
                        {"-c",
                         "import json, sys\n"
                         "for line in open(sys.argv[1], encoding='utf-8'):\n"
                         "    print(json.loads(line)[sys.argv[2]].encode('utf-8').hex())\n",
                         path, member});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST_F(FormatsTest, JsonEscapesEveryControlByteForAStrictParser) {
    const std::vector<std::string> bytes = JsonAwkwardBytes();
    SheetBuilder b = Sheet(1);
    std::string expected;
    for (size_t i = 0; i < bytes.size(); ++i) {
        b.Text(1, static_cast<uint16_t>(i + 1), "a" + bytes[i] + "b");
        expected += Hex("a" + bytes[i] + "b") + "\n";
    }
    b.End();
    const std::string jsonl = dir_.Write("rows.jsonl", Convert(b, {"--format", "jsonl"}));
    EXPECT_EQ(StrictlyParsed(jsonl, "A"), expected);

    // The batch report names each input; a path holds any byte but NUL
    // and the slash.
    std::vector<std::string> args = {"--output-dir", dir_.PathOf("out"), "--report",
                                     dir_.PathOf("report.jsonl"), "-j", "1"};
    std::string paths;
    for (const std::string& byte : bytes) {
        if (byte[0] == '\0') continue;
        const std::string path = dir_.Write("q" + byte + ".ssf", AsString(TextColumn({"x"}).Data()));
        args.push_back(path);
        paths += Hex(path) + "\n";
    }
    ToolRun run = RunCat(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(StrictlyParsed(dir_.PathOf("report.jsonl"), "path"), paths);
}

TEST_F(FormatsTest, CurrencySymbolIsTheUsers) {
    SheetBuilder b = Sheet(1);
    b.Number(1, 1, kFormatCurrency, 2, Double(3)).End();
    EXPECT_EQ(Convert(b, {"--values", "formatted", "--currency", "EUR "}), "EUR 3.00\n");
}

TEST_F(FormatsTest, ColumnRanges) {
    SheetBuilder b = Sheet(4);
    b.Text(1, 1, "a").Text(2, 1, "b").Text(3, 1, "c").Text(4, 1, "d").End();
    struct Case {
        const char* range;
        const char* expected;
    };
    const Case cases[] = {
        {"B:C", "b,c\n"}, {"C:", "c,d\n"}, {":B", "a,b\n"},
        {"2:3", "b,c\n"}, {"D", "d\n"},    {"A:Z", "a,b,c,d\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(b, {"--columns", c.range}), c.expected) << c.range;
}

// A list of columns is written in its order, a column as often as named;
// its cells keep their letters (the table) or header names (every
// format that names columns).
TEST_F(FormatsTest, ColumnListsAreWrittenInTheirOrder) {
    SheetBuilder b = Sheet(4);
    b.Text(1, 1, "w").Text(2, 1, "x").Text(3, 1, "y").Text(4, 1, "z");
    b.Text(1, 2, "a").Number(2, 2, kFormatGeneral, 0, Double(2)).Text(4, 2, "d").End();
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"--columns", "D,A", "--rows", "2"}, "d,a\n"},
        {{"--columns", "A,C:D", "--rows", "2"}, "a,,d\n"},
        {{"--columns", "B,B,4", "--rows", "2"}, "2,2,d\n"},
        {{"--columns", "C:,A", "--rows", "2"}, ",d,a\n"},
        {{"--header-row", "1", "--columns", "z,B"}, "z,x\nd,2\n"},
        {{"--header-row", "1", "--columns", "C:D,w", "--format", "jsonl"},
         "{\"row\":2,\"y\":null,\"z\":\"d\",\"w\":\"a\"}\n"},
        {{"--columns", "C,A", "--rows", "2", "--format", "table"},
         "           C            A\n    2              a\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(b, c.args), c.expected) << c.args[1];
}

// A sheet that declares no columns is walked as one column: every format
// shows it as column A, headers and widths included.
TEST_F(FormatsTest, ASheetOfNoColumnsIsOneColumnInEveryFormat) {
    SheetBuilder b(50, 0x0800);  // the column count bits are 0
    b.Text(3, 2, "a").Number(1, 1, kFormatGeneral, 0, Double(5)).End();
    struct Case {
        const char* format;
        const char* expected;  // a part of the output
    };
    const Case cases[] = {
        {"csv", "A\n"}, {"tsv", "A\n"}, {"jsonl", "\"A\":\"a\""},
        {"html", ">A</th>"}, {"table", " A"},
    };
    for (const Case& c : cases) {
        // --header only where it applies (elsewhere it is warned about).
        std::vector<std::string> args = {"--format", c.format};
        if (std::string(c.format) == "csv" || std::string(c.format) == "tsv")
            args.push_back("--header");
        std::string out = Convert(b, args);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.format << ":\n" << out;
        EXPECT_NE(out.find('a'), std::string::npos) << c.format;
    }
}

TEST_F(FormatsTest, LongTextsArriveWhole) {
    const std::string long200(200, 'x');
    const std::string long253 = std::string(120, 'a') + "," + std::string(132, 'b');
    SheetBuilder b = Sheet(2);
    b.Text(1, 1, long200).PrefixedText(2, 1, kAttributeItalic, long253).End();
    EXPECT_EQ(Convert(b, {}), long200 + ",\"" + long253 + "\"\n");
}

TEST_F(FormatsTest, HtmlEscapesEveryTextAndShowsTheLayout) {
    SheetBuilder b(50, 2);
    b.Widths({20, 8})
        .PrefixedText(1, 1, kAttributeBold | kAttributeItalic, "<script>alert('x')</script>")
        .Number(2, 1, kFormatFixed | 0x20, 1, Double(2))
        .Text(1, 2, "a & b \"q\"", 0x30)
        .End();
    std::string page = Convert(b, {"--format", "html"});
    EXPECT_EQ(page.find("<script"), std::string::npos);
    const char* expected[] = {
        "<!DOCTYPE html>",
        "<meta charset=\"utf-8\">",
        "<title>sheet.ssf</title>",
        "<col style=\"width:20ch\"><col style=\"width:8ch\">",
        "<thead><tr><th></th><th>A</th><th>B</th></tr></thead>",
        ("<tr><th>1</th><td class=\"l b i\">&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>"
         "<td class=\"c\">2.0</td></tr>"),
        "<tr><th>2</th><td class=\"r\">a &amp; b &quot;q&quot;</td><td class=\"l\"></td></tr>",
        "</table>\n</body>\n</html>\n",
    };
    for (const char* part : expected) EXPECT_NE(page.find(part), std::string::npos) << part;
}

TEST_F(FormatsTest, TablePadsCutsAndAligns) {
    SheetBuilder b(50, 3);
    b.Widths({6, 4, 8})
        .Text(1, 1, "left")
        .Text(2, 1, "cut here")
        .Number(3, 1, kFormatFixed, 2, Double(3.25))
        .Text(1, 2, "mid", 0x20)
        .Number(2, 2, kFormatGrouped, 0, Double(123456))
        .Text(3, 2, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7", 0, 0)
        .Text(1, 3, "a\x1B[2Jb")
        .End();
    // The CJK text (4 wide characters) takes 8 cells; the escape is
    // shown as a control picture, never sent to the terminal.
    EXPECT_EQ(Convert(b, {"--format", "table", "--encoding", "utf-8"}),
              "        A     B      C\n"
              "    1 left   cut\xE2\x80\xA6     3.25\n"
              "    2  mid   #### \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\n"
              "    3 a\xE2\x90\x9B[2Jb\n");
}

// Rows are numbered over the whole file, blocks included: CSV stacks the
// blocks, the table and HTML say where one begins.
TEST_F(FormatsTest, BlocksFollowOneAnother) {
    SheetBuilder b(50, 2);
    b.Widths({3, 3}).Text(1, 1, "a").BlockMarker().Text(2, 1, "b", 0, 1).End();
    EXPECT_EQ(Convert(b, {}), "a,\n,b\n");
    EXPECT_EQ(Convert(b, {"--format", "jsonl"}),
              "{\"row\":1,\"A\":\"a\",\"B\":null}\n{\"row\":2,\"A\":null,\"B\":\"b\"}\n");
    EXPECT_EQ(Convert(b, {"--format", "table"}),
              "       A   B\n    1 a\n-- block 1 --\n    2     b\n");
    EXPECT_NE(Convert(b, {"--format", "html"}).find("<tr class=\"block\"><th colspan=\"3\">block 1</th></tr>"),
              std::string::npos);
}

TEST_F(FormatsTest, TrimDropsTrailingEmpties) {
    SheetBuilder b = Sheet(4);
    b.Text(2, 1, "x").Blank(4, 1).Text(1, 3, "y").Blank(3, 5).End();
    EXPECT_EQ(Convert(b, {}), ",x,,\n,,,\ny,,,\n,,,\n,,,\n");
    EXPECT_EQ(Convert(b, {"--trim"}), ",x\n\"\"\ny\n");
    EXPECT_EQ(Convert(b, {"--trim", "--format", "jsonl"}),
              "{\"row\":1,\"A\":null,\"B\":\"x\"}\n{\"row\":3,\"A\":\"y\"}\n");
}

}  // namespace
}  // namespace ssftest
