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
//   damaged.ssf 180 rows like big.ssf's first three columns, no end record
//   notenable.ssf  bytes of another kind of file
//   formulas.ssf   texts a spreadsheet would run as formulas, and -5
#include <cstdio>
#include <string>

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

ssfwriter::Bytes Blocks() {
    SheetBuilder b(50, 3);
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

ssfwriter::Bytes NotEnable() {
    std::string text = "Name,Value\nthis is a CSV file, not a sheet\n";
    text.resize(64, ' ');
    return ssfwriter::Bytes(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: viewer_fixtures DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = Save(dir, "big.ssf", Big()) && Save(dir, "small.ssf", Small()) &&
              Save(dir, "blocks.ssf", Blocks()) && Save(dir, "tall.ssf", Tall()) &&
              Save(dir, "damaged.ssf", Damaged()) &&
              Save(dir, "notenable.ssf", NotEnable()) && Save(dir, "formulas.ssf", Formulas());
    if (!ok) std::perror(dir.c_str());
    return ok ? 0 : 1;
}
