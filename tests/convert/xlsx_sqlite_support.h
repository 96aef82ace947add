// What the workbook and database tests share: sheets written into a
// temporary folder, the built ssfcat, and the sheet of awkward cells
// both formats are checked on.
#pragma once

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ssf/writer.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace ssftest {

// Writes a sheet into the folder and gives its path.
inline std::string WriteSheet(const TempDir& dir, const std::string& name,
                              const ssfwriter::Bytes& bytes) {
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

inline ToolRun Ssfcat(const std::vector<std::string>& args) {
    return RunTool(SSFCAT, args);
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The cells both formats must carry across, in six columns of widths
// 12, 8, 20, 30, 15 and 9:
//   row 1  texts: plain; bold; italic and underlined, centred; 203
//          bytes; quotes, a comma and a newline, right-aligned; a
//          formula's text result
//   row 2  currency -1234.5; percent 0.075 (grouped, 1 decimal); the
//          dates 59 (1900-02-28) and 45000 (2023-03-16); the time
//          45000.75 (18:00:00); a formula's result 42 (grouped, 2 dec.)
//   row 3  Infinity; NaN; the date -5 (1899-12-26, before any serial);
//          3.14159 at 20 decimals (shown with 15); 12345.678 scientific
//          percent (3 decimals); 0.1 general
//   row 4  nothing
//   row 5  B: the date 60 (1900-03-01); C: -Infinity; D: the date 1e7
//          (beyond year 9999)
inline const std::string kLongText = std::string(200, 'x') + "end";
inline const std::string kQuotedText = "say \"hi\",\nnext";

inline ssfwriter::Bytes CornerSheet() {
    using ssfwriter::Double;
    const double inf = std::numeric_limits<double>::infinity();
    ssfwriter::SheetBuilder b(50, 6);
    b.Widths({12, 8, 20, 30, 15, 9});
    b.Text(1, 1, "Region").PrefixedText(2, 1, 0x04, "Total");
    b.PrefixedText(3, 1, 0x48, "Note", 0x20).Text(4, 1, kLongText);
    b.Text(5, 1, kQuotedText, 0x30);
    b.Formula(6, 1, 0x00, 0, 10, {'f', 'r', 'o', 'm', ' ', 'f'});
    b.Number(1, 2, 0x01, 2, Double(-1234.5)).Number(2, 2, 0x07, 1, Double(0.075));
    b.Number(3, 2, 0x02, 0, Double(59)).Number(4, 2, 0x02, 0, Double(45000));
    b.Number(5, 2, 0x0A, 0, Double(45000.75));
    b.Formula(6, 2, 0x00, 2, 0, Double(42));
    b.Number(1, 3, 0x03, 2, Double(inf)).Number(2, 3, 0x03, 2, Double(std::nan("")));
    b.Number(3, 3, 0x02, 0, Double(-5)).Number(4, 3, 0x03, 20, Double(3.14159));
    b.Number(5, 3, 0x06, 3, Double(12345.678)).Number(6, 3, 0x08, 0, Double(0.1));
    b.Number(2, 5, 0x02, 0, Double(60)).Number(3, 5, 0x03, 2, Double(-inf));
    b.Number(4, 5, 0x02, 0, Double(1e7));
    b.End();
    return b.Data();
}

// Every number format with a few decimals and alignments, over values of
// every size and sign.
inline ssfwriter::Bytes EveryFormatSheet() {
    const uint8_t kTypes[] = {0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x0A, 0x0C};
    const uint8_t kDecimals[] = {0, 2, 15};
    std::mt19937_64 random(28);
    std::uniform_real_distribution<double> value(-50000, 60000);
    ssfwriter::SheetBuilder b(50, 28);
    uint16_t column = 1;
    for (uint8_t type : kTypes)
        for (uint8_t decimals : kDecimals) {
            for (uint16_t row = 1; row <= 30; ++row) {
                double v = value(random);
                // Tiny and huge numbers too, but no day past the years
                // pandas' timestamps hold.
                bool calendar = type == 0x02 || type == 0x0A;
                if (row % 7 == 0) v = std::ldexp(v, static_cast<int>(row) - (calendar ? 40 : 20));
                auto align = static_cast<uint8_t>((row % 4) << 4);
                b.Number(column, row, type | align, decimals, ssfwriter::Double(v));
            }
            ++column;
        }
    b.End();
    return b.Data();
}

// Hostile inputs written into the folder, their paths: the corner sheet
// cut every 7 bytes, and 60 copies with 3 bytes changed at random.
inline std::vector<std::string> HostileSheets(const TempDir& dir) {
    const ssfwriter::Bytes whole = CornerSheet();
    std::vector<std::string> inputs;
    for (size_t n = 0; n < whole.size(); n += 7)
        inputs.push_back(WriteSheet(dir, "cut" + std::to_string(n) + ".ssf",
                                    ssfwriter::Bytes(whole.begin(), whole.begin() + static_cast<long>(n))));
    std::mt19937 random(2028);
    for (int i = 0; i < 60; ++i) {
        ssfwriter::Bytes changed = whole;
        for (int flips = 0; flips < 3; ++flips)
            changed[random() % changed.size()] = static_cast<uint8_t>(random());
        inputs.push_back(WriteSheet(dir, "changed" + std::to_string(i) + ".ssf", changed));
    }
    return inputs;
}

// Column A holds 1 to rows as fixed numbers, column B the text "r<n>".
inline ssfwriter::Bytes CountingSheet(uint16_t rows) {
    ssfwriter::SheetBuilder b(50, 2);
    for (uint32_t n = 1; n <= rows; ++n) {
        auto r = static_cast<uint16_t>(n);
        b.Number(1, r, 0x03, 0, ssfwriter::Double(n)).Text(2, r, "r" + std::to_string(n));
    }
    b.End();
    return b.Data();
}

// Two blocks of two rows in columns A and B: A1 = 1, B2 = 2, then after
// a block marker A1 = 11 and B2 = "b1r2" of block 1.
inline ssfwriter::Bytes TwoBlockSheet() {
    using ssfwriter::Double;
    ssfwriter::SheetBuilder b(50, 2);
    b.Number(1, 1, 0x03, 0, Double(1)).Number(2, 2, 0x03, 0, Double(2));
    b.BlockMarker();
    b.Number(1, 1, 0x03, 0, Double(11), 1).Text(2, 2, "b1r2", 0, 1);
    b.End();
    return b.Data();
}

// Sixteen blocks of 65,535 rows, then one of 20: 1,048,580 rows in
// column A (fixed numbers counting them), of which 1,048,576 (the last a
// worksheet holds) and 1,048,577 are empty, and "last" in B of the last
// row; widths 14 and 6.
inline ssfwriter::Bytes LongSheet() {
    ssfwriter::SheetBuilder b(50, 2);
    b.Widths({14, 6});
    uint32_t n = 0;
    for (uint16_t block = 0; block < 17; ++block) {
        if (block > 0) b.BlockMarker();
        uint16_t rows = block < 16 ? 65535 : 20;
        for (uint32_t row = 1; row <= rows; ++row, ++n)
            if (n + 1 != 1048576 && n + 1 != 1048577)
                b.Number(1, static_cast<uint16_t>(row), 0x03, 0, ssfwriter::Double(n + 1), block);
    }
    b.Text(2, 20, "last", 0, 16);
    b.End();
    return b.Data();
}

// A sheet without its end record: damaged.
inline ssfwriter::Bytes DamagedSheet() {
    ssfwriter::Bytes whole = CountingSheet(3);
    return ssfwriter::Bytes(whole.begin(), whole.end() - 4);
}

}  // namespace ssftest
