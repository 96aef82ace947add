// Decimal digits written straight into a caller's buffer: two digits a
// step from a table, no library call and no intermediate copy.  The
// number and calendar texts build each cell's text with these in one
// stack buffer and append it to the output once.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace ssfreader {

// "00", "01", ... "99".
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value (below 100) as two digits.
inline char* PutTwoDigits(char* p, uint32_t value) {
    std::memcpy(p, kDigitPairs + 2 * value, 2);
    return p + 2;
}

// The number of decimal digits of value; 1 for 0.
inline int DigitCount(uint64_t value) {
    int count = 1;
    for (;;) {
        if (value < 10) return count;
        if (value < 100) return count + 1;
        if (value < 1000) return count + 2;
        if (value < 10000) return count + 3;
        value /= 10000;
        count += 4;
    }
}

// Writes value's digits so that the last one ends just before `end`.
inline void PutDigitsBefore(char* end, uint64_t value) {
    while (value >= 100) {
        end -= 2;
        PutTwoDigits(end, static_cast<uint32_t>(value % 100));
        value /= 100;
    }
    if (value >= 10) {
        PutTwoDigits(end - 2, static_cast<uint32_t>(value));
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

// Writes value's digits, no leading zeros.
inline char* PutDigits(char* p, uint64_t value) {
    char* end = p + DigitCount(value);
    PutDigitsBefore(end, value);
    return end;
}

// Writes value's digits, at least `width` of them (leading zeros).
inline char* PutDigitsPadded(char* p, uint64_t value, int width) {
    const int count = DigitCount(value);
    for (int i = count; i < width; ++i) *p++ = '0';
    char* end = p + count;
    PutDigitsBefore(end, value);
    return end;
}

// Writes a signed integer.
inline char* PutInteger(char* p, int64_t value) {
    if (value < 0) *p++ = '-';
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return PutDigits(p, magnitude);
}

// Appends the text from first to last: one copy and one capacity check.
inline void AppendText(const char* first, const char* last, std::string* out) {
    out->append(first, static_cast<size_t>(last - first));
}

}  // namespace ssfreader
