// UTF-8, strictly: shortest forms only, no surrogates, nothing above
// U+10FFFF.  The one decoder and encoder of every output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ssfreader::utf8 {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The sequence at p (p < end).  Well formed: its length, with its code
// point in *cp.  Otherwise minus the length of its longest well-formed
// start (at least 1): the bytes that one U+FFFD replaces.
ptrdiff_t SequenceAt(const unsigned char* p, const unsigned char* end, char32_t* cp);

// The length of the well-formed sequence at p, or 0.
inline size_t Decode(const unsigned char* p, const unsigned char* end, char32_t* cp) {
    ptrdiff_t n = SequenceAt(p, end, cp);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void AppendCodePoint(char32_t cp, std::string* out);

// Appends text with each ill-formed part replaced by U+FFFD.
void AppendValid(std::string_view text, std::string* out);

// Columns a code point takes on a terminal: 0 for combining marks and
// zero-width characters, 2 for wide East Asian characters and emoji,
// 1 otherwise.  Control characters are never passed here.
int DisplayWidth(char32_t cp);

}  // namespace ssfreader::utf8
