// Workbooks written by the built ssfcat and read back by an independent
// reader (openpyxl under /usr/bin/python3, through xlsx_dump.py): values
// and their types, number formats, widths, fonts, alignment, dates read
// back as dates, worksheet names, and what happens to a failed run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/xlsx_sqlite_support.h"

namespace {

using ssftest::TempDir;
using ssftest::Ssfcat;
using ssftest::ToolRun;

const std::string kDumpScript =
    std::filesystem::path(__FILE__).parent_path() / "xlsx_dump.py";

// The workbook as xlsx_dump.py prints it.
std::string Dump(const std::string& workbook) {
    ToolRun r = ssftest::RunTool("/usr/bin/python3", {kDumpScript, workbook});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Converts inputs into one workbook and gives its dump.
std::string Convert(const TempDir& dir, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& options = {}) {
    std::string out = dir.PathOf("out.xlsx");
    std::vector<std::string> args = {"--format", "xlsx", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    ToolRun r = Ssfcat(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Dump(out);
}

TEST(Xlsx, CornerCellsKeepValuesTypesFormatsAndFonts) {
    TempDir dir;
    std::string sheet = ssftest::WriteSheet(dir, "corner.ssf", ssftest::CornerSheet());
    // Eleven formats besides the default one serve every cell (a right-
    // aligned text and a right-aligned general number share one); widths
    // are stored as spreadsheets store them, characters plus padding.
    const std::string expected =
        "formats 12\n"
        "sheet corner\n"
        "width A 12.71\n"
        "width B 8.71\n"
        "width C 20.71\n"
        "width D 30.71\n"
        "width E 15.71\n"
        "width F 9.71\n"
        "A1 text 'Region' | General | left | -\n"
        "B1 text 'Total' | General | left | b\n"
        "C1 text 'Note' | General | center | i u\n"
        "D1 text '" + ssftest::kLongText + "' | General | left | -\n"
        "E1 text 'say \"hi\",\\nnext' | General | right | -\n"
        "F1 text 'from f' | General | left | -\n"
        "A2 number -1234.5 | $#,##0.00 | right | -\n"
        "B2 number 0.075 | #,##0.0% | right | -\n"
        "C2 date 1900-02-28T00:00:00 | yyyy-mm-dd | right | -\n"
        "D2 date 2023-03-16T00:00:00 | yyyy-mm-dd | right | -\n"
        "E2 time 18:00:00 | hh:mm:ss | right | -\n"
        "F2 number 42.0 | #,##0.00 | right | -\n"
        "C3 text '1899-12-26' | General | right | -\n"
        "D3 number 3.14159 | 0.000000000000000 | right | -\n"
        "E3 number 12345.678 | 0.000E+00% | right | -\n"
        "F3 number 0.1 | General | right | -\n"
        "B5 date 1900-03-01T00:00:00 | yyyy-mm-dd | right | -\n"
        "D5 number 10000000.0 | General | right | -\n";
    EXPECT_EQ(Convert(dir, {sheet}), expected);
}

TEST(Xlsx, CurrencySymbolIsQuotedIntoTheFormat) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 2);
    b.Number(1, 1, 0x01, 2, ssfwriter::Double(-5)).Number(2, 1, 0x01, 0, ssfwriter::Double(7));
    b.End();
    std::string sheet = ssftest::WriteSheet(dir, "money.ssf", b.Data());
    std::string dump = Convert(dir, {sheet}, {"--currency", "EUR \""});
    EXPECT_NE(dump.find("A1 number -5.0 | \"EUR \"\\\"\"\"#,##0.00 | right | -\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("B1 number 7.0 | \"EUR \"\\\"\"\"#,##0 | right | -\n"),
              std::string::npos)
        << dump;
}

// Many cells in few styles: formats are made once per style, not per cell.
TEST(Xlsx, FormatsAreSharedByEveryCellOfAStyle) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 3);
    for (uint16_t r = 1; r <= 300; ++r)
        b.Number(1, r, 0x01, 2, ssfwriter::Double(r)).Number(2, r, 0x02, 0, ssfwriter::Double(r))
            .Text(3, r, "t");
    b.End();
    std::string first = ssftest::WriteSheet(dir, "first.ssf", b.Data());
    std::string second = ssftest::WriteSheet(dir, "second.ssf", b.Data());
    std::string dump = Convert(dir, {first, second});
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "formats 4");
}

