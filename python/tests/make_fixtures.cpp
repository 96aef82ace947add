// Writes the sheets the Python tests read, made with the test-file
// builder.  Usage: make_fixtures DIR
//
// Each sheet is small and shows one thing; the tests name the cells they
// expect, so the contents are listed here once.
#include <optional>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ssf/writer.h"

using ssfwriter::Bytes;
using ssfwriter::Double;
using ssfwriter::SheetBuilder;

namespace {

// Format types, alignment nibbles and text attribute flags as files hold
// them.
using namespace ssf::format;

// The result-kind byte of a formula with a text result.
constexpr uint8_t kTextResult = 0x1A;

// One row per rendering rule: a label in A, the number in B.
SheetBuilder Rules() {
    SheetBuilder b(50, 2);
    b.Widths({12, 14});
    struct Case {
        const char* label;
        uint8_t format;
        uint8_t decimals;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"general", kFormatGeneral, 0, 1234.5},
        {"fixed", kFormatFixed, 2, 3.14159},
        {"currency", kFormatCurrency, 2, -1234.5},
        {"grouped", kFormatGrouped, 2, 1234567.891},
        {"scientific%", kFormatScientificPercent, 1, 0.124},
        {"grouped%", kFormatGroupedPercent, 1, 0.125},
        {"date", kFormatDate, 0, 45000},
        {"time", kFormatTime, 0, 0.75},
        {"far date", kFormatDate, 0, 1e7},
        {"nan", kFormatGeneral, 0, std::nan("")},
        {"infinity", kFormatGeneral, 0, inf},
        {"-infinity", kFormatGeneral, 0, -inf},
        {"default", kFormatSheetDefault, 0, 0.1},
    };
    uint16_t row = 1;
    for (const Case& c : cases) {
        b.Text(1, row, c.label).Number(2, row, c.format, c.decimals, Double(c.value));
        ++row;
    }
    // Formulas: a numeric result (format 0 reads as grouped) and a text one.
    b.Text(1, row, "formula").Formula(2, row, 0x00, 0, 0x00, Double(42), {0x01, 0x02});
    ++row;
    b.Text(1, row, "formula text")
        .Formula(2, row, 0x00, 0, kTextResult, {'C', 'l', 'o', 's', 'e', 'd'}, {0x07});
    b.End();
    return b;
}

// Texts: code page bytes, attributes, alignment, a long text, and
// characters that CSV quotes.
SheetBuilder Texts() {
    SheetBuilder b(50, 3);
    b.Text(1, 1, "plain")
        .Text(2, 1, "caf\x82")  // cp437 0x82 is e acute
        .PrefixedText(3, 1, kAttributeBold | kAttributeUnderline, "Bold", kAlignCenter);
    b.Text(1, 2, std::string(200, 'x') + "END")
        .Text(2, 2, "a,b\"c\nd")
        .PrefixedText(3, 2, kAttributeItalic, "  padded  ", kAlignRight);
    b.End();
    return b;
}

// A table with a header row: a text, a number, a date, a mixed and a
// time column, two empty columns and empty rows after the data.
SheetBuilder Table() {
    SheetBuilder b(50, 7);
    const char* header[] = {"Name", "Amount", "When", "Note", "Time"};
    for (uint16_t k = 0; k < 5; ++k) b.Text(static_cast<uint16_t>(k + 1), 1, header[k]);
    b.Text(1, 2, "north").Number(2, 2, kFormatGeneral, 0, Double(1.5))
        .Number(3, 2, kFormatDate, 0, Double(45000)).Text(4, 2, "x")
        .Number(5, 2, kFormatTime, 0, Double(0.5));
    b.Text(1, 3, "south").Number(3, 3, kFormatDate, 0, Double(45001))
        .Number(4, 3, kFormatGeneral, 0, Double(7));
    b.Text(1, 4, "east").Number(2, 4, kFormatGeneral, 0, Double(2.25)).Text(4, 4, "y")
        .Number(5, 4, kFormatTime, 0, Double(0.25));
    b.Text(1, 5, "west").Number(2, 5, kFormatGeneral, 0, Double(-3))
        .Number(3, 5, kFormatDate, 0, Double(45002));
    b.Blank(1, 8);  // rows 6 to 8 are empty
    b.End();
    return b;
}

