// Column letters and numbers, and the ranges parsed from them.
#include <charconv>

#include "file_layout.h"
#include "ssf/reader.h"

namespace ssfreader {

// Converts between column letters and 1-based numbers and parses range texts, with 0 standing for
// a bad column. Range ends may be letters or digits, and the caller's range is written only once
// the whole text has passed.
uint16_t MaxColumns() { return ssf::format::kMaxColumns; }

std::string ColumnName(uint16_t column) {
    std::string letters;
    // Letters have no zero digit, hence the n - 1: 1020 gives F, then 39 gives M, then 1 gives A,
    // so "AMF". Column 0 yields an empty string.
    for (unsigned n = column; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

uint16_t ColumnNumber(std::string_view letters) {
    // Three letters reach at most 18278 (ZZZ), so n cannot overflow before the limit check.
    if (letters.empty() || letters.size() > 3) return 0;
    unsigned n = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return 0;
        n = n * 26 + static_cast<unsigned>(c - 'A' + 1);
    }
    return n <= ssf::format::kMaxColumns ? static_cast<uint16_t>(n) : 0;
}

namespace {

// "C" or "3"; 0 for anything else.
uint16_t ParseColumn(std::string_view text) {
    if (text.empty()) return 0;
    if (text[0] >= '0' && text[0] <= '9') {
        unsigned n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // The end check refuses trailing characters, as in "3x".
        if (ec != std::errc() || end != text.data() + text.size()) return 0;
        return n >= 1 && n <= ssf::format::kMaxColumns ? static_cast<uint16_t>(n) : 0;
    }
    return ColumnNumber(text);
}

}  // namespace

bool ParseColumnRange(std::string_view text, ColumnRange* range) {
    size_t colon = text.find(':');
    ColumnRange r;
    if (colon == std::string_view::npos) {
        r.first = r.last = ParseColumn(text);
        if (r.first == 0) return false;
    } else {
        std::string_view from = text.substr(0, colon);
        std::string_view to = text.substr(colon + 1);
        if (from.empty() && to.empty()) return false;
        r.first = from.empty() ? 1 : ParseColumn(from);
        r.last = to.empty() ? 0 : ParseColumn(to);
        // A last of 0 means open-ended only when nothing follows the colon; otherwise it marks a
        // bad column.
        if (r.first == 0 || (!to.empty() && r.last == 0)) return false;
        if (r.last != 0 && r.last < r.first) return false;
    }
    *range = r;
    return true;
}

}  // namespace ssfreader
