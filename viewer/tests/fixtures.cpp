// Writes the viewer tests' sheets into a directory.  Every cell of the
// large sheet follows from its row and column, so a test can check any
// window it is served without a copy of the file:
//
//   big.ssf     65535 rows x 6 columns: A "R<row>", B <row> (general),
//               C <row>/4 (2 decimals), D <row>*1000 (grouped),
//               E "bold <row>" in bold on every 7th row (else empty),
//               F the date of day 45000 + <row> % 3000
//   small.ssf   a few rows showing every kind of cell, markup among them
//   blocks.ssf  three blocks of 32, 50 and 38 rows: A "b<block>r<row>", the
//               first block ending where a bookmark falls
//   tall.ssf    seven full blocks of 65535 rows, one column: "b<block>r<row>"
//   wide.ssf    300 rows x 100 columns, every cell the text of its own
//               reference ("CV300"), widths 8 to 14: wider than a window
//   spill.ssf   texts that spill into empty neighbours and numbers too
//               wide for their columns (rows 1-4), and runs of filled and
//               empty cells for the edges of the data (rows 5-20)
//   reach.ssf   30 narrow columns: A1 a text across a dozen or more, AC2 a note
//               reaching past the last column, B3 a text stopped by C3
//   damaged.ssf 180 rows like big.ssf's first three columns, no end record
//   notenable.ssf  bytes of another kind of file
//   formulas.ssf   texts a spreadsheet would run as formulas, and -5
//   narrowed.ssf   tests/reader/narrowed_numbers.tsv's numbers, each in a
//                  column of its case's width (case i in column i, row 1)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ssf/writer.h"

