// Writes the bundled sample sheets with the test-file builder.
// Usage: make_samples DIR
#include <optional>
#include <cstring>
#include <cstdio>
#include <string>

#include "ssf/writer.h"

using ssfwriter::Double;
using ssfwriter::SheetBuilder;

namespace {

// A small quarterly report: titles, amounts with two decimals, a date,
// a percentage, formulas with numeric and text results, and a gap.
SheetBuilder Quarter() {
    // Cells are addressed column first, then row, and the headings fill row 1.
    SheetBuilder b(50, 5);
    b.Widths({14, 10, 10, 10, 12});
    b.Text(1, 1, "Region", 0x20)
        .Text(2, 1, "Q1", 0x30)
        .Text(3, 1, "Q2", 0x30)
        .Text(4, 1, "Q3", 0x30)
        .Text(5, 1, "Total", 0x30);
    const char* regions[] = {"North", "South", "East", "West"};
    // One line per region, in the order of regions, with the three quarters across.
    const double amounts[4][3] = {{1250.5, 1310.25, 1402.0},
                                  {980.0, 1015.75, 990.5},
                                  {1500.0, 1622.4, 1710.9},
                                  {720.3, 0, 805.0}};
    for (uint16_t r = 0; r < 4; r++) {
        // Row 1 is taken, so region r goes to row r + 2: West, with r = 3, lands in row 5.
        uint16_t row = static_cast<uint16_t>(r + 2);
        b.Text(1, row, regions[r]);
        for (uint16_t q = 0; q < 3; q++) {
            if (amounts[r][q] == 0) continue;  // a gap: an empty cell
            b.Number(static_cast<uint16_t>(q + 2), row, 0x31, 2,
                     Double(amounts[r][q]));
        }
        // A gap adds 0, so West's total is 720.3 + 0 + 805.0 = 1525.3. The sum is worked out here
        // and passed as the formula's result.
        double total = amounts[r][0] + amounts[r][1] + amounts[r][2];
        b.Formula(5, row, 0x31, 2, 0x00, Double(total), {0x01, 0x02, 0x03});
    }
    // The regions end at row 5, so row 6 stays empty between the table and these labelled lines.
    b.Text(1, 7, "Report date").Number(2, 7, 0x02, 4, Double(46377.0));
    b.Text(1, 8, "Growth").Number(2, 8, 0x06, 1, Double(0.124));
    b.Text(1, 9, "Status").Formula(2, 9, 0x00, 0, 0x1A,
                                   {'C', 'l', 'o', 's', 'e', 'd'}, {0x07});
    b.PrefixedText(1, 10, 0x04, "Audited");
    b.End();
    return b;
}

bool Write(const std::string& path, const SheetBuilder& b) {
    // Binary mode keeps the bytes as built on platforms that translate line ends.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const auto& bytes = b.Data();
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may fail to be written only at that point.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

constexpr char kUsage[] = "usage: make_samples DIR\nWrites the sample sheets (quarter.ssf, showcase.ssf, ...) into DIR.\n";

int main(int argc, char** argv) {
    int exitCode = 0;
    std::optional<std::string> target = ssfwriter::DirectoryArgument(argc, argv, kUsage, &exitCode);
    // Without a directory the program ends with the code DirectoryArgument was given to fill in.
    if (!target) return exitCode;
    std::string dir = *target;
    if (!Write(dir + "/quarter.ssf", Quarter())) {
        std::fprintf(stderr, "make_samples: cannot write %s/quarter.ssf\n",
                     dir.c_str());
        return 1;
    }
    return 0;
}
