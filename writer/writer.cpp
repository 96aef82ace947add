// Writes the file layout byte by byte: header, then records of type word,
// length word and payload.  The early layout (version 49 and below) has
// shorter cell records and a version-dependent defaults prefix.
#include "ssf/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "file_layout.h"

namespace ssfwriter {

using namespace ssf::format;

namespace {

// Overwrites two bytes in place, low byte first, and never grows the buffer, so at + 1 must
// already lie inside *out. 0x1234 at offset 3 puts 0x34 at 3 and 0x12 at 4.
void PutWord(Bytes* out, size_t at, uint16_t w) {
    (*out)[at] = static_cast<uint8_t>(w);
    (*out)[at + 1] = static_cast<uint8_t>(w >> 8);
}

// Copies n bytes to the end; p must not point into *out itself, since growing may move its
// storage.
void Append(Bytes* out, const uint8_t* p, size_t n) {
    out->insert(out->end(), p, p + n);
}

void Zeros(Bytes* out, size_t n) { out->insert(out->end(), n, 0); }

// A field behind a length byte; longer input is cut to what the byte can
// count, so the record stays well formed.
size_t FieldLength(size_t n) { return std::min(n, kMaxFieldLength); }

}  // namespace

Bytes Double(double v) {
    Bytes out(8);
    StoreDouble(v, out.data());
    return out;
}

// Shifting the bit pattern, rather than copying its bytes, gives little-endian output on any host.
// 1.5 is 0x3FF8000000000000, so out gets six zeros, then 0xF8 and 0x3F.
void StoreDouble(double v, uint8_t* out) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

SheetBuilder::SheetBuilder(uint8_t version, uint16_t columnWord,
                           uint16_t headerSize)
    : version_(version),
      bytes_(std::max<size_t>(headerSize, kMinHeaderSize), 0) {
    // The buffer already has its full zeroed size, which PutWord relies on. A headerSize below the
    // minimum is stored as given, though the header itself is not made that short.
    PutWord(&bytes_, kHeaderSizeOffset, headerSize);
    bytes_[kVersionOffset] = version;
    PutWord(&bytes_, kColumnWordOffset, columnWord);
}

void SheetBuilder::Word(uint16_t w) {
    bytes_.push_back(static_cast<uint8_t>(w));
    bytes_.push_back(static_cast<uint8_t>(w >> 8));
}

// Starts every well-formed cell record. The length goes out before the payload, so callers work it
// out first, and it must count the address and row words written here.
void SheetBuilder::CellHeader(uint16_t type, uint16_t length,
                              uint16_t column, uint16_t row,
                              uint16_t block) {
    Word(type);
    Word(length);
    // The mask keeps a large column out of the block bits, and the cast drops block bits above the
    // word. Column 3 in block 2 gives 0x1003.
    Word(static_cast<uint16_t>((column & kAddressColumnMask) | (block << kAddressBlockShift)));
    Word(row);
}

SheetBuilder& SheetBuilder::Blank(uint16_t column, uint16_t row,
                                  uint16_t block, uint16_t extra) {
    // The sum has to fit in 16 bits for the length word to match the zeros that follow.
    CellHeader(kRecordBlank, static_cast<uint16_t>(kCellAddressSize + extra), column, row,
               block);
    Zeros(&bytes_, extra);
    return *this;
}

SheetBuilder& SheetBuilder::Text(uint16_t column, uint16_t row,
                                 const std::string& text, uint8_t align,
                                 uint16_t block) {
    size_t gap = TextGap(early());
    size_t n = FieldLength(text.size());
    // Counts the address, the align byte, the gap, the count byte and the text: "abc" makes 9
    // bytes plus the gap.
    CellHeader(kRecordText, static_cast<uint16_t>(kCellAddressSize + 1 + gap + 1 + n),
               column, row, block);
    bytes_.push_back(align);
    Zeros(&bytes_, gap);
    bytes_.push_back(static_cast<uint8_t>(n));
    Append(&bytes_, reinterpret_cast<const uint8_t*>(text.data()), n);
    return *this;
}

SheetBuilder& SheetBuilder::PrefixedText(uint16_t column, uint16_t row,
                                         uint8_t flags,
                                         const std::string& text,
                                         uint8_t align, uint16_t block) {
    // The two prefix bytes use up part of the field limit in Text, so the text itself is cut two
    // bytes sooner than a plain one.
    prefixed_.assign({static_cast<char>(kAttributePrefix),
                      static_cast<char>(flags)});
    prefixed_ += text;
    return Text(column, row, prefixed_, align, block);
}

SheetBuilder& SheetBuilder::Number(uint16_t column, uint16_t row,
                                   uint8_t format, uint8_t decimals,
                                   const Bytes& value, uint16_t block) {
    size_t gap = NumberGap(early());
    size_t k = FieldLength(value.size());
    // An 8-byte double makes a payload of 15 bytes plus the gap; an empty value still writes its
    // count byte, as 0.
    CellHeader(kRecordNumber, static_cast<uint16_t>(kCellAddressSize + 2 + gap + 1 + k),
               column, row, block);
    bytes_.push_back(format);
    bytes_.push_back(decimals);
    Zeros(&bytes_, gap);
    bytes_.push_back(static_cast<uint8_t>(k));
    Append(&bytes_, value.data(), k);
    return *this;
}

SheetBuilder& SheetBuilder::Formula(uint16_t column, uint16_t row,
                                    uint8_t format, uint8_t decimals,
                                    uint8_t resultKind, const Bytes& result,
                                    const Bytes& formula, uint8_t type,
                                    uint16_t block) {
    size_t gap = FormulaGap(early());
    size_t n = FieldLength(result.size());
    // Only the result has a count byte and is cut to fit it. The formula bytes are written whole
    // and run to the end of the record, so this length alone marks where they stop.
    CellHeader(type, static_cast<uint16_t>(FormulaFixedBytes(early()) + n + formula.size()),
               column, row, block);
    bytes_.push_back(format);
    bytes_.push_back(decimals);
    bytes_.push_back(resultKind);
    Zeros(&bytes_, gap);
    bytes_.push_back(static_cast<uint8_t>(n));
    Append(&bytes_, result.data(), n);
    Append(&bytes_, formula.data(), formula.size());
    return *this;
}

SheetBuilder& SheetBuilder::Widths(const Bytes& widths) {
    return Raw(kRecordWidths, widths);
}

// The prefix is clamped at zero before the cast, as a negative count would become a huge size.
// Version 48 gives 9 zeros, the two bytes, then the tail: a payload of 11 bytes without one.
SheetBuilder& SheetBuilder::Defaults(uint8_t widthByte, uint8_t defaults,
                                     const Bytes& tail) {
    // Early files skip (version - 39) bytes: 9 for 48, 10 for 49.
    size_t prefix = static_cast<size_t>(std::max(DefaultsPrefix(version_), 0));
    Bytes payload(prefix, 0);
    payload.push_back(widthByte);
    payload.push_back(defaults);
    Append(&payload, tail.data(), tail.size());
    return Raw(kRecordDefaults, payload);
}

SheetBuilder& SheetBuilder::BlockMarker(uint16_t word, const Bytes& tail) {
    Bytes payload = {static_cast<uint8_t>(word),
                     static_cast<uint8_t>(word >> 8)};
    Append(&payload, tail.data(), tail.size());
    return Raw(kRecordBlockMarker, payload);
}

// Only appends the record: the builder keeps no finished state, so later calls still write after
// it.
SheetBuilder& SheetBuilder::End(const Bytes& payload) {
    return Raw(kRecordEnd, payload);
}

// The payload may hold at most 65535 bytes for its length word to be true.
SheetBuilder& SheetBuilder::Raw(uint16_t type, const Bytes& payload) {
    RawHeader(type, static_cast<uint16_t>(payload.size()));
    return RawBytes(payload);
}

// Nothing ties length to the bytes that follow, which lets MidwayDamagedSheet write a record that
// misstates its size.
SheetBuilder& SheetBuilder::RawHeader(uint16_t type, uint16_t length) {
    Word(type);
    Word(length);
    return *this;
}

SheetBuilder& SheetBuilder::RawBytes(const Bytes& bytes) {
    Append(&bytes_, bytes.data(), bytes.size());
    return *this;
}

// Returns a copy and leaves the builder as it was; n past the end gives all the bytes.
Bytes SheetBuilder::Cut(size_t n) const {
    return Bytes(bytes_.begin(),
                 bytes_.begin() + std::min(n, bytes_.size()));
}

Bytes MidwayDamagedSheet(uint16_t columns, uint16_t rows, uint16_t damageRow) {
    SheetBuilder b(50, columns);
    constexpr uint8_t kGeneral = kFormatGeneral;
    for (uint16_t row = 1; row <= rows; ++row) {
        for (uint16_t column = 1; column <= columns; ++column) {
            // Values stay distinct up to 100 columns: row 2, column 3 holds 203.
            const Bytes value = Double(row * 100.0 + column);
            // With damageRow above rows this never matches, and the sheet comes out undamaged.
            if (row == damageRow && column == 1) {
                // A type word of every bit set, as a read past the data
                // gives, with no payload: the pre-scan steps over it.
                b.RawHeader(0xFFFF, 0);
                // The length covers just the four address bytes below, so stepping by lengths
                // lands on the next record, while reading the usual number fields runs into it.
                b.RawHeader(kRecordNumber, kCellAddressSize);
                // The column is 1 here, so its high byte is 0; row 300 would give 0x2C, 0x01.
                b.RawBytes({static_cast<uint8_t>(column), 0, static_cast<uint8_t>(row),
                            static_cast<uint8_t>(row >> 8)});
                continue;
            }
            b.Number(column, row, kGeneral, 0, value);
        }
    }
    b.End();
    return b.Data();
}

std::optional<std::string> DirectoryArgument(int argc, char** argv, const char* usage,
                                             int* exitCode) {
    bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    // Any other single argument is taken as the directory, unchecked, and *exitCode is left
    // untouched.
    if (argc == 2 && !help) return std::string(argv[1]);
    std::fputs(usage, help ? stdout : stderr);
    *exitCode = help ? 0 : 2;
    return std::nullopt;
}

}  // namespace ssfwriter
