// Writes the fuzz seed corpus: fuzz_seeds <dir>, making <dir>/<target>/.
// Sheets cover every record type in both layouts (versions 48, 49, 50, 80
// and 178) plus the hostile corners the reader must survive; each seed is
// the target's settings bytes followed by the file.
#include <optional>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ssf/writer.h"

using ssfwriter::Bytes;
using ssfwriter::Double;
using ssfwriter::SheetBuilder;

namespace {

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& prefix,
           const Bytes& body) {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

// Every record type, in the layout of the given version.
Bytes FullSheet(uint8_t version) {
    SheetBuilder b(version, 4);
    b.Widths({10, 0, 77, 76})
        .Defaults(12, 0x52)
        .Number(1, 1, 0x12, 2, Double(1.5))
        .Text(2, 1, "abc", 0x20)
        .PrefixedText(4, 1, 0x07, "bold")
        .Blank(1, 2)
        .Formula(2, 2, 0x00, 0, 0x0B, Double(3.0), {1, 2, 3}, 4)
        .Formula(3, 2, 0x21, 1, 0x1A, {'x', 'y'}, {9}, 5)
        .Formula(4, 2, 0x45, 3, 0x00, Double(-2.0), {}, 8)
        .Number(1, 3, 0x02, 4, Double(40000.0))
        .Number(2, 3, 0x0A, 1, Double(0.5))
        .Number(3, 3, 0x00, 0, {1, 2, 3})
        .Number(4, 3, 0x37, 0, Bytes(12, 0x41))
        .Raw(7, {1, 2, 3})
        .BlockMarker(0)
        .Number(1, 1, 0x13, 2, Double(9.0), 1)
        .Text(2, 1, std::string(130, 'q'), 0x30, 1)
        .End();
    return b.Data();
}

std::vector<std::pair<std::string, Bytes>> Sheets() {
    std::vector<std::pair<std::string, Bytes>> out;
    for (uint8_t v : {48, 49, 50, 80, 178})
        out.push_back({"full_v" + std::to_string(v), FullSheet(v)});
    out.push_back({"end_first", SheetBuilder(50, 3).End().Data()});
    out.push_back({"three_columns", SheetBuilder(50, 3).Number(1, 1, 0x12, 2, Double(1)).Number(3, 2, 0x12, 2, Double(2)).End().Data()});
    out.push_back({"end_mid_row", SheetBuilder(49, 4).Text(2, 1, "z").End().Data()});
    out.push_back({"past_column_count", SheetBuilder(80, 5).Text(7, 1, "far").Text(1, 3, "n").End().Data()});
    out.push_back({"duplicates", SheetBuilder(50, 2).Blank(1, 1).Blank(1, 1).End().Data()});
    out.push_back({"block_high_bit", SheetBuilder(50, 2).BlockMarker().Number(1, 1, 0x11, 0, Double(5), 16).End().Data()});
    out.push_back({"block_no_marker", SheetBuilder(48, 4).Number(3, 5, 0x11, 0, Double(5), 1).End().Data()});
    out.push_back({"row_65535", SheetBuilder(50, 2).Number(5, 65535, 0x11, 0, Double(5)).End().Data()});
    out.push_back({"wide_row_65535", SheetBuilder(50, 1020).Text(1020, 65535, "last").End().Data()});
    out.push_back({"zero_columns", SheetBuilder(178, 0x0800).Text(3, 2, "a").Number(1, 1, 0, 0, {}).End().Data()});
    out.push_back({"columns_2047", SheetBuilder(50, 0x07FF).Text(1020, 1, "edge").End().Data()});
    out.push_back({"short_header", SheetBuilder(50, 3, 20).Text(1, 1, "h").End().Data()});
    out.push_back({"long_header", SheetBuilder(49, 3, 60).Text(1, 1, "h").End().Data()});
    out.push_back({"ffff_headers", SheetBuilder(50, 3).RawHeader(0xFFFF, 2).RawBytes({0, 0}).RawHeader(2, 0xFFFF).RawBytes({0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 2, 'o', 'k'}).End().Data()});
    out.push_back({"short_records", SheetBuilder(50, 3).Raw(1, {1, 0}).Raw(10, {0}).Raw(18, {}).End().Data()});
    out.push_back({"text_lengths", SheetBuilder(80, 3).Text(1, 1, "").Text(2, 1, std::string(128, 'a')).Text(3, 1, std::string(129, 'b')).Text(1, 2, std::string(255, 'c')).PrefixedText(2, 2, 1, std::string(128, 'd')).End().Data()});
    out.push_back({"no_end", SheetBuilder(50, 3).Text(1, 1, "x").Data()});
    out.push_back({"cut", SheetBuilder(50, 3).Number(1, 1, 0x12, 2, Double(1)).Text(2, 1, "cut here").End().Cut(60)});
    out.push_back({"bad_version", SheetBuilder(51, 3).End().Data()});
    return out;
}

// Cells for the renderers and the outputs: every format byte's display
// code and precision over awkward values, and texts every output must
// escape.
Bytes RenderSheet() {
    SheetBuilder b(50, 8);
    b.Widths({1, 0, 3, 12, 40, 255, 2, 9});
    const double values[] = {0.0, -0.0, 1.5, -1234567.891, 1e308, 5e-324, 40000.25,
                             0.999999, -1.0 / 0.0, 0.0 / 0.0, 60.0, 2958465.9};
    uint16_t row = 1;
    for (int format = 0; format < 0x80; format += 3, row++)
        b.Number(static_cast<uint16_t>(1 + row % 8), row, static_cast<uint8_t>(format),
                 static_cast<uint8_t>(row % 4), Double(values[row % 12]));
    const char* texts[] = {"a,b", "say \"hi\"", "tab\there", "line\nbreak\r", "<b>&amp;</b>",
                           " lead", "trail ", "\x82\xE9\xFF\x01", "\xC3\xA9 \xE2\x82",
                           "\\back"};
    for (const char* t : texts) {
        b.Text(static_cast<uint16_t>(1 + row % 8), row, t, static_cast<uint8_t>(row & 0x3F));
        row++;
    }
    b.PrefixedText(3, row, 0x07, "bold, italic, underlined", 0x20);
    b.End();
    return b.Data();
}

}  // namespace

