// Workbooks written by the built ssfcat and read back by an independent
// reader (openpyxl under /usr/bin/python3, through xlsx_dump.py): values
// and their types, number formats, widths, fonts, alignment, dates read
// back as dates, worksheet names, and what happens to a failed run.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "convert/xlsx_sqlite_support.h"

namespace {

using ssftest::TempDir;
using ssftest::Ssfcat;
using ssftest::ToolRun;

const std::string kDumpScript =
    std::filesystem::path(__FILE__).parent_path() / "xlsx_dump.py";
const std::string kCheckScript =
    std::filesystem::path(__FILE__).parent_path() / "ods_check.py";

// The workbook as xlsx_dump.py prints it.
std::string Dump(const std::string& workbook) {
    ToolRun r = ssftest::RunTool("/usr/bin/python3", {kDumpScript, workbook});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The dump script in one of its read-only modes (--hex, --shape).
std::string DumpAs(const std::string& mode, const std::string& workbook) {
    ToolRun r = ssftest::RunTool("/usr/bin/python3", {kDumpScript, mode, workbook});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The workbook's first worksheet as gnumeric shows it, as CSV of the
// values as formatted, or (raw) of the values in full.
std::string GnumericCsv(const TempDir& dir, const std::string& workbook, bool raw = false) {
    std::string csv = dir.PathOf("gnumeric.csv");
    ToolRun r = ssftest::RunTool(
        "/usr/bin/ssconvert",
        raw ? std::vector<std::string>{"--export-type=Gnumeric_stf:stf_csv", workbook, csv}
            : std::vector<std::string>{"-O", "format=preserve",
                                       "--export-type=Gnumeric_stf:stf_assistant", workbook,
                                       csv});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(csv);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(csv);
    return text;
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
        "E2 date 2023-03-16T18:00:00 | hh:mm:ss | right | -\n"
        "F2 number 42.0 | #,##0.00 | right | -\n"
        "C3 text '1899-12-26' | General | right | -\n"
        "D3 number 3.14159 | 0.000000000000000 | right | -\n"
        "E3 number 12345.678 | 0.000% | right | -\n"
        "F3 number 0.1 | General | right | -\n"
        "B5 date 1900-03-01T00:00:00 | yyyy-mm-dd | right | -\n"
        "D5 number 10000000.0 | General | right | -\n";
    EXPECT_EQ(Convert(dir, {sheet}), expected);
    // Gnumeric shows the cells as ssfcat's formatted CSV does, but for its
    // own minus sign and the scientific percent, shown as a fixed percent.
    EXPECT_EQ(GnumericCsv(dir, dir.PathOf("out.xlsx")),
              "Region,Total,Note," + ssftest::kLongText + ",\"say \"\"hi\"\",\nnext\",\"from f\"\n"
              "\"\xE2\x88\x92$1,234.50\",7.5%,1900-02-28,2023-03-16,18:00:00,42.00\n"
              ",,1899-12-26,3.141590000000000,1234567.800%,0.1\n"
              ",,,,,\n"
              ",1900-03-01,,10000000,,\n");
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

// A NUL, a carriage return (which XML reads as a line feed) and a text
// that reads like the workbook's _xHHHH_ escape are escaped, so a
// spreadsheet shows the stored text (openpyxl leaves the escapes as they
// are written); spaces and tabs at either end are kept.
TEST(Xlsx, TextsThatLookLikeEscapesKeepTheirUnderscore) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 4);
    b.Text(1, 1, "a_x0041_b_x00").Text(2, 1, std::string("nul\0after", 9));
    b.Text(3, 1, "cr\r\nlf\rcr").Text(4, 1, " lead\ttab\t");
    b.End();
    std::string dump = Convert(dir, {ssftest::WriteSheet(dir, "escapes.ssf", b.Data())});
    EXPECT_NE(dump.find("A1 text 'a_x005F_x0041_b_x00' |"), std::string::npos) << dump;
    EXPECT_NE(dump.find("B1 text 'nul_x0000_after' |"), std::string::npos) << dump;
    EXPECT_NE(dump.find("C1 text 'cr_x000D_\\nlf_x000D_cr' |"), std::string::npos) << dump;
    EXPECT_NE(dump.find("D1 text ' lead\\ttab\\t' |"), std::string::npos) << dump;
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

// A width of 0 (from the sheet defaults' width byte) is shown 9 wide, as
// in every output, and hides nothing.
TEST(Xlsx, AWidthOfZeroIsShownNineWide) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 2);
    b.Defaults(0, 0).Widths({12}).Text(1, 1, "a").Text(2, 1, "b").End();
    std::string dump = Convert(dir, {ssftest::WriteSheet(dir, "zero.ssf", b.Data())});
    EXPECT_NE(dump.find("width A 12.71\nwidth B 9.71\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("hidden"), std::string::npos) << dump;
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

// Each number of text, split at any of the separators, as C's %a
// writes it, one a line.
std::string AsHex(const std::string& text, const char* separators) {
    std::string lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of(separators, at);
        if (end == std::string::npos) end = text.size();
        if (end > at) {
            char hex[64];
            std::snprintf(hex, sizeof hex, "%a",
                          std::strtod(text.substr(at, end - at).c_str(), nullptr));
            lines += std::string(hex) + "\n";
        }
        at = end + 1;
    }
    return lines;
}

// Every finite double of a random sample, and the awkward ones, reads
// back bit for bit: the shortest text that parses to the same double,
// not 16 digits (0.30000000000000004 is not 0.3, the largest double not
// infinity).
TEST(Xlsx, NumbersReadBackBitForBit) {
    TempDir dir;
    std::vector<double> values = {0.30000000000000004, 1.7976931348623157e308,
                                  -1.7976931348623157e308, 4.9406564584124654e-324,
                                  2.2250738585072014e-308, 0.1, 1e-05, 1e16, 123456789012345678.0,
                                  -2.5, 0};
    // Enough of them that the row file is written in many pieces (64 KiB
    // each), some of which end within a <v> element.
    std::mt19937_64 random(18);
    while (values.size() < 30000) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    const uint16_t kColumns = 10;
    ssfwriter::SheetBuilder b(50, kColumns);
    std::string expected;
    for (size_t i = 0; i < values.size(); ++i) {
        auto row = static_cast<uint16_t>(i / kColumns + 1);
        auto column = static_cast<uint16_t>(i % kColumns + 1);
        b.Number(column, row, 0x08, 0, ssfwriter::Double(values[i]));
        char hex[64];
        std::snprintf(hex, sizeof hex, "%a", values[i]);
        expected += hex;
        expected += "\n";
    }
    b.End();
    std::string out = dir.PathOf("out.xlsx");
    ToolRun r = Ssfcat({"--format", "xlsx", "-o", out,
                        ssftest::WriteSheet(dir, "numbers.ssf", b.Data())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Python's float.hex and C's %a differ in how they write zero and
    // the exponent's sign: both go through strtod.
    EXPECT_EQ(AsHex(DumpAs("--hex", out), "\n"), expected);
    // Gnumeric reads them as the same doubles (its CSV writes up to 20
    // significant digits, which parse back to the double it holds).
    EXPECT_EQ(AsHex(GnumericCsv(dir, out, true), ",\n"), expected);
}

// A time keeps its day and a date before any serial reads as the CSV
// says: the rounded date-time, never another day.  The time cell is a
// serial with a time-of-day format (read back as the date-time, shown
// as the time); the early dates are ISO texts.
TEST(Xlsx, TimesKeepTheirDayAndEarlyDatesReadAsTheCsv) {
    TempDir dir;
    const double kTimes[] = {40284.60601851852, 0.25, 45000.5};
    const double kEarlyDates[] = {0.25, -1e-9, -0.5, 0.9999999999, -5};
    ssfwriter::SheetBuilder b(50, 5);
    for (size_t i = 0; i < std::size(kTimes); ++i)
        b.Number(static_cast<uint16_t>(i + 1), 1, 0x0A, 0, ssfwriter::Double(kTimes[i]));
    for (size_t i = 0; i < std::size(kEarlyDates); ++i)
        b.Number(static_cast<uint16_t>(i + 1), 2, 0x02, 0, ssfwriter::Double(kEarlyDates[i]));
    b.End();
    std::string sheet = ssftest::WriteSheet(dir, "times.ssf", b.Data());
    ToolRun csv = Ssfcat({sheet});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "2010-04-17T14:32:40,06:00:00,2023-03-16T12:00:00,,\n"
              "1899-12-31T06:00:00,1899-12-31T00:00:00,1899-12-30T12:00:00,1900-01-01T00:00:00,"
              "1899-12-26\n");
    EXPECT_EQ(Convert(dir, {sheet}),
              "formats 3\n"
              "sheet times\n"
              "width A:E 9.71\n"
              "A1 date 2010-04-17T14:32:40 | hh:mm:ss | right | -\n"
              "B1 time 06:00:00 | hh:mm:ss | right | -\n"
              "C1 date 2023-03-16T12:00:00 | hh:mm:ss | right | -\n"
              "A2 text '1899-12-31T06:00:00' | General | right | -\n"
              "B2 text '1899-12-31T00:00:00' | General | right | -\n"
              "C2 text '1899-12-30T12:00:00' | General | right | -\n"
              "D2 text '1900-01-01T00:00:00' | General | right | -\n"
              "E2 text '1899-12-26' | General | right | -\n");
    EXPECT_EQ(GnumericCsv(dir, dir.PathOf("out.xlsx")),
              "14:32:40,06:00:00,12:00:00,,\n"
              "1899-12-31T06:00:00,1899-12-31T00:00:00,1899-12-30T12:00:00,1900-01-01T00:00:00,"
              "1899-12-26\n");
}

// Bytes that are not UTF-8 become U+FFFD in a workbook, which is always
// valid: gnumeric reads the text (an invalid sheet reads as empty).
TEST(Xlsx, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 2);
    b.Text(1, 1, "caf\xE9").Text(2, 1, "ok \xC3\xA9");
    b.End();
    std::string sheet = ssftest::WriteSheet(dir, "bytes.ssf", b.Data());
    std::string dump = Convert(dir, {sheet}, {"--encoding", "bytes"});
    EXPECT_NE(dump.find("A1 text 'caf\xEF\xBF\xBD' |"), std::string::npos) << dump;
    EXPECT_NE(dump.find("B1 text 'ok \xC3\xA9' |"), std::string::npos) << dump;
    EXPECT_EQ(GnumericCsv(dir, dir.PathOf("out.xlsx")), "caf\xEF\xBF\xBD,\"ok \xC3\xA9\"\n");
}

// U+FFFE and U+FFFF are valid UTF-8 but no XML characters: in a text
// they are escaped as a control is, so the workbook opens (openpyxl and
// gnumeric both show the escapes); in a file name they become '_' in the
// worksheet's name, as controls do.
TEST(Xlsx, CharactersXmlCannotHoldAreEscaped) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 3);
    b.Text(1, 1, "a\xEF\xBF\xBE").Text(2, 1, "\xEF\xBF\xBF" "b").Text(3, 1, "\x0b\xEF\xBF\xBD");
    b.End();
    std::string sheet = ssftest::WriteSheet(dir, "q\xEF\xBF\xBF\x01.ssf", b.Data());
    for (const char* encoding : {"utf-8", "bytes"}) {
        SCOPED_TRACE(encoding);
        std::string dump = Convert(dir, {sheet}, {"--encoding", encoding});
        EXPECT_NE(dump.find("sheet q__\n"
                            "width A:C 9.71\n"
                            "A1 text 'a_xFFFE_' | General | left | -\n"
                            "B1 text '_xFFFF_b' | General | left | -\n"
                            "C1 text '_x000B_\xEF\xBF\xBD' | General | left | -\n"),
                  std::string::npos)
            << dump;
        EXPECT_EQ(GnumericCsv(dir, dir.PathOf("out.xlsx")),
                  "a_xFFFE_,_xFFFF_b,_x000B_\xEF\xBF\xBD\n");
    }
}

// A document longer than a worksheet goes on in the next, "name (2)",
// with the same column widths: nothing is lost, and the empty rows on
// either side of the boundary keep the rows after them in place.
TEST(Xlsx, RowsBeyondOneWorksheetGoOnInTheNext) {
    TempDir dir;
    std::string out = dir.PathOf("out.xlsx");
    ToolRun r = Ssfcat({"--format", "xlsx", "-o", out,
                        ssftest::WriteSheet(dir, "long.ssf", ssftest::LongSheet())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(DumpAs("--shape", out),
              "long 1048575 1 [1] [1048575]\n"
              "long (2) 4 2 [None, None] [1048580, 'last']\n");
}

// A stop while the workbook is finished (assembled and compressed) is
// honoured: the progress bar runs on through the finish, the run exits
// 130 soon after the signal, and nothing is left behind.
TEST(Xlsx, InterruptDuringTheFinishLeavesNothing) {
    TempDir dir;
    ssfwriter::SheetBuilder b(50, 16);
    for (uint32_t row = 1; row <= 65535; ++row)
        for (uint16_t column = 1; column <= 16; ++column)
            b.Number(column, static_cast<uint16_t>(row), 0x03, 2,
                     ssfwriter::Double(row * 16.0 + column + 0.25));
    b.End();
    std::string sheet = ssftest::WriteSheet(dir, "big.ssf", b.Data());
    std::string out = dir.PathOf("out.xlsx");
    ssftest::ToolOptions options;
    options.signalOnStderr = SIGINT;
    options.signalOnStderrText = out + " [";
    ToolRun r = ssftest::RunTool(SSFCAT, {"--progress", "--format", "xlsx", "-o", out, sheet},
                                 options);
    ASSERT_NE(r.err.find(out + " ["), std::string::npos) << "no progress shown for the finish";
    EXPECT_EQ(r.exitCode, 130) << r.err;
    const std::string said = "ssfcat: " + out + ": interrupted\n";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("interrupted"), r.err.rfind("interrupted")) << "said twice: " << r.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.ssf"}));
}

// A full disk (here a file size limit) is one line naming the output,
// whether it strikes while the cells are written or while the workbook
// is finished; the writer's own messages are not shown.
TEST(Xlsx, AFullDiskIsOneLineNamingTheOutput) {
    TempDir dir;
    struct Case {
        uint16_t rows;
        const char* limitBlocks;  // of 512 bytes
    };
    for (Case c : {Case{2, "4"}, Case{3000, "64"}}) {
        std::string sheet = ssftest::WriteSheet(dir, "in.ssf", ssftest::CountingSheet(c.rows));
        std::string out = dir.PathOf("out.xlsx");
        ToolRun r = ssftest::RunTool("/bin/sh", {"-c", std::string("trap '' XFSZ; ulimit -f ") +
                                                           c.limitBlocks + "; exec \"$0\" \"$@\"",
                                                 SSFCAT, "--format", "xlsx", "-o", out, sheet});
        EXPECT_EQ(r.exitCode, 1) << c.rows;
        EXPECT_EQ(r.err, "ssfcat: " + out + ": File too large\n") << c.rows;
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.ssf"})) << c.rows;
    }
}

// LibreOffice (headless) and gnumeric read every cell of the workbook
// as the CSV of the same file holds it (through ods_check.py, which reads
// any book either opens): the same doubles, instants and texts.
TEST(Xlsx, LibreOfficeAndGnumericReadTheCellsTheCsvHolds) {
    TempDir dir;
    struct Input {
        const char* name;
        ssfwriter::Bytes sheet;
        std::vector<std::string> options;
        const char* firstColumn = "1";  // the sheet's column of the CSV's first
    };
    const Input inputs[] = {
        {"corner", ssftest::CornerSheet(), {}},
        {"formats", ssftest::EveryFormatSheet(), {}},
        {"blocks", ssftest::TwoBlockSheet(), {}},
        {"range", ssftest::CornerSheet(), {"--columns", "C:E", "--rows", "2:5"}, "3"},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        std::string sheet = ssftest::WriteSheet(dir, std::string(in.name) + ".ssf", in.sheet);
        std::string book = dir.PathOf(std::string(in.name) + ".xlsx");
        std::string csv = dir.PathOf(std::string(in.name) + ".csv");
        for (const std::string& out : {book, csv}) {
            std::vector<std::string> args = in.options;
            args.insert(args.end(), {"-o", out, sheet});
            ASSERT_EQ(Ssfcat(args).exitCode, 0);
        }
        for (const char* reader : {"gnumeric", "libreoffice"}) {
            SCOPED_TRACE(reader);
            ToolRun r = ssftest::RunTool("/usr/bin/python3", {kCheckScript, reader, book, csv,
                                                              "--first-column", in.firstColumn});
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        }
    }
}

// The same input gives the same bytes: no part carries a time, and the
// application named is the converter with its version.
TEST(Xlsx, ThePackageIsReproducible) {
    TempDir dir;
    std::string a = ssftest::WriteSheet(dir, "q1.ssf", ssftest::CornerSheet());
    std::string b = ssftest::WriteSheet(dir, "Q1.ssf", ssftest::CountingSheet(5));
    std::string first = dir.PathOf("first.xlsx"), second = dir.PathOf("second.xlsx");
    ASSERT_EQ(Ssfcat({"-o", first, a, b}).exitCode, 0);
    ASSERT_EQ(Ssfcat({"--format", "xlsx", "-o", second, a, b}).exitCode, 0);
    std::ifstream one(first, std::ios::binary), two(second, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(one), {}),
              std::string(std::istreambuf_iterator<char>(two), {}));
    const char* const properties = R"(
import sys, zipfile
book = zipfile.ZipFile(sys.argv[1])
app = book.read("docProps/app.xml").decode()
print(app[app.index("<Application>") + 13:app.index("</Application>")].split("/")[0])
print("dcterms:created" in book.read("docProps/core.xml").decode())
)";
    ToolRun r = ssftest::RunTool("/usr/bin/python3", {"-c", properties, first});
    EXPECT_EQ(r.out, "ssfconvert\nFalse\n") << r.err;
}

