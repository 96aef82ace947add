// The Enable SpreadSheet file layout: offsets, record types and the few
// fixed values that the module, the reader library and the writer
// library all need.  The module owns it; the others include it from here
// privately, and it is never installed: hosts see the module through its
// C ABI only.  Every multi-byte integer in a file is little-endian.
//
// A file opens with a header of at least kMinHeaderSize bytes (its real
// size is the word at kHeaderSizeOffset); records follow, each a type
// word and a length word, then length bytes of payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ssf::format {

// Header fields, as byte offsets from the start of the file.
constexpr size_t kHeaderSizeOffset = 3;   // word: the header's size
constexpr size_t kVersionOffset = 5;      // byte: the layout version
constexpr size_t kColumnWordOffset = 31;  // word: low 11 bits, columns
constexpr uint16_t kMinHeaderSize = 35;
constexpr uint16_t kColumnCountMask = 0x7FF;  // in the column word

constexpr uint16_t kMaxColumns = 1020;
constexpr size_t kRecordHeaderSize = 4;   // type word, length word
constexpr size_t kCellAddressSize = 4;    // address word, row word
// A cell record's header and address: what the walk steps back over.
constexpr size_t kCellRecordStart = kRecordHeaderSize + kCellAddressSize;

// The version byte names the layout; no other value is this format.
constexpr bool IsAcceptedVersion(int version) {
    return version == 48 || version == 49 || version == 50 || version == 80 ||
           version == 178;
}

// Versions 49 and below use the early payload layouts.
constexpr int kLastEarlyVersion = 49;
constexpr bool IsEarlyLayout(int version) { return version <= kLastEarlyVersion; }

enum RecordType : uint16_t {
    kRecordBlank = 1,
    kRecordText = 2,
    kRecordNumber = 3,
    kRecordFormula4 = 4,
    kRecordFormula5 = 5,
    kRecordFormula8 = 8,
    kRecordWidths = 9,
    kRecordDefaults = 10,
    kRecordEnd = 14,
    kRecordBlockMarker = 18,
};

constexpr bool IsCellRecord(uint16_t type) {
    return (type >= kRecordBlank && type <= kRecordFormula5) || type == kRecordFormula8;
}

// Address word of a cell record: the 1-based column in the low bits, the
// block number above them.
constexpr uint16_t kAddressColumnMask = 0x7FF;
constexpr int kAddressBlockShift = 11;

// A length byte counts a field of at most this many bytes.
constexpr size_t kMaxFieldLength = 255;

// Unused bytes between a cell record's leading fields and its length
// byte: after the alignment byte of a text, after the format and
// decimals bytes of a number, after the format, decimals and result-kind
// bytes of a formula.
constexpr uint16_t TextGap(bool early) { return early ? 3 : 5; }
constexpr uint16_t NumberGap(bool early) { return early ? 2 : 4; }
constexpr uint16_t FormulaGap(bool early) { return early ? 1 : 3; }
// A formula's payload before its formula: address, three fields, the gap,
// the result length byte (the result itself comes on top).
constexpr uint16_t FormulaFixedBytes(bool early) {
    return static_cast<uint16_t>(kCellAddressSize + 3 + FormulaGap(early) + 1);
}

// Type-10 records skip a prefix before the width byte: version - 39
// bytes in the early layout (9 for 48, 10 for 49), 18 in the late one.
constexpr int kEarlyDefaultsBase = 39;
constexpr int kLateDefaultsPrefix = 18;
constexpr int DefaultsPrefix(int version) {
    return IsEarlyLayout(version) ? version - kEarlyDefaultsBase : kLateDefaultsPrefix;
}

// Where the first record starts for a header size.  The module skips the
// 16-bit difference from the smallest header size, so a header size below
// it wraps to a first record nearly 64 KiB further on.
constexpr uint32_t FirstRecordOffset(uint16_t headerSize) {
    return kMinHeaderSize + static_cast<uint16_t>(headerSize - kMinHeaderSize);
}

// The payload bytes the pre-scan steps over in a record: its length,
// except that of a type-10 record it reads the prefix and one byte first
// and skips the 16-bit rest, so a shorter record wraps the same way.
constexpr uint32_t PreScanStep(uint16_t type, uint16_t length, int version) {
    if (type != kRecordDefaults) return length;
    uint16_t read = static_cast<uint16_t>(DefaultsPrefix(version) + 1);
    return read + static_cast<uint16_t>(length - read);
}

// Format byte of number and formula cells: the format type below, the
// alignment above (honoured only as one of the three values here).
constexpr uint8_t kFormatTypeMask = 0x0F;
constexpr uint8_t kFormatAlignMask = 0xF0;
constexpr uint8_t kAlignLeft = 0x10;
constexpr uint8_t kAlignCenter = 0x20;
constexpr uint8_t kAlignRight = 0x30;

// Format types.  Every type not named here shows as fixed.
constexpr uint16_t kFormatSheetDefault = 0;       // the sheet's default applies
constexpr uint16_t kFormatCurrency = 1;
constexpr uint16_t kFormatDate = 2;               // decimals byte: date sub-type
constexpr uint16_t kFormatFixed = 3;
constexpr uint16_t kFormatGrouped = 4;
constexpr uint16_t kFormatScientificPercent = 6;
constexpr uint16_t kFormatGroupedPercent = 7;
constexpr uint16_t kFormatGeneral = 8;            // precision of the stored number
constexpr uint16_t kFormatTime = 10;              // decimals byte: time sub-type
constexpr uint16_t kFormatGroupedToo = 12;        // a second code for grouped
constexpr uint16_t kFormatFallback = 26;          // format type and default both 0
constexpr uint16_t kFormatFormula = kFormatGrouped;  // a formula's format type 0

// Defaults byte of a type-10 record.
constexpr uint8_t kDefaultFormatMask = 0x0F;
constexpr uint8_t kDefaultTextAlignMask = 0x30;    // kAlign* values
constexpr uint8_t kDefaultNumberAlignMask = 0xC0;  // kNumberAlign* values
constexpr uint8_t kNumberAlignLeft = 0x40;
constexpr uint8_t kNumberAlignCenter = 0x80;
constexpr uint8_t kNumberAlignRight = 0xC0;

// Widths of a type-9 record outside 1 to 76 leave the column as it is;
// columns start at kDefaultWidth.
constexpr uint8_t kMinWidth = 1;
constexpr uint8_t kMaxWidth = 76;
constexpr uint8_t kDefaultWidth = 9;

// A text area that opens with this byte carries an attribute byte next.
constexpr uint8_t kAttributePrefix = 0xF8;
// Bits of that attribute byte.
constexpr uint8_t kAttributeBold = 0x04;
constexpr uint8_t kAttributeItalic = 0x08;
constexpr uint8_t kAttributeUnderline = 0x40;

// A formula's result-kind byte with this low nibble holds a text.
constexpr uint8_t kResultKindMask = 0x0F;
constexpr uint8_t kTextResultKind = 10;

// A stored number is 8 bytes; a value field may be longer or shorter.
constexpr size_t kStoredNumberSize = 8;

}  // namespace ssf::format