// Column A: dates that datetime64[ns] holds; column B: one it does not
// (1600-01-01).
SheetBuilder Dates() {
    SheetBuilder b(50, 2);
    b.Number(1, 1, kFormatDate, 0, Double(36525)).Number(2, 1, kFormatDate, 0, Double(-109572));
    b.Number(1, 2, kFormatDate, 0, Double(45000)).Number(2, 2, kFormatDate, 0, Double(36525));
    b.End();
    return b;
}

// Column A: a whole day and a date with a time of day (2010-04-17
// 14:32:40); column B: a time of day and a time with a day.
SheetBuilder DateTimes() {
    SheetBuilder b(50, 2);
    const double withTime = 40284 + (14 * 3600 + 32 * 60 + 40) / 86400.0;
    b.Number(1, 1, kFormatDate, 0, Double(45000)).Number(2, 1, kFormatTime, 0, Double(0.75));
    b.Number(1, 2, kFormatDate, 0, Double(withTime)).Number(2, 2, kFormatTime, 0, Double(40284.75));
    b.End();
    return b;
}

// Columns whose kinds change down the rows, with empty positions between
// (the rows are the columns of this table): the frame's columns meet a
// second kind of value, or a NaN, after holding one.
SheetBuilder Kinds() {
    SheetBuilder b(50, 6);
    const double nan = std::nan("");
    enum Kind { kNone, kNumber, kNaN, kWhen, kText };
    struct Value {
        Kind kind;
        double number;
        const char* text;
    };
    const Value columns[6][5] = {
        {{kNumber, 1.5, ""}, {kNone, 0, ""}, {kNaN, 0, ""}, {kNone, 0, ""}, {kNumber, 2, ""}},
        {{kNumber, 1.5, ""}, {kNone, 0, ""}, {kText, 0, "x"}, {kNone, 0, ""}, {kNaN, 0, ""}},
        {{kText, 0, "x"}, {kNone, 0, ""}, {kText, 0, "y"}, {kNumber, 2.5, ""}, {kNone, 0, ""}},
        {{kNone, 0, ""}, {kWhen, 45000, ""}, {kNone, 0, ""}, {kText, 0, "z"}, {kNumber, 3, ""}},
        {{kNaN, 0, ""}, {kNone, 0, ""}, {kNumber, 1, ""}, {kNone, 0, ""}, {kText, 0, "w"}},
        {{kNone, 0, ""}, {kText, 0, "t"}, {kNone, 0, ""}, {kNone, 0, ""}, {kWhen, 45001, ""}},
    };
    for (uint16_t row = 1; row <= 5; ++row) {
        for (uint16_t c = 1; c <= 6; ++c) {
            const Value& v = columns[c - 1][row - 1];
            switch (v.kind) {
            case kNone: break;
            case kNumber: b.Number(c, row, kFormatGeneral, 0, Double(v.number)); break;
            case kNaN: b.Number(c, row, kFormatGeneral, 0, Double(nan)); break;
            case kWhen: b.Number(c, row, kFormatDate, 0, Double(v.number)); break;
            case kText: b.Text(c, row, v.text); break;
            }
        }
    }
    b.End();
    return b;
}

// Two blocks: rows restart at 1 in the second.
SheetBuilder Blocks() {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "first").Number(2, 1, kFormatGeneral, 0, Double(1));
    b.BlockMarker();
    b.Text(1, 1, "second", 0, 1).Number(2, 1, kFormatGeneral, 0, Double(2), 1);
    b.End();
    return b;
}