// Hostile inputs, salvaged or not, give workbooks that openpyxl opens and
// whose every part is well-formed XML (a file damaged at its open, whose
// salvage holds no cells, an empty worksheet); salvage keeps more of them.
TEST(Xlsx, HostileInputsGiveWellFormedWorkbooks) {
    TempDir dir;
    const std::vector<std::string> inputs = ssftest::HostileSheets(dir);
    for (const char* mode : {"plain", "salvage"}) {
        std::vector<std::string> args = {"--format", "xlsx", "--output-dir", dir.PathOf(mode)};
        if (std::string(mode) == "salvage") args.push_back("--salvage");
        args.insert(args.end(), inputs.begin(), inputs.end());
        ToolRun run = Ssfcat(args);
        EXPECT_TRUE(run.exitCode == 3 || run.exitCode == 4) << mode << ": " << run.exitCode;
    }
    const char* const wellFormed = R"(
import glob, sys, zipfile, xml.dom.minidom, openpyxl
books = glob.glob(sys.argv[1] + "/*/*.xlsx")
for path in books:
    with zipfile.ZipFile(path) as book:
        assert book.testzip() is None, path
        for name in book.namelist():
            xml.dom.minidom.parseString(book.read(name))
    openpyxl.load_workbook(path)
print(len(glob.glob(sys.argv[1] + "/salvage/*.xlsx")), len(glob.glob(sys.argv[1] + "/plain/*.xlsx")))
)";
    ToolRun r = ssftest::RunTool("/usr/bin/python3", {"-c", wellFormed, dir.path()});
    int salvaged = -1, plain = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %d", &salvaged, &plain), 2) << r.out << r.err;
    EXPECT_GT(salvaged, plain);
}

