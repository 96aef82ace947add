// Writes Enable SpreadSheet files for tests, benchmarks, fuzz seeds and
// samples.  Calls read like the file they describe:
//
//   SheetBuilder b(50, 3);          // late layout, 3 columns
//   b.Number(1, 1, 0x12, 2, Double(1.5)).Text(3, 2, "abc").End();
//   std::vector<uint8_t> file = b.Data();
//
// Columns and rows are 1-based as stored; every record's length word is
// the true payload length unless a call says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_layout.h"

namespace ssfwriter {

using Bytes = std::vector<uint8_t>;

// A formula's result-kind byte that says its result is a text (the high
// nibble is not read).
constexpr uint8_t kTextResult = 0x10 | ssf::format::kTextResultKind;

// The 8 stored bytes of a double, little-endian.
Bytes Double(double v);
// The same bytes written over out[0] to out[7], for callers that reuse
// one value buffer.
void StoreDouble(double v, uint8_t* out);

// The command line of a program that writes its files into one
// directory: the directory, or nothing when the program ends here with
// *exitCode, 0 after --help (usage printed on standard output) and 2
// after any other command line (usage on standard error).
std::optional<std::string> DirectoryArgument(int argc, char** argv, const char* usage,
                                             int* exitCode);

// A sheet damaged mid-way, the fixture of every front end's tests: rows
// x columns numbers (row r, column c holds r * 100 + c, shown in general
// format), except that before the number at row damageRow, column 1, a
// record header's type word reads 0xFFFF, and that number's record
// claims only its address as its length.  The pre-scan steps by the
// length words and finds the end record, so the file opens; the module
// raises its header error there and reads the rest out of step, as junk.
// Rows 1 to damageRow - 1 are the sheet's; damageRow is 2 or more.
Bytes MidwayDamagedSheet(uint16_t columns, uint16_t rows, uint16_t damageRow);

class SheetBuilder {
public:
    // version: 48, 49 (early layout) or 50, 80, 178 (late); columnWord is
    // stored as is at offset 31; headerSize is stored at offset 3 and the
    // header is padded with zeros to max(headerSize, 35) bytes.
    explicit SheetBuilder(uint8_t version = 50, uint16_t columnWord = 3,
                          uint16_t headerSize = 35);

    bool early() const { return ssf::format::IsEarlyLayout(version_); }

    // Cell records.  block goes into bits 11-15 of the address word.
    SheetBuilder& Blank(uint16_t column, uint16_t row, uint16_t block = 0,
                        uint16_t extra = 0);
    // align is the alignment byte; with prefix the text opens with 0xF8
    // and the flags byte, both counted in the text length.
    SheetBuilder& Text(uint16_t column, uint16_t row, const std::string& text,
                       uint8_t align = 0, uint16_t block = 0);
    SheetBuilder& PrefixedText(uint16_t column, uint16_t row,
                               uint8_t flags, const std::string& text,
                               uint8_t align = 0, uint16_t block = 0);
    SheetBuilder& Number(uint16_t column, uint16_t row, uint8_t format,
                         uint8_t decimals, const Bytes& value,
                         uint16_t block = 0);
    // type 4, 5 or 8; resultKind low nibble 10 means a text result.
    SheetBuilder& Formula(uint16_t column, uint16_t row, uint8_t format,
                          uint8_t decimals, uint8_t resultKind,
                          const Bytes& result, const Bytes& formula = {1, 2},
                          uint8_t type = 4, uint16_t block = 0);

    // Sheet records.
    SheetBuilder& Widths(const Bytes& widths);
    // A type-10 record: the skipped prefix (zeros), widthByte, defaults,
    // then tail bytes.
    SheetBuilder& Defaults(uint8_t widthByte, uint8_t defaults,
                           const Bytes& tail = {});
    SheetBuilder& BlockMarker(uint16_t word = 0, const Bytes& tail = {});
    SheetBuilder& End(const Bytes& payload = {});

    // Any record, with its true length; or any header with any length.
    SheetBuilder& Raw(uint16_t type, const Bytes& payload);
    SheetBuilder& RawHeader(uint16_t type, uint16_t length);
    SheetBuilder& RawBytes(const Bytes& bytes);

    // The offset the next record will start at.
    size_t size() const { return bytes_.size(); }
    const ssfwriter::Bytes& Data() const { return bytes_; }
    // Drops the bytes written so far but keeps their memory, so that a
    // long file goes out piece by piece: write Data(), Clear(), go on.
    // size() and Cut() then count from the cleared point.
    void Clear() { bytes_.clear(); }
    // The file cut to its first n bytes.
    ssfwriter::Bytes Cut(size_t n) const;

private:
    void Word(uint16_t w);
    void CellHeader(uint16_t type, uint16_t length, uint16_t column,
                    uint16_t row, uint16_t block);
    uint8_t version_;
    ssfwriter::Bytes bytes_;
    std::string prefixed_;  // PrefixedText's text, reused
};

}  // namespace ssfwriter