namespace {

using ssfwriter::Double;
using ssfwriter::SheetBuilder;

// Format types, alignment nibbles and text attribute flags as files hold
// them.
using namespace ssf::format;

bool Save(const std::string& dir, const char* name, const ssfwriter::Bytes& bytes) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

ssfwriter::Bytes Big() {
    SheetBuilder b(50, 6);
    b.Widths({8, 10, 12, 14, 9, 12});
    for (uint32_t r = 1; r <= 65535; ++r) {
        auto row = static_cast<uint16_t>(r);
        b.Text(1, row, "R" + std::to_string(r));
        b.Number(2, row, kFormatGeneral, 0, Double(r));
        b.Number(3, row, kFormatFixed, 2, Double(r / 4.0));
        b.Number(4, row, kFormatGrouped, 0, Double(r * 1000.0));
        if (r % 7 == 0) b.PrefixedText(5, row, kAttributeBold, "bold " + std::to_string(r));
        b.Number(6, row, kFormatDate, 0, Double(45000 + r % 3000));
    }
    b.End();
    return b.Data();
}

ssfwriter::Bytes Small() {
    SheetBuilder b(50, 5);
    b.Widths({30, 12, 10, 12, 10});
    b.PrefixedText(1, 1, kAttributeBold, "Name").PrefixedText(2, 1, kAttributeItalic, "Value");
    b.PrefixedText(3, 1, kAttributeUnderline, "Note").Text(4, 1, "Centre", kAlignCenter).Text(5, 1, "Right", kAlignRight);
    b.Text(1, 2, "<img src=x onerror=alert(1)>");
    b.Number(2, 2, kFormatCurrency, 2, Double(1234.5));
    b.Number(3, 2, kFormatGroupedPercent, 1, Double(0.125));
    b.Number(4, 2, kFormatDate, 0, Double(45000));
    b.Number(5, 2, kFormatTime, 0, Double(0.75));
    b.Text(1, 3, std::string(150, 'L') + " end");
    b.Formula(2, 3, kFormatFixed, 1, 0x0B, Double(42.5));
    b.Formula(3, 3, 0, 0, 0x1A, {'t', 'o', 't', 'a', 'l'});
    // Row 4 is a gap.
    b.Text(1, 5, "caf\x82");  // cp437: U+00E9
    b.Number(5, 5, kFormatGeneral, 0, Double(-0.5));
    b.End();
    return b.Data();
}

// Its sheet defaults set every width to 0, which is shown 9 wide.
ssfwriter::Bytes Blocks() {
    SheetBuilder b(50, 3);
    b.Defaults(0, 0);
    const uint16_t rows[] = {32, 50, 38};
    for (uint16_t block = 0; block < 3; ++block) {
        if (block > 0) b.BlockMarker();
        for (uint16_t r = 1; r <= rows[block]; ++r)
            b.Text(1, r, "b" + std::to_string(block) + "r" + std::to_string(r), 0, block);
    }
    b.End();
    return b.Data();
}

ssfwriter::Bytes Tall() {
    SheetBuilder b(50, 1);
    for (uint16_t block = 0; block < 7; ++block) {
        if (block > 0) b.BlockMarker();
        std::string prefix = "b" + std::to_string(block) + "r";
        for (uint32_t r = 1; r <= 65535; ++r)
            b.Text(1, static_cast<uint16_t>(r), prefix + std::to_string(r), 0, block);
    }
    b.End();
    return b.Data();
}

std::string Letters(uint16_t column) {
    std::string name;
    for (unsigned c = column; c > 0; c = (c - 1) / 26) name.insert(name.begin(), char('A' + (c - 1) % 26));
    return name;
}

ssfwriter::Bytes Wide() {
    const uint16_t columns = 100;
    SheetBuilder b(50, columns);
    ssfwriter::Bytes widths;
    for (uint16_t c = 1; c <= columns; ++c) widths.push_back(static_cast<uint8_t>(8 + c % 7));
    b.Widths(widths);
    for (uint16_t r = 1; r <= 300; ++r)
        for (uint16_t c = 1; c <= columns; ++c) b.Text(c, r, Letters(c) + std::to_string(r));
    b.End();
    return b.Data();
}

// Rows 5-20: A5:A9 and A15:A20 filled, A10:A14 empty; B5:D5 and H5
// filled, E5:G5 empty; B6:C7 numbers for a copied range, D7 a text with
// quotes and no tab.
ssfwriter::Bytes Spill() {
    SheetBuilder b(50, 8);
    b.Widths({8, 8, 6, 8, 10, 8, 8, 8});
    b.Text(1, 1, "Office supplies, second quarter 2024");
    b.Text(1, 2, "short");
    b.Text(2, 2, "this text stops at C2");
    b.Number(3, 2, kFormatGeneral, 0, Double(7));
    b.Number(1, 3, kFormatGeneral, 0, Double(3.14159265358979));
    b.Number(2, 3, kFormatGeneral, 0, Double(123456789012345.0));
    b.Number(3, 3, kFormatFixed, 2, Double(1234567.5));
    b.Text(5, 3, "spills to the left", kAlignRight);
    // Cells go in row order, each row's in column order.
    for (uint16_t r = 5; r <= 20; ++r) {
        if (r < 10 || r > 14) b.Text(1, r, "a" + std::to_string(r));
        if (r == 5)
            for (uint16_t c : {2, 3, 4, 8}) b.Text(c, 5, Letters(c) + "5");
        if (r == 6) b.Number(2, 6, kFormatGeneral, 0, Double(1.5)).Number(3, 6, kFormatFixed, 2, Double(2));
        if (r == 7)
            b.Text(2, 7, "x\ty").Number(3, 7, kFormatGeneral, 0, Double(-4)).Text(4, 7, "say \"hi\"");
    }
    b.End();
    return b.Data();
}

ssfwriter::Bytes Reach() {
    SheetBuilder b(50, 30);
    b.Widths(ssfwriter::Bytes(30, 4));
    b.Text(1, 1, "a heading that runs on across a dozen narrow columns of the sheet, on and on, and further on still");
    b.Text(29, 2, "a note in the column before the last, which reaches past the end of the sheet");
    b.Text(2, 3, "fit this column to me").Text(3, 3, "C3");
    b.End();
    return b.Data();
}

// Cut after row 180, where a record ends: the end record is missing.
ssfwriter::Bytes Damaged() {
    SheetBuilder b(50, 3);
    size_t cut = 0;
    for (uint16_t r = 1; r <= 300; ++r) {
        b.Text(1, r, "R" + std::to_string(r));
        b.Number(2, r, kFormatGeneral, 0, Double(r));
        b.Number(3, r, kFormatFixed, 2, Double(r / 4.0));
        if (r == 180) cut = b.size();
    }
    b.End();
    return b.Cut(cut);
}

ssfwriter::Bytes Formulas() {
    SheetBuilder b(50, 2);
    const char* texts[] = {"=HYPERLINK(\"http://example.invalid\",\"x\")", "+1", "-2", "@SUM(A1)",
                           "\tlead", "plain"};
    uint16_t row = 1;
    for (const char* text : texts) {
        b.Text(1, row, text);
        if (row++ == 1) b.Number(2, 1, kFormatGeneral, 0, Double(-5));
    }
    b.End();
    return b.Data();
}

// One cell per case of the shared table, in a column of its width.
std::optional<ssfwriter::Bytes> Narrowed() {
    struct Case {
        uint8_t format, precision, width;
        double value;
    };
    const std::pair<const char*, uint8_t> formats[] = {
        {"general", kFormatGeneral}, {"fixed", kFormatFixed}, {"grouped", kFormatGrouped}};
    std::vector<Case> cases;
    std::ifstream in(SSF_NARROWED_NUMBERS);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string format, value;
        unsigned precision = 0, width = 0;
        if (!std::getline(fields, format, '\t') || !(fields >> precision >> value >> width))
            return std::nullopt;
        auto known = std::find_if(std::begin(formats), std::end(formats),
                                  [&](const auto& f) { return format == f.first; });
        if (known == std::end(formats)) return std::nullopt;
        cases.push_back({known->second, static_cast<uint8_t>(precision), static_cast<uint8_t>(width),
                         std::strtod(value.c_str(), nullptr)});
    }
    if (cases.empty()) return std::nullopt;
    SheetBuilder b(50, static_cast<uint16_t>(cases.size()));
    ssfwriter::Bytes widths;
    for (const Case& c : cases) widths.push_back(c.width);
    b.Widths(widths);
    uint16_t column = 1;
    for (const Case& c : cases) b.Number(column++, 1, c.format, c.precision, Double(c.value));
    b.End();
    return b.Data();
}

