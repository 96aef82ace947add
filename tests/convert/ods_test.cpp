// OpenDocument spreadsheets written by the built ssfcat and read back by
// real clients (pandas' odf reader, gnumeric's ssconvert, LibreOffice
// headless, through ods_check.py) cell by cell against the CSV ssfcat
// writes of the same file; the package's shape and its bytes; sheets
// longer than a table; hostile and salvaged inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <cmath>

#include "convert/xlsx_sqlite_support.h"

namespace {

using ssftest::TempDir;
using ssftest::Ssfcat;
using ssftest::ToolRun;
using ssfwriter::Double;

const std::string kCheckScript =
    std::filesystem::path(__FILE__).parent_path() / "ods_check.py";

// A Python function, soffice(scratch, book, target), converting a book
// with LibreOffice headless into scratch, its profile there too.
const std::string kSoffice = R"(
import subprocess
def soffice(scratch, book, target):
    subprocess.run(["/usr/bin/soffice", "--headless", "--norestore",
                    "-env:UserInstallation=file://" + scratch + "/profile", "--convert-to",
                    target, "--outdir", scratch, book], check=True, capture_output=True)
)";
const std::string kShownCsv = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false";

std::string Python(const std::vector<std::string>& args) {
    ToolRun r = ssftest::RunTool("/usr/bin/python3", args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r.out;
}

// Texts a paragraph does not hold as they are: runs of spaces at either
// end and inside, tabs, line ends, markup characters, characters XML
// cannot hold, and attributes.
ssfwriter::Bytes AwkwardTextSheet() {
    const std::vector<std::string> kTexts = {
        " lead", "trail ", "two  inside", "   ", "a\tb", "line\nnext", "cr\r\nlf",
        "<a href=\"x\">&amp;</a>", "quote \" and '", "ctl\x01" "bell\x07", "\xEF\xBF\xBE" "nc",
        "caf\xC3\xA9 \xE2\x82\xAC", std::string(300, 'x'), "_x0041_"};
    ssfwriter::SheetBuilder b(50, 3);
    uint16_t row = 1;
    for (const std::string& text : kTexts) {
        b.Text(1, row, text);
        b.PrefixedText(2, row, static_cast<uint8_t>(0x04 << (row % 3)), text, 0x10);
        ++row;
    }
    b.End();
    return b.Data();
}

struct Input {
    const char* name;
    ssfwriter::Bytes sheet;
    std::vector<std::string> options;
    const char* firstColumn = "1";  // the sheet's column of the CSV's first
};

// Each input to ods and to CSV with the same options; every client reads
// every cell of the spreadsheet as the CSV has it.
TEST(Ods, EveryClientReadsTheCellsTheCsvHolds) {
    TempDir dir;
    const Input inputs[] = {
        {"corner", ssftest::CornerSheet(), {}},
        {"formats", ssftest::EveryFormatSheet(), {}},
        {"texts", AwkwardTextSheet(), {"--encoding", "utf-8"}},
        {"blocks", ssftest::TwoBlockSheet(), {}},
        {"range", ssftest::CornerSheet(), {"--columns", "C:E", "--rows", "2:5"}, "3"},
        {"salvaged", ssftest::DamagedSheet(), {"--salvage"}},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        std::string sheet = ssftest::WriteSheet(dir, std::string(in.name) + ".ssf", in.sheet);
        std::string ods = dir.PathOf(std::string(in.name) + ".ods");
        std::string csv = dir.PathOf(std::string(in.name) + ".csv");
        std::vector<std::string> args = in.options;
        args.insert(args.end(), {"-o", ods, sheet});
        ToolRun r = Ssfcat(args);
        int expected = std::string(in.name) == "salvaged" ? 4 : 0;
        ASSERT_EQ(r.exitCode, expected) << r.err;
        args.back() = sheet;
        args[args.size() - 2] = csv;
        ASSERT_EQ(Ssfcat(args).exitCode, expected);
        for (const char* reader : {"pandas", "gnumeric", "libreoffice"}) {
            SCOPED_TRACE(reader);
            Python({kCheckScript, reader, ods, csv, "--first-column", in.firstColumn});
        }
    }
}

// mimetype first and stored, so that the type reads at a fixed offset;
// the same input gives the same bytes; the generator names the converter
// and its version; one table per input, named as worksheets are.
TEST(Ods, ThePackageIsReproducibleWithItsTypeFirst) {
    TempDir dir;
    std::string a = ssftest::WriteSheet(dir, "q1.ssf", ssftest::CornerSheet());
    std::string b = ssftest::WriteSheet(dir, "Q1.ssf", ssftest::CountingSheet(5));
    std::string first = dir.PathOf("first.ods"), second = dir.PathOf("second.ods");
    ASSERT_EQ(Ssfcat({"-o", first, a, b}).exitCode, 0);
    ASSERT_EQ(Ssfcat({"--format", "ods", "-o", second, a, b}).exitCode, 0);
    std::ifstream one(first, std::ios::binary), two(second, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(one), {}};
    EXPECT_EQ(bytes, std::string(std::istreambuf_iterator<char>(two), {}));
    EXPECT_EQ(bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(bytes.substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");
    const char* const shape = R"(
import sys, zipfile, pandas
book = zipfile.ZipFile(sys.argv[1])
first = book.infolist()[0]
print(first.filename, first.compress_type, len(first.extra), sorted(book.namelist()))
meta = book.read("meta.xml").decode()
print(meta[meta.index("<meta:generator>") + 16:meta.index("</meta:generator>")].split("/")[0])
print(list(pandas.read_excel(sys.argv[1], engine="odf", sheet_name=None)))
)";
    EXPECT_EQ(Python({"-c", shape, first}),
              "mimetype 0 0 ['META-INF/manifest.xml', 'content.xml', 'meta.xml', 'mimetype', "
              "'styles.xml']\n"
              "ssfconvert\n"
              "['q1', 'Q1 (2)']\n");
}

// What LibreOffice shows of each cell (its CSV of the cells as shown) is
// what the formatted CSV prints, but for a scientific percent, which
// takes the fixed percent style as in a workbook; it reads fonts and
// widths as written.
TEST(Ods, LibreOfficeShowsTheFormatsFontsAndWidths) {
    TempDir dir;
    std::string sheet = ssftest::WriteSheet(dir, "corner.ssf", ssftest::CornerSheet());
    std::string ods = dir.PathOf("corner.ods");
    ASSERT_EQ(Ssfcat({"-o", ods, sheet}).exitCode, 0);
    const std::string shown = kSoffice + R"(
import os, sys, re
scratch, book = sys.argv[1], sys.argv[2]
soffice(scratch, book, sys.argv[3])
print(open(os.path.join(scratch, "corner.csv"), encoding="utf-8").read(), end="")
soffice(scratch, book, "fods")
flat = open(os.path.join(scratch, "corner.fods"), encoding="utf-8").read()
print(" ".join(sorted({"%.2f" % float(w) for w in re.findall(r'style:column-width="([0-9.]+)in"', flat)})))
print(sorted(set(re.findall(r'fo:font-weight="bold"|fo:font-style="italic"|style:text-underline-style="solid"', flat))))
)";
    std::string out = Python({"-c", shown, dir.path(), ods, kShownCsv});
    EXPECT_EQ(out.substr(0, out.find('\n', out.find("10000000")) + 1),
              "Region,Total,Note," + ssftest::kLongText + ",\"say \"\"hi\"\",\nnext\",from f\n"
              "\"-$1,234.50\",7.5%,1900-02-28,2023-03-16,18:00:00,42.00\n"
              ",,1899-12-26,3.141590000000000,1234567.800%,0.1\n"
              ",,,,,\n"
              ",1900-03-01,,10000000,,\n");
    // Widths 8, 9, 12, 15, 20 and 30 as the workbook's (characters with
    // their padding, 7 pixels each at 96 to the inch), beside
    // LibreOffice's default of 0.89.
    EXPECT_NE(out.find("\n0.63 0.71 0.89 0.93 1.15 1.51 2.24\n"), std::string::npos) << out;
    EXPECT_NE(out.find("['fo:font-style=\"italic\"', 'fo:font-weight=\"bold\"', "
                       "'style:text-underline-style=\"solid\"']"),
              std::string::npos)
        << out;
}

// A document longer than a sheet goes on in the next table, "name (2)",
// with the same columns; empty rows at the boundary keep the rows after
// them in place.  LibreOffice reads both tables.
TEST(Ods, RowsBeyondOneTableGoOnInTheNext) {
    TempDir dir;
    std::string ods = dir.PathOf("long.ods");
    ToolRun r = Ssfcat({"-o", ods, ssftest::WriteSheet(dir, "long.ssf", ssftest::LongSheet())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Every table to a CSV file of its own (the filter's last option).
    const std::string tables = kSoffice + R"(
import glob, os, sys
scratch, book = sys.argv[1], sys.argv[2]
soffice(scratch, book, sys.argv[3] + ",-1")
for path in sorted(glob.glob(os.path.join(scratch, "long-*.csv"))):
    lines = open(path, encoding="utf-8").read().splitlines()
    while lines and lines[-1].strip(",") == "":
        lines.pop()
    print(os.path.basename(path), len(lines), lines[0], lines[-1])
)";
    EXPECT_EQ(Python({"-c", tables, dir.path(), ods, kShownCsv}),
              "long-long (2).csv 4 , 1048580,last\n"
              "long-long.csv 1048575 1 1048575\n");
}

// Hostile inputs (a sheet cut at every length, and with bytes changed at
// random), salvaged or not, give spreadsheets whose every part is
// well-formed XML, or none.
TEST(Ods, HostileInputsGiveWellFormedSpreadsheets) {
    TempDir dir;
    const std::vector<std::string> inputs = ssftest::HostileSheets(dir);
    for (const char* mode : {"plain", "salvage"}) {
        std::vector<std::string> args = {"--format", "ods", "--output-dir", dir.PathOf(mode)};
        if (std::string(mode) == "salvage") args.push_back("--salvage");
        args.insert(args.end(), inputs.begin(), inputs.end());
        Ssfcat(args);
    }
    const char* const wellFormed = R"(
import glob, sys, zipfile, xml.dom.minidom
books = glob.glob(sys.argv[1] + "/*/*.ods")
for path in books:
    with zipfile.ZipFile(path) as book:
        assert book.testzip() is None, path
        for name in book.namelist():
            if name.endswith(".xml"):
                xml.dom.minidom.parseString(book.read(name))
print(len(glob.glob(sys.argv[1] + "/salvage/*.ods")) > len(glob.glob(sys.argv[1] + "/plain/*.ods")))
)";
    EXPECT_EQ(Python({"-c", wellFormed, dir.path()}), "True\n");
}

// A table of many deflated chunks comes out the same on one core as on
// several, and reads back (its CRC checked) as the CSV has it.
TEST(Ods, TheBytesAreTheSameOnOneCoreAsOnMany) {
    TempDir dir;
    std::string sheet = ssftest::WriteSheet(dir, "count.ssf", ssftest::CountingSheet(60000));
    std::string one = dir.PathOf("one.ods"), many = dir.PathOf("many.ods"), csv = dir.PathOf("count.csv");
    ToolRun r = ssftest::RunTool("/usr/bin/taskset", {"-c", "0", SSFCAT, "-o", one, sheet});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(Ssfcat({"-o", many, sheet}).exitCode, 0);
    ASSERT_EQ(Ssfcat({"-o", csv, sheet}).exitCode, 0);
    std::ifstream a(one, std::ios::binary), b(many, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(a), {}};
    EXPECT_GT(bytes.size(), 200000u);
    EXPECT_TRUE(bytes == std::string(std::istreambuf_iterator<char>(b), {}));
    const char* const rows = R"(
import sys, zipfile, xml.etree.ElementTree as tree
text = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}p"
row = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}table-row"
content = zipfile.ZipFile(sys.argv[1]).read("content.xml")
lines = [",".join(p.text for p in r.iter(text)) for r in tree.fromstring(content).iter(row)]
print(lines == open(sys.argv[2]).read().splitlines(), len(lines))
)";
    EXPECT_EQ(Python({"-c", rows, many, csv}), "True 60000\n");
}

}  // namespace
