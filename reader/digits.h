// Decimal digits written straight into a caller's buffer: two digits a
// step from a table, no library call and no intermediate copy.  The
// number and calendar texts build each cell's text with these in one
// stack buffer and append it to the output once.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace ssfreader {
// Internal to each file that includes this header: nothing here is
// exported from the library, and every call is a direct one.
namespace {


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

// The number of decimal digits of value; 1 for 0.  The bit length
// estimates it (1233 / 4096 is just above log10 2), one comparison
// corrects it: no branch on the value.
inline int DigitCount(uint64_t value) {
    constexpr uint64_t kTens[] = {1,
                                  10,
                                  100,
                                  1000,
                                  10000,
                                  100000,
                                  1000000,
                                  10000000,
                                  100000000,
                                  1000000000,
                                  10000000000,
                                  100000000000,
                                  1000000000000,
                                  10000000000000,
                                  100000000000000,
                                  1000000000000000,
                                  10000000000000000,
                                  100000000000000000,
                                  1000000000000000000,
                                  10000000000000000000u};
    value |= 1;  // the same digits, and a bit length for 0
    const int estimate = (64 - std::countl_zero(value)) * 1233 >> 12;
    return estimate + (value >= kTens[estimate] ? 1 : 0);
}

// Writes value's digits so that the last one ends just before `end`;
// returns the first.
inline char* PutDigitsBefore(char* end, uint64_t value) {
    while (value >= 100) {
        end -= 2;
        PutTwoDigits(end, static_cast<uint32_t>(value % 100));
        value /= 100;
    }
    if (value >= 10) {
        end -= 2;
        PutTwoDigits(end, static_cast<uint32_t>(value));
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// Writes value's digits, no leading zeros.
inline char* PutDigits(char* p, uint64_t value) {
    char* end = p + DigitCount(value);
    PutDigitsBefore(end, value);
    return end;
}

// Writes value's digits, at least `width` of them (leading zeros).
inline char* PutDigitsPadded(char* p, uint64_t value, int width) {
    for (int i = DigitCount(value); i < width; ++i) *p++ = '0';
    return PutDigits(p, value);
}

inline uint64_t Magnitude(int64_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Writes a signed integer.
inline char* PutInteger(char* p, int64_t value) {
    if (value < 0) *p++ = '-';
    return PutDigits(p, Magnitude(value));
}

// Appends the text from first to last: one copy and one capacity check.
inline void AppendText(const char* first, const char* last, std::string* out) {
    out->append(first, static_cast<size_t>(last - first));
}

}  // namespace
}  // namespace ssfreader