// rows x columns numbers, cell (r, c) holding r * 1000 + c.
SheetBuilder Numbers(uint16_t rows, uint16_t columns) {
    SheetBuilder b(50, columns);
    for (uint16_t r = 1; r <= rows; ++r)
        for (uint16_t c = 1; c <= columns; ++c)
            b.Number(c, r, kFormatFixed, 2, Double(r * 1000.0 + c));
    b.End();
    return b;
}

// The early layout (version 48).
SheetBuilder Early() {
    SheetBuilder b(48, 2);
    b.Text(1, 1, "early").Number(2, 1, kFormatGeneral, 0, Double(48));
    b.End();
    return b;
}

// Two rows, then a record header that cannot be read in the middle of
// row 3.  The text record at row 3 says it is 4 bytes longer than its
// text: the pre-scan, which goes by that length, skips the 0xFF bytes
// and finds the end record; the walk, which goes by the text's own
// length, reads them as a header.
SheetBuilder BadHeader() {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "a").Text(2, 1, "b").Text(1, 2, "c").Text(2, 2, "d");
    const Bytes textRecord = {1, 0, 3, 0,           // column 1, row 3
                              0, 0, 0, 0, 0, 0,     // alignment, 5 unused bytes
                              1, 'e',               // the text
                              0xFF, 0xFF, 0xFF, 0xFF};
    b.Raw(2, textRecord);
    b.End();
    return b;
}

// Cells but no end record.
SheetBuilder NoEnd() {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "a").Text(2, 1, "b").Text(1, 2, "c");
    return b;
}

// One cell at the far corner: 65535 rows of 1020 positions.
SheetBuilder Amplifying() {
    SheetBuilder b(50, 1020);
    b.Text(1020, 65535, "far");
    b.End();
    return b;
}

// The batch for the Dask tests: sheets of different widths with a header
// row, rows (id, value[, note]).
SheetBuilder BatchSheet(uint16_t first, uint16_t rows, bool note) {
    SheetBuilder b(50, note ? 3 : 2);
    b.Text(1, 1, "id").Text(2, 1, "value");
    if (note) b.Text(3, 1, "note");
    for (uint16_t r = 0; r < rows; ++r) {
        auto row = static_cast<uint16_t>(r + 2);
        b.Number(1, row, kFormatGeneral, 0, Double(first + r));
        b.Number(2, row, kFormatFixed, 2, Double((first + r) * 0.5));
        if (note) b.Text(3, row, "n" + std::to_string(first + r));
    }
    b.End();
    return b;
}

// A batch sheet whose id column has a blank (float64 where another
// file's is int64), or, without an end record, whose last row holds texts
// where the others hold numbers (what a salvaged read keeps).
SheetBuilder BatchOdd(bool junk) {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "id").Text(2, 1, "value");
    b.Number(1, 2, kFormatGeneral, 0, Double(30)).Number(2, 2, kFormatFixed, 2, Double(15));
    if (junk) {
        b.Text(1, 3, "zz").Text(2, 3, "yy");
        return b;
    }
    b.Number(2, 3, kFormatFixed, 2, Double(15.5));
    b.End();
    return b;
}

// A header row with two empty texts between two names.
SheetBuilder BlankHeader() {
    SheetBuilder b(50, 4);
    b.Text(1, 1, "id").Text(2, 1, "").Text(3, 1, "").Text(4, 1, "x");
    for (uint16_t c = 1; c <= 4; ++c) b.Number(c, 2, kFormatGeneral, 0, Double(c));
    b.End();
    return b;
}

