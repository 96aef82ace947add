// The spreadsheet reader's internal operations: file layout constants and
// the cell decoders that the cell loop and the tests call directly.
#pragma once

#include <cstdint>

#include "interface/instance.h"
#include "stream/stream.h"

namespace ssf {

// Record types.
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

constexpr uint16_t kMinHeaderSize = 35;
constexpr int32_t kErrorBadHeader = 31;
constexpr int32_t kOpenAccepted = 0;
constexpr int32_t kOpenNoEndRecord = 9;
constexpr int32_t kOpenNotThisFormat = 14;

inline bool IsEarlyLayout(int16_t fileVersion) { return fileVersion <= 49; }

// Delivers (or in skip mode only consumes) one text area; returns the
// length less the attribute prefix.
int32_t DecodeText(InputStream* s, uint16_t skip, int16_t length,
                   uint8_t alignByte, FilterInstance* inst);

// Copies the stored number into the instance's DataCell.
int32_t ReadNumberValue(InputStream* s, int16_t length, FilterInstance* inst);

// Sets display, flags, precision and alignment; delivers unless skip.
int32_t EmitNumberCell(uint16_t skip, int16_t alignBits, uint16_t formatType,
                       uint16_t decimals, FilterInstance* inst);

// Delivers an empty cell.
int32_t EmitEmptyCell(FilterInstance* inst);

// Writes the letters of a 1-based column (1 to 1020) and a NUL into name,
// which has room for at least 4 bytes.
void WriteColumnName(uint16_t column, char* name);

}  // namespace ssf
