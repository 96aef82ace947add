// Number texts: the general, scientific, fixed, currency and grouped
// forms, and the shortest round-trip form.  Every function builds its
// text in a stack buffer and appends it to the caller's string once;
// nothing else allocates.  Integers are written two digits a step
// (digits.h); only values no fast path covers go through std::to_chars.
//
// Number texts are exact: std::to_chars rounds the binary value itself,
// and percentages move the decimal point of that text instead of
// multiplying by 100 (0.07 shows as 7%, not 7.000000000000001%).
#include "number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "digits.h"
#include "ssffilter.h"

namespace ssfreader {
namespace {

constexpr int kPercentShift = 2;  // decimal places that "times 100" moves

// The widest number text: a sign, the 309 integer digits of the largest
// double, a point and 17 decimals (15, plus 2 a percentage moves).
constexpr size_t kNumberRoom = 352;
// A currency symbol up to this size goes into the number's own buffer.
constexpr size_t kCurrencyRoom = 16;
// The widest formatted fixed text: the sign and currency, the number, a
// comma for every three integer digits and "%".
constexpr size_t kFixedRoom = 1 + kCurrencyRoom + kNumberRoom + kNumberRoom / 3 + 1;
// The widest shortest form: -2.2250738585072014e-308, or plain notation
// within 23 characters (UsesPlainNotation).
constexpr size_t kShortestRoom = 32;

// ---- Halfway cases --------------------------------------------------------
//
// std::to_chars rounds a value lying exactly halfway between two results
// to the even one (2.5 at 0 decimals gives 2).  A sheet rounds such a tie
// away from zero (3), which is what its users compare against, so the
// formatters below correct exact ties.  Only exact binary values can be
// ties: 0.005 is stored as 0.005000000000000000104 and rounds up anyway,
// 1.005 is stored below 1.005 and rounds down, as it must.

// |v| as mantissa * 2^exponent with an odd mantissa; v finite, nonzero.
struct Dyadic {
    uint64_t mantissa;
    int exponent;
};

Dyadic DyadicOf(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    const int zeros = std::countr_zero(mantissa);
    return {mantissa >> zeros, exponent + zeros};
}

// Whether |v| = (k + 1/2) * 10^q for an integer k, that is whether
// 2|v| / 10^q is an odd integer.  With |v| = m * 2^e (m odd) that holds
// exactly when e = q - 1 and, for q > 0, 5^q divides m.
bool IsHalfway(const Dyadic& d, int q) {
    if (d.exponent != q - 1) return false;
    if (q <= 0) return true;
    if (q > 22) return false;  // 5^23 exceeds every 53-bit mantissa
    uint64_t power = 1;
    for (int i = 0; i < q; ++i) power *= 5;
    return d.mantissa % power == 0;
}

// At a tie the two candidate results are k and k + 1 (in units of the
// last digit), and the tie rule wants k + 1.  Since 2k + 1 = m * 5^-q (or
// m / 5^q) and 5 is 1 modulo 4, k is even exactly when m is 1 modulo 4:
// then to_chars chose k and the last digit steps up.  An even digit
// never carries.
void RoundTieAwayFromZero(const Dyadic& d, char* lastDigit) {
    if (d.mantissa % 4 == 1) ++*lastDigit;
}

// ---- Digit texts ----------------------------------------------------------

bool IsZeroText(const char* first, const char* last) {
    return std::all_of(first, last, [](char c) { return c == '0' || c == '.'; });
}

// Writes value's digits with a comma between groups of three, so that
// the last one ends just before `end`; returns the first.
char* PutGroupedBefore(char* end, uint64_t value) {
    for (int count = 0;; ++count) {
        if (count > 0 && count % 3 == 0) *--end = ',';
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
        if (value == 0) return end;
    }
}

// Writes integer digits with a comma between groups of three.
char* PutGrouped(char* p, const char* digits, size_t count) {
    size_t head = count % 3 == 0 ? 3 : count % 3;
    p = std::copy_n(digits, std::min(head, count), p);
    for (size_t i = head; i < count; i += 3) {
        *p++ = ',';
        p = std::copy_n(digits + i, 3, p);
    }
    return p;
}

// Appends an exponent as the letter, its sign and at least two digits.
void AppendExponent(char letter, int exponent, std::string* out) {
    char buf[8];
    char* p = buf;
    *p++ = letter;
    *p++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) *p++ = '0';
    p = std::to_chars(p, buf + sizeof buf, magnitude).ptr;
    out->append(buf, static_cast<size_t>(p - buf));
}

// What a fixed-point number looks like around its digits.
struct FixedStyle {
    bool grouped;
    bool percent;
    const std::string* currency;  // or null
};

// ---- Fast paths ------------------------------------------------------------
//
// Most sheet numbers are whole or have a few decimals.  Their texts come
// from one product and the integer conversion, several times faster than
// the floating conversion and the same text.

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                   1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                   1e14, 1e15, 1e16, 1e17};
constexpr int kShortDecimals = 4;  // the most the shortest form's fast path tries

