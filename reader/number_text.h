// The number texts behind AppendNumber: private to the reader library,
// and hidden from its symbol table, so AppendNumber calls them directly.
#pragma once

#include <string>

#include "ssf/render.h"

namespace ssfreader {

// The shortest round-trip form with no negative zero: no sheet shows one.
[[gnu::visibility("hidden")]] void AppendPlainNumber(double value, std::string* out);

// A finite value under the number cell's display code, flags and
// precision (codes 0 to 4; any other code is general).
[[gnu::visibility("hidden")]] void AppendFormatted(const NumberFormat& number, double value,
                                                   const std::string& currency,
                                                   std::string* out);

}  // namespace ssfreader
