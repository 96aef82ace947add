// The spreadsheet reader's internal operations: the cell decoders that
// the cell loop and the tests call directly, and the column names.  The
// file layout itself is in layout/file_layout.h.
#pragma once

#include <cstdint>

#include "interface/instance.h"
#include "decode/number.h"
#include "decode/text.h"
#include "layout/file_layout.h"
#include "stream/stream.h"

namespace ssf {

// Writes the letters of a 1-based column (1 to 1020) and a NUL into name,
// which has room for at least 4 bytes.
void WriteColumnName(uint16_t column, char* name);

}  // namespace ssf