// value * 10^places and the whole number of units nearest to it, when
// the product is below 2^51.  The product is rounded once (10^places is
// exact), so it lies within |product| * 2^-53 of the exact one.
bool NearestUnits(double value, int places, double* scaled, int64_t* units) {
    *scaled = value * kPowersOfTen[places];
    if (!(std::fabs(*scaled) < 0x1p51)) return false;
    *units = static_cast<int64_t>(*scaled + std::copysign(0.5, *scaled));
    return true;
}

// Whole numbers up to 2^53, beyond NearestUnits' reach.
bool IsSmallInteger(double value, int64_t* integer) {
    if (!(std::fabs(value) < 0x1p53)) return false;
    *integer = static_cast<int64_t>(value);
    return static_cast<double>(*integer) == value;
}

// The value at `places` decimals (0 to 17) in whole units of the last
// decimal, when it lies away from a half unit, where rounding the
// product is rounding the value: when the product is within 0.49 -
// |product| * 2^-52 of whole units, the exact product is within 0.49 of
// them.
bool UnitsAwayFromHalf(double value, int places, int64_t* units) {
    double scaled;
    return NearestUnits(value, places, &scaled, units) &&
           std::fabs(scaled - static_cast<double>(*units)) < 0.49 - std::fabs(scaled) * 0x1p-52;
}

// The value at `places` decimals (0 to 17) where UnitsAwayFromHalf has
// no units: exact ties away from zero.
char* ToFixedChars(char* first, char* last, double value, int places) {
    int64_t units;
    if (IsSmallInteger(value, &units)) {
        char* p = PutInteger(first, units);
        if (places == 0) return p;
        *p++ = '.';
        return std::fill_n(p, places, '0');
    }
    char* end = std::to_chars(first, last, value, std::chars_format::fixed, places).ptr;
    if (value != 0) {
        const Dyadic d = DyadicOf(value);
        if (IsHalfway(d, -places)) RoundTieAwayFromZero(d, end - 1);
    }
    return end;
}

// The shortest text of a value with at most kShortDecimals decimals, or
// null.  The units read back as the value (the division rounds
// correctly); the value's ulp is below half a unit (|value| < 2^51 units),
// so no other text with as many decimals does; and dropping trailing
// zeros leaves the fewest decimals: to_chars' own text.
// The text is written backwards to end at `end`: the kShortDecimals
// decimals, the point and the integer digits; the decimals' trailing
// zeros are then left off (there is a nonzero decimal: the value is not
// whole).
bool ShortDecimalText(double value, char* end, std::string_view* text) {
    static_assert(kShortDecimals == 4);
    double scaled;
    int64_t units;
    if (!NearestUnits(value, kShortDecimals, &scaled, &units) || units == 0 ||
        static_cast<double>(units) / kPowersOfTen[kShortDecimals] != value)
        return false;
    const uint64_t magnitude = Magnitude(units);
    const auto decimals = static_cast<uint32_t>(magnitude % 10000);
    const int zeros = (decimals % 10 == 0 ? 1 : 0) + (decimals % 100 == 0 ? 1 : 0) +
                      (decimals % 1000 == 0 ? 1 : 0);
    char* const point = end - 1 - kShortDecimals;
    *point = '.';
    PutTwoDigits(point + 1, decimals / 100);
    PutTwoDigits(point + 3, decimals % 100);
    char* first = PutDigitsBefore(point, magnitude / 10000);
    if (units < 0) *--first = '-';
    *text = std::string_view(first, static_cast<size_t>(end - zeros - first));
    return true;
}

// Appends the sign, the currency and the number's text from first to
// last, which has room for both before it.
void AppendWithPrefix(bool negative, const std::string* currency, char* first,
                      const char* last, std::string* out) {
    if (currency != nullptr) {
        if (currency->size() <= kCurrencyRoom) {
            first -= currency->size();
            std::memcpy(first, currency->data(), currency->size());
        } else {
            if (negative) out->push_back('-');
            out->append(*currency);
            negative = false;
        }
    }
    if (negative) *--first = '-';
    AppendText(first, last, out);
}