// A NUL and a text that reads like the workbook's _xHHHH_ escape are
// escaped, so a spreadsheet shows the stored text (openpyxl leaves the
// escapes as they are written).
TEST(Xlsx, TextsThatLookLikeEscapesKeepTheirUnderscore) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 2);
    b.Text(1, 1, "a_x0041_b").Text(2, 1, std::string("nul\0after", 9));
    b.End();
    std::string dump = Convert(dir, {ssftest::WriteSheet(dir, "escapes.ssf", b.Data())});
    EXPECT_NE(dump.find("A1 text 'a_x005F_x0041_b' |"), std::string::npos) << dump;
    EXPECT_NE(dump.find("B1 text 'nul_x0000_after' |"), std::string::npos) << dump;
}

// Cells keep their columns' letters under a range; later blocks follow on.
TEST(Xlsx, BlocksFollowOnAndARangeKeepsTheLetters) {
    TempDir dir;
    std::string sheet = ssftest::WriteSheet(dir, "blocks.ssf", ssftest::TwoBlockSheet());
    EXPECT_EQ(Convert(dir, {sheet}, {"--columns", "B:"}),
              "formats 3\n"
              "sheet blocks\n"
              "width B 9.71\n"
              "B2 number 2.0 | 0 | right | -\n"
              "B4 text 'b1r2' | General | left | -\n");
}

TEST(Xlsx, WorksheetNamesAreCleanShortAndUnique) {
    TempDir dir;
    ssfwriter::Bytes bytes = ssftest::CountingSheet(1);
    std::filesystem::create_directory(dir.PathOf("other"));
    const std::vector<std::string> names = {
        "q1.ssf", "other/q1.ssf", "Q1.ssf", "a[b]:c*d?.ssf", "'quoted'.ssf",
        "abcdefghijklmnopqrstuvwxyz0123456789.ssf",
        "abcdefghijklmnopqrstuvwxyz0123456789-again.ssf", "\xC3\x9C" "ber.sheet.ssf",
        "noext", ".ssf"};
    std::vector<std::string> inputs;
    for (const std::string& name : names)
        inputs.push_back(ssftest::WriteSheet(dir, name, bytes));
    std::string dump = Convert(dir, inputs);
    std::string sheets;
    for (size_t at = 0; (at = dump.find("sheet ", at)) != std::string::npos;) {
        size_t end = dump.find('\n', at);
        sheets += dump.substr(at + 6, end - at - 6) + "|";
        at = end;
    }
    EXPECT_EQ(sheets,
              "q1|q1 (2)|Q1 (3)|a_b__c_d_|_quoted_|abcdefghijklmnopqrstuvwxyz01234|"
              "abcdefghijklmnopqrstuvwxyz0 (2)|\xC3\x9C" "ber.sheet|noext|.ssf|");
}

TEST(Xlsx, AFailedInputLeavesNoWorkbook) {
    TempDir dir;
    std::string good = ssftest::WriteSheet(dir, "good.ssf", ssftest::CountingSheet(2));
    std::string damaged = ssftest::WriteSheet(dir, "damaged.ssf", ssftest::DamagedSheet());
    std::string out = dir.PathOf("out.xlsx");
    ToolRun r = Ssfcat({"--format", "xlsx", "-o", out, good, damaged});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"damaged.ssf", "good.ssf"}));
}

TEST(Xlsx, SalvageKeepsWhatADamagedInputHolds) {
    TempDir dir;
    std::string damaged = ssftest::WriteSheet(dir, "damaged.ssf", ssftest::DamagedSheet());
    std::string out = dir.PathOf("out.xlsx");
    ToolRun r = Ssfcat({"--format", "xlsx", "--salvage", "-o", out, damaged});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    std::string dump = Dump(out);
    EXPECT_NE(dump.find("A3 number 3.0 | 0 | right | -\n"), std::string::npos) << dump;
}

TEST(Xlsx, OneWorkbookPerInputWithAnOutputDirectory) {
    TempDir dir;
    std::string a = ssftest::WriteSheet(dir, "a.ssf", ssftest::CountingSheet(2));
    std::string b = ssftest::WriteSheet(dir, "b.ssf", ssftest::CountingSheet(3));
    ToolRun r = Ssfcat({"--format", "xlsx", "--output-dir", dir.path(), a, b});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ssf", "a.xlsx", "b.ssf", "b.xlsx"}));
    EXPECT_NE(Dump(dir.PathOf("b.xlsx")).find("sheet b\n"), std::string::npos);
}

}  // namespace
