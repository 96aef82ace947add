// UTF-8 decoding for the outputs that must know what a text's bytes
// mean: JSON escapes bytes that are not UTF-8, the terminal table counts
// display cells.  Texts reach the sinks already decoded (TextDecoder);
// only the "bytes" encoding passes stored bytes through unchecked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ssfreader::utf8 {

// The sequence at p (p < end): its length, and its code point in *cp;
// 0 when p does not start a valid, shortest-form sequence of a scalar
// value (no surrogates, nothing above U+10FFFF).
size_t Decode(const unsigned char* p, const unsigned char* end, char32_t* cp);

void AppendCodePoint(char32_t cp, std::string* out);

// Columns a code point takes on a terminal: 0 for combining marks and
// zero-width characters, 2 for wide East Asian characters and emoji,
// 1 otherwise.  Control characters are never passed here.
int DisplayWidth(char32_t cp);

}  // namespace ssfreader::utf8