ssfwriter::Bytes NotEnable() {
    std::string text = "Name,Value\nthis is a CSV file, not a sheet\n";
    text.resize(64, ' ');
    return ssfwriter::Bytes(text.begin(), text.end());
}

}  // namespace

constexpr char kUsage[] = "usage: viewer_fixtures DIR\nWrites the viewer tests' fixture sheets into DIR.\n";

int main(int argc, char** argv) {
    int exitCode = 0;
    std::optional<std::string> out = ssfwriter::DirectoryArgument(argc, argv, kUsage, &exitCode);
    if (!out) return exitCode;
    std::string dir = *out;
    bool ok = Save(dir, "big.ssf", Big()) && Save(dir, "small.ssf", Small()) &&
              Save(dir, "blocks.ssf", Blocks()) && Save(dir, "tall.ssf", Tall()) &&
              Save(dir, "wide.ssf", Wide()) && Save(dir, "spill.ssf", Spill()) &&
              Save(dir, "reach.ssf", Reach()) &&
              Save(dir, "damaged.ssf", Damaged()) &&
              Save(dir, "notenable.ssf", NotEnable()) && Save(dir, "formulas.ssf", Formulas());
    std::optional<ssfwriter::Bytes> narrowed = Narrowed();
    if (!narrowed) {
        std::fprintf(stderr, "viewer_fixtures: %s: not a table of cases\n", SSF_NARROWED_NUMBERS);
        return 1;
    }
    ok = ok && Save(dir, "narrowed.ssf", *narrowed);
    if (!ok) std::perror(dir.c_str());
    return ok ? 0 : 1;
}
