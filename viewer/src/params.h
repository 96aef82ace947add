// Request parameters, checked strictly: decimal digits only (no sign, no
// spaces, no hex), values inside their ranges, column letters or numbers
// inside the sheet.  Each parser gives the reason for a refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document.h"
#include "ssf/reader.h"

namespace ssfview {

// The largest window a request may ask for.
constexpr uint32_t kMaxWindowRows = 1000;
constexpr uint64_t kMaxWindowCells = 256 * 1024;
// Rows are counted over every block; this bounds the numbers accepted.
constexpr uint64_t kMaxRow = 0xFFFFFFFFu;

struct ParamError {
    std::string message;
};

// A whole decimal number in [min, max].
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t min, uint64_t max);

// "B1200": column letters, then a row number.
struct CellRef {
    uint16_t column = 0;
    uint64_t row = 0;
};
std::optional<CellRef> ParseCellRef(std::string_view text);

// A column range inside a sheet of `columns` columns ("B:F", "C", "2:4",
// "C:"); an absent text means every column.
std::optional<ssfreader::ColumnRange> ParseSheetColumns(const std::string* text,
                                                        uint16_t columns,
                                                        ParamError* error);

// The window of a rows request from its start, count and columns
// parameters (each may be absent: 1, 100 and every column).
std::optional<Window> ParseWindow(const std::string* start, const std::string* count,
                                  const std::string* columns, uint16_t sheetColumns,
                                  ParamError* error);

}  // namespace ssfview