// A report: a title, an empty row and a note above the header row (row
// 4: Item, Qty, Price), then four items; "n/a" marks a missing price.
SheetBuilder Report() {
    SheetBuilder b(50, 3);
    b.Text(1, 1, "Stock report").Text(1, 3, "as counted");
    b.Text(1, 4, "Item").Text(2, 4, "Qty").Text(3, 4, "Price");
    const char* items[] = {"bolt", "nut", "washer", "pin"};
    const double prices[] = {0.25, 0.1, 0, 1.5};
    for (uint16_t r = 0; r < 4; ++r) {
        auto row = static_cast<uint16_t>(r + 5);
        b.Text(1, row, items[r]).Number(2, row, kFormatGeneral, 0, Double(10.0 * (r + 1)));
        if (r == 2)
            b.Text(3, row, "n/a");
        else
            b.Number(3, row, kFormatFixed, 2, Double(prices[r]));
    }
    b.End();
    return b;
}

// A "when" column of dates, or of plain numbers, under a header row: two
// files whose columns conflict.
SheetBuilder When(bool dates) {
    SheetBuilder b(50, 1);
    b.Text(1, 1, "when");
    b.Number(1, 2, dates ? kFormatDate : kFormatGeneral, 0, Double(dates ? 45000 : 3201.5));
    b.End();
    return b;
}

// 1,200 rows of numbers in columns A and B, with what a first thousand
// rows do not show: text in B's last row (lateText), or B empty until
// row 1,101.
SheetBuilder LateValues(bool lateText) {
    SheetBuilder b(50, 2);
    for (uint16_t r = 1; r <= 1200; ++r) {
        b.Number(1, r, kFormatGeneral, 0, Double(r));
        if (lateText && r == 1200)
            b.Text(2, r, "none");
        else if (lateText || r > 1100)
            b.Number(2, r, kFormatFixed, 2, Double(r + 0.5));
    }
    b.End();
    return b;
}

bool Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

constexpr char kUsage[] = "usage: ssfpy_fixtures DIR\nWrites the Python tests' fixture sheets into DIR.\n";

int main(int argc, char** argv) {
    int exitCode = 0;
    std::optional<std::string> given = ssfwriter::DirectoryArgument(argc, argv, kUsage, &exitCode);
    if (!given) return exitCode;
    const std::string dir = *given;
    SheetBuilder notEnable(51, 2);
    notEnable.End();
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"rules.ssf", Rules().Data()},
        {"texts.ssf", Texts().Data()},
        {"table.ssf", Table().Data()},
        {"blocks.ssf", Blocks().Data()},
        {"dates.ssf", Dates().Data()},
        {"kinds.ssf", Kinds().Data()},
        {"datetimes.ssf", DateTimes().Data()},
        {"numbers.ssf", Numbers(300, 20).Data()},
        {"big.ssf", Numbers(4000, 100).Data()},
        {"early.ssf", Early().Data()},
        {"bad-header.ssf", BadHeader().Data()},
        {"no-end.ssf", NoEnd().Data()},
        {"amplifying.ssf", Amplifying().Data()},
        {"not-enable.ssf", notEnable.Data()},
        {"empty.ssf", {}},
        {"tiny.ssf", {0, 0, 0, 0, 0}},
        {"report.ssf", Report().Data()},
        {"when-dates.ssf", When(true).Data()},
        {"when-numbers.ssf", When(false).Data()},
        {"batch-a.ssf", BatchSheet(1, 3, false).Data()},
        {"batch-b.ssf", BatchSheet(10, 4, true).Data()},
        {"batch-c.ssf", BatchSheet(20, 2, false).Data()},
        {"batch-gap.ssf", BatchOdd(false).Data()},
        {"blank-header.ssf", BlankHeader().Data()},
        {"batch-junk.ssf", BatchOdd(true).Data()},
        {"late-text.ssf", LateValues(true).Data()},
        {"late-column.ssf", LateValues(false).Data()},
    };
    for (const auto& [name, bytes] : files) {
        if (!Write(dir + "/" + name, bytes)) {
            std::fprintf(stderr, "make_fixtures: cannot write %s/%s\n", dir.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