constexpr char kUsage[] = "usage: fuzz_seeds CORPUS_DIR\nWrites the seed inputs of every fuzz target into CORPUS_DIR/<target>/.\n";

int main(int argc, char** argv) {
    int exitCode = 0;
    std::optional<std::string> corpus = ssfwriter::DirectoryArgument(argc, argv, kUsage, &exitCode);
    if (!corpus) return exitCode;
    std::filesystem::path root(*corpus);
    auto sheets = Sheets();
    // fuzz_document settings: buffer, reads, range pick, two range words,
    // pause pick and parameter.  A few variants per sheet.
    const std::vector<Bytes> documentSettings = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {6, 0x81, 2, 0, 0, 0, 0, 1, 0},
        {1, 0x60, 3, 0, 0, 0, 0, 2, 0x55},
        {3, 0x8F, 5, 1, 0, 2, 0, 3, 0x0F},
    };
    size_t i = 0;
    for (const auto& [name, body] : sheets) {
        const Bytes& s = documentSettings[i++ % documentSettings.size()];
        Write(root / "fuzz_document", name, s, body);
    }
    // fuzz_resume settings: as above plus the bookmark word.
    const std::vector<Bytes> resumeSettings = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0},
        {3, 0x81, 1, 1, 0, 2, 0, 1, 0x2A, 1, 0},
        {1, 0x20, 3, 0, 0, 0, 0, 2, 0x93, 7, 0},
    };
    i = 0;
    for (const auto& [name, body] : sheets) {
        if (name == "row_65535" || name == "bad_version") continue;
        const Bytes& s = resumeSettings[i++ % resumeSettings.size()];
        Write(root / "fuzz_resume", name, s, body);
    }
    // fuzz_convert settings: format, style and encoding, switches (trim,
    // header, CRLF, lossless, file labels, delimiter, salvage, column
    // range), buffer, two range words.  Each format at least once.
    const std::vector<Bytes> convertSettings = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {1, 0x81, 0x07, 1, 0, 0, 0, 0},
        {2, 0x8A, 0x1A, 2, 0, 0, 0, 0},
        {3, 0xCE, 0x05, 3, 0, 0, 0, 0},
        {4, 0x8B, 0xC1, 0, 2, 0, 5, 0},
        {2, 0x0C, 0x29, 1, 0, 0, 0, 0},
    };
    sheets.push_back({"render", RenderSheet()});
    i = 0;
    for (const auto& [name, body] : sheets) {
        const Bytes& s = convertSettings[i++ % convertSettings.size()];
        Write(root / "fuzz_convert", name, s, body);
    }
    for (size_t k = 0; k < convertSettings.size(); k++)
        Write(root / "fuzz_convert", "render_" + std::to_string(k), convertSettings[k],
              RenderSheet());
    // fuzz_stream: buffer, reads, length word, seed, then operations (low
    // four bits the operation, 0x10 its held form, high three bits a
    // parameter; see fuzz_stream.cpp).
    auto ops = [](std::initializer_list<uint8_t> l) { return Bytes(l); };
    Write(root / "fuzz_stream", "reads", ops({2, 0, 0x00, 0x10, 7}),
          ops({0x00, 0x00, 0x01, 0x04, 0x01, 0x08, 0x03, 100, 0x08, 0x00, 0x04, 0x08}));
    Write(root / "fuzz_stream", "short_reads", ops({6, 0x85, 0x00, 0x30, 1}),
          ops({0x03, 0xFF, 0xE3, 0, 0x0F, 0x00, 0x08, 0x01, 0x01, 0x08}));
    Write(root / "fuzz_stream", "seeks", ops({10, 0, 0x00, 0x20, 3}),
          ops({0x05, 0xF8, 0xFF, 0x04, 0x06, 0x10, 0x00, 0x07, 0x00, 0x00, 0x08, 0x85, 0x00,
               0x08, 0x00, 0x28}));
    Write(root / "fuzz_stream", "end", ops({0, 0x60, 0x05, 0x00, 9}),
          ops({0x01, 0x01, 0x01, 0x00, 0x04, 0x00, 0x08, 0x07, 0x00, 0x00, 0x08, 0x00, 0x14}));
    Write(root / "fuzz_stream", "no64_default", ops({1, 0x40, 0x00, 0x09, 2}),
          ops({0xE3, 0x84, 0x08, 0x00, 0x08, 0x05, 0x00, 0x00, 0x00, 0x04, 0x08}));
    // Every held operation, over 1-byte and 38-byte host reads.
    for (uint8_t reads : {0x80, 0x81})
        Write(root / "fuzz_stream", reads == 0x80 ? "held_reads1" : "held_reads38",
              ops({2, reads, 0x03, 0x08, 5}),
              ops({0x10, 0x09, 0x0A, 0x12, 0x0B, 7, 0x0C, 40, 0x0D, 0x20, 0x00, 0x08, 0x0E, 9,
                   0x0F, 0x10, 0x14, 0x11, 0x13, 30, 0x0B, 3, 0x0E, 63, 0x08, 0x12, 0x12}));
    // Word pairs to an odd end, plain and held, with 3, 2, 1 and 0 bytes
    // left in the last fill.
    Write(root / "fuzz_stream", "pairs_to_the_end", ops({6, 0x86, 0x0B, 0x04, 4}),
          ops({0x12, 0x02, 0x12, 0x00, 0x12, 0x02, 0x05, 0xFD, 0x03, 0x12, 0x12, 0x05, 0xFE,
               0x03, 0x02, 0x02, 0x05, 0xFF, 0x03, 0x12, 0x08}));
    // Takes and rewinds across 1 KB fills.
    Write(root / "fuzz_stream", "takes", ops({2, 0, 0x00, 0x10, 11}),
          ops({0x85, 0xF0, 0x03, 0x0B, 15, 0x0B, 8, 0x0E, 20, 0x0B, 40, 0x0B, 63, 0x0F, 0x0E,
               63, 0x0C, 200, 0x0B, 1, 0x08}));
    return 0;
}
