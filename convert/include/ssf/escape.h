// Escaping for the text-based outputs (the converter's, the viewer's and
// ssfcat's report): the one home of these rules.  Every function appends
// to out and allocates nothing beyond out's growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ssfconvert {

// A JSON string, quotes included.  Control characters, the quote and
// the backslash are escaped; a byte that is not part of valid UTF-8 is
// written \udcXX (XX its value), so the bytes survive a round trip.
// htmlSafe, for JSON a browser reads, also escapes < > & and DEL, so
// that JSON shown as a page by mistake stays inert, and writes a byte
// that is not UTF-8 as U+FFFD: a lone surrogate is refused by strict
// parsers.
void AppendJsonString(std::string_view text, std::string* out, bool htmlSafe = false);

// Text for HTML element content and quoted attribute values: & < > " '
// escaped; bytes that are not valid UTF-8 become U+FFFD.
void AppendHtmlText(std::string_view text, std::string* out);

// Lower-case hexadecimal, two digits a byte.
void AppendHex(const uint8_t* bytes, size_t size, std::string* out);

// Decimal digits of an unsigned number.
void AppendUnsigned(uint64_t value, std::string* out);

}  // namespace ssfconvert