// Codes 2, 3 and 4 from the value's units at `decimals` decimals (plus 2
// for a percentage, whose shown number is then units / 10^decimals), the
// text written backwards from the buffer's end: "%", the decimals, the
// point, the integer digits.
void AppendFixedUnits(int64_t units, uint32_t decimals, const FixedStyle& style,
                      std::string* out) {
    char text[kFixedRoom];
    char* const last = text + sizeof text;
    char* first = last;
    if (style.percent) *--first = '%';
    uint64_t magnitude = Magnitude(units);
    for (uint32_t i = 0; i < decimals; ++i) {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (decimals > 0) *--first = '.';
    first = style.grouped ? PutGroupedBefore(first, magnitude) : PutDigitsBefore(first, magnitude);
    // Nonzero units show a nonzero digit, so a sign.
    AppendWithPrefix(units < 0, style.currency, first, last, out);
}

// Codes 2, 3 and 4: the value at `decimals` decimals.
void AppendFixed(double value, uint32_t decimals, const FixedStyle& style,
                 std::string* out) {
    const int places = static_cast<int>(decimals) + (style.percent ? kPercentShift : 0);
    int64_t units;
    if (UnitsAwayFromHalf(value, places, &units)) {
        AppendFixedUnits(units, decimals, style, out);
        return;
    }
    char buf[kNumberRoom];
    char* end = ToFixedChars(buf, buf + sizeof buf, value, places);

    const bool negative = buf[0] == '-';
    char* digits = buf + (negative ? 1 : 0);
    char* point = std::find(digits, end, '.');
    if (style.percent) {
        // "I.FFrest" becomes "IFF.rest", or "IFF" with no decimals.
        point[0] = point[1];
        point[1] = point[2];
        if (decimals == 0) {
            end = point + 2;
        } else {
            point[2] = '.';
        }
        point += 2;
        while (point - digits > 1 && *digits == '0') ++digits;
    }

    char text[kFixedRoom];
    char* const first = text + kCurrencyRoom + 1;  // room for the sign and currency
    const size_t integerDigits = static_cast<size_t>(point - digits);
    char* p = style.grouped ? PutGrouped(first, digits, integerDigits) : std::copy(digits, point, first);
    p = std::copy(point, end, p);
    if (style.percent) *p++ = '%';
    // A value that rounds to zero shows no sign: "-0.00" says nothing.
    AppendWithPrefix(negative && !IsZeroText(digits, end), style.currency, first, p, out);
}

// Code 1: d.dddE+XX with `decimals` decimals.  A percentage keeps the
// digits and adds 2 to the exponent, which is exact.
void AppendScientific(double value, uint32_t decimals, bool percent,
                      std::string* out) {
    const int places = static_cast<int>(decimals);
    char buf[64];
    char* end = std::to_chars(buf, buf + sizeof buf, value,
                              std::chars_format::scientific, places).ptr;
    char* e = std::find(buf, end, 'e');
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    // The exponent is that of the rounded text.  It exceeds the value's
    // own only when rounding reached the next power of ten (9.995 to
    // 1.00E+01), and that rounding agrees with the tie rule; with the
    // value's own exponent a tie sits at 10^(exponent - places).
    if (value != 0) {
        const Dyadic d = DyadicOf(value);
        if (IsHalfway(d, exponent - places)) RoundTieAwayFromZero(d, e - 1);
    }

    const bool negative = buf[0] == '-';
    const char* mantissa = buf + (negative ? 1 : 0);
    if (negative && !IsZeroText(mantissa, e)) out->push_back('-');
    out->append(mantissa, static_cast<size_t>(e - mantissa));
    // Zero times 100 is zero, whose exponent stays 0.
    if (percent && value != 0) exponent += kPercentShift;
    AppendExponent('E', exponent, out);
    if (percent) out->push_back('%');
}

// Shortest round-trip text: plain notation for magnitudes from 1e-4 up to
// 1e16, scientific outside.  Plain notation is what a sheet shows for
// everyday numbers (to_chars' own choice of the shorter text would print
// 100000 as 1e+05 and 0.0001 as 1e-04), and the bounds keep its texts
// within 23 characters.
bool UsesPlainNotation(double magnitude) {
    return magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
}

// Appends `count` significant digits scaled by 10^exponent (the first
// digit's place) in the notation UsesPlainNotation picks.
void AppendDecimal(bool negative, const char* digits, int count, int exponent,
                   std::string* out) {
    if (negative) out->push_back('-');
    if (exponent < -4 || exponent >= 16) {
        out->push_back(digits[0]);
        if (count > 1) {
            out->push_back('.');
            out->append(digits + 1, static_cast<size_t>(count - 1));
        }
        AppendExponent('e', exponent, out);  // as to_chars writes it
    } else if (exponent < 0) {
        out->append("0.");
        out->append(static_cast<size_t>(-exponent - 1), '0');
        out->append(digits, static_cast<size_t>(count));
    } else if (exponent + 1 >= count) {
        out->append(digits, static_cast<size_t>(count));
        out->append(static_cast<size_t>(exponent + 1 - count), '0');
    } else {
        out->append(digits, static_cast<size_t>(exponent + 1));
        out->push_back('.');
        out->append(digits + exponent + 1, static_cast<size_t>(count - exponent - 1));
    }
}

// Code 0 with the percent flag: the shortest digits of the value, their
// point moved two places.
void AppendGeneralPercent(double value, std::string* out) {
    if (value == 0) {
        out->append("0%");
        return;
    }
    char buf[64];
    char* end = std::to_chars(buf, buf + sizeof buf, value,
                              std::chars_format::scientific).ptr;
    const bool negative = buf[0] == '-';
    char* e = std::find(buf, end, 'e');
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    // Gather the digits without the point: "d.ddd" becomes "dddd".
    char* first = buf + (negative ? 1 : 0);
    char* last = e;
    if (last - first > 1) {
        std::memmove(first + 1, first + 2, static_cast<size_t>(last - first - 2));
        --last;
    }
    AppendDecimal(negative, first, static_cast<int>(last - first),
                  exponent + kPercentShift, out);
    out->push_back('%');
}
// The shortest round-trip form, in buf or a constant: whole numbers and
// numbers of a few decimals by the fast paths, written backwards from
// the buffer's end, the rest by std::to_chars from its start.
std::string_view ShortestText(double value, char (&buf)[kShortestRoom]) {
    if (!std::isfinite(value)) {
        if (std::isnan(value)) return "NaN";
        return value < 0 ? "-Infinity" : "Infinity";
    }
    char* const end = buf + kShortestRoom;
    int64_t integer;
    if (IsSmallInteger(value, &integer)) {
        if (integer == 0) return std::signbit(value) ? "-0" : "0";
        char* first = PutDigitsBefore(end, Magnitude(integer));
        if (integer < 0) *--first = '-';
        return std::string_view(first, static_cast<size_t>(end - first));
    }
    std::string_view text;
    if (ShortDecimalText(value, end, &text)) return text;
    const auto format = UsesPlainNotation(std::fabs(value)) ? std::chars_format::fixed
                                                            : std::chars_format::scientific;
    return std::string_view(buf, static_cast<size_t>(
                                     std::to_chars(buf, end, value, format).ptr - buf));
}
}  // namespace

