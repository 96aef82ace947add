// The Enable SpreadSheet file layout: offsets, record types and the few
// fixed values that the module, the reader library and the test-file
// builder all need.  Every multi-byte integer in a file is little-endian.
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

constexpr uint16_t kMaxColumns = 1020;
constexpr size_t kRecordHeaderSize = 4;   // type word, length word
constexpr size_t kCellAddressSize = 4;    // address word, row word

// Versions 49 and below use the early payload layouts.
constexpr int kLastEarlyVersion = 49;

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

// A text area that opens with this byte carries an attribute byte next.
constexpr uint8_t kAttributePrefix = 0xF8;

// A formula's result-kind byte with this low nibble holds a text.
constexpr uint8_t kTextResultKind = 10;

}  // namespace ssf::format