// A workbook comes out the same on one core as on several (its worksheets
// deflated in the same chunks either way).
TEST(Xlsx, TheBytesAreTheSameOnOneCoreAsOnMany) {
    TempDir dir;
    std::string sheet = ssftest::WriteSheet(dir, "count.ssf", ssftest::CountingSheet(60000));
    std::string one = dir.PathOf("one.xlsx"), many = dir.PathOf("many.xlsx");
    ToolRun r = ssftest::RunTool("/usr/bin/taskset", {"-c", "0", SSFCAT, "-o", one, sheet});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(Ssfcat({"-o", many, sheet}).exitCode, 0);
    std::ifstream a(one, std::ios::binary), b(many, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
    EXPECT_NE(DumpAs("--shape", many).find("count 60000 2 "), std::string::npos);
}

// The batch report gives a workbook's size, not 0.
TEST(Xlsx, TheReportGivesTheWorkbooksSize) {
    TempDir dir;
    std::string a = ssftest::WriteSheet(dir, "a.ssf", ssftest::CountingSheet(2));
    std::string report = dir.PathOf("report.jsonl");
    ToolRun r = Ssfcat({"--format", "xlsx", "--output-dir", dir.PathOf("out"), "--report",
                        report, a});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    std::string size = std::to_string(std::filesystem::file_size(dir.PathOf("out/a.xlsx")));
    EXPECT_NE(line.find("\"bytes\":" + size), std::string::npos) << line;
    EXPECT_NE(r.err.find(size), std::string::npos) << r.err;
}

}  // namespace