// Plain and formatted numbers show no negative zero: no sheet shows one.
void AppendPlainNumber(double value, std::string* out) {
    char buf[kShortestRoom];
    out->append(ShortestText(value == 0 ? 0.0 : value, buf));
}

void AppendFormatted(const NumberFormat& number, double value,
                     const std::string& currency, std::string* out) {
    const uint32_t decimals = std::min(number.precision, kMaxDecimals);
    const bool percent = (number.flags & SSF_DISPLAY_PERCENT) != 0;
    switch (number.display) {
    case SSF_DISPLAY_SCIENTIFIC:
        AppendScientific(value, decimals, percent, out);
        return;
    case SSF_DISPLAY_FIXED:
        AppendFixed(value, decimals, {false, percent, nullptr}, out);
        return;
    case SSF_DISPLAY_CURRENCY:
        AppendFixed(value, decimals, {true, percent, &currency}, out);
        return;
    case SSF_DISPLAY_GROUPED:
        AppendFixed(value, decimals, {true, percent, nullptr}, out);
        return;
    default:  // general, and any code these rules do not know
        if (percent) {
            AppendGeneralPercent(value, out);
        } else {
            AppendPlainNumber(value, out);
        }
        return;
    }
}
// Negative zero keeps its sign here: this is the round-trip form, and
// the formatted and plain styles drop the sign themselves.
void AppendShortest(double value, std::string* out) {
    char buf[kShortestRoom];
    out->append(ShortestText(value, buf));
}
}  // namespace ssfreader
