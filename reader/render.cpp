// Rendering of number cells and texts.  Every function appends to the
// caller's string and nothing else allocates: numbers are formatted with
// std::to_chars into a stack buffer, and the single-byte code pages are
// tables of UTF-8 sequences made once per process.
//
// Number texts are exact: std::to_chars rounds the binary value itself,
// and percentages move the decimal point of that text instead of
// multiplying by 100 (0.07 shows as 7%, not 7.000000000000001%).
#include "ssf/render.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ssf/utf8.h"
#include "ssffilter.h"

namespace ssfreader {
namespace {

constexpr uint32_t kMaxDecimals = 15;
constexpr int kPercentShift = 2;  // decimal places that "times 100" moves

// The widest number text: a sign, the 309 integer digits of the largest
// double, a point and 17 decimals (15, plus 2 a percentage moves).
constexpr size_t kNumberRoom = 352;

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

// Appends integer digits with a comma between groups of three.
void AppendGrouped(const char* digits, size_t count, std::string* out) {
    size_t head = count % 3 == 0 ? 3 : count % 3;
    out->append(digits, std::min(head, count));
    for (size_t i = head; i < count; i += 3) {
        out->push_back(',');
        out->append(digits + i, 3);
    }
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

// Writes units * 10^-places: the digits with a point before the last
// `places` of them.
char* PutUnits(char* p, int64_t units, int places) {
    if (units < 0) *p++ = '-';
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits,
                              static_cast<uint64_t>(units < 0 ? -units : units)).ptr;
    const auto count = static_cast<int>(end - digits);
    if (count <= places) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, places - count, '0');
        return std::copy(digits, end, p);
    }
    p = std::copy(digits, end - places, p);
    if (places == 0) return p;
    *p++ = '.';
    return std::copy(end - places, end, p);
}

// Whole numbers up to 2^53, beyond NearestUnits' reach.
bool IsSmallInteger(double value, int64_t* integer) {
    if (!(std::fabs(value) < 0x1p53)) return false;
    *integer = static_cast<int64_t>(value);
    return static_cast<double>(*integer) == value;
}

// The value at `places` decimals (0 to 17), exact ties away from zero.
// Away from a half unit, rounding the product is rounding the value: when
// the product is within 0.49 - |product| * 2^-52 of whole units, the
// exact product is within 0.49 of them.
char* ToFixedChars(char* first, char* last, double value, int places) {
    double scaled;
    int64_t units;
    if (NearestUnits(value, places, &scaled, &units) &&
        std::fabs(scaled - static_cast<double>(units)) < 0.49 - std::fabs(scaled) * 0x1p-52)
        return PutUnits(first, units, places);
    if (IsSmallInteger(value, &units)) {
        char* p = std::to_chars(first, last, units).ptr;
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
char* ToShortDecimalChars(char* first, double value) {
    double scaled;
    int64_t units;
    if (!NearestUnits(value, kShortDecimals, &scaled, &units) || units == 0 ||
        static_cast<double>(units) / kPowersOfTen[kShortDecimals] != value)
        return nullptr;
    int places = kShortDecimals;
    while (places > 0 && units % 10 == 0) {
        units /= 10;
        --places;
    }
    return PutUnits(first, units, places);
}

// Codes 2, 3 and 4: the value at `decimals` decimals.
void AppendFixed(double value, uint32_t decimals, const FixedStyle& style,
                 std::string* out) {
    const int places = static_cast<int>(decimals) + (style.percent ? kPercentShift : 0);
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

    // A value that rounds to zero shows no sign: "-0.00" says nothing.
    if (negative && !IsZeroText(digits, end)) out->push_back('-');
    if (style.currency != nullptr) out->append(*style.currency);
    const size_t integerDigits = static_cast<size_t>(point - digits);
    if (style.grouped) {
        AppendGrouped(digits, integerDigits, out);
    } else {
        out->append(digits, integerDigits);
    }
    out->append(point, static_cast<size_t>(end - point));
    if (style.percent) out->push_back('%');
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

// Plain and formatted numbers show no negative zero: no sheet shows one.
void AppendPlainNumber(double value, std::string* out) {
    AppendShortest(value == 0 ? 0.0 : value, out);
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

// ---- Calendar -------------------------------------------------------------
//
// Proleptic Gregorian day numbers (0 = 1970-01-01), after the well-known
// era arithmetic: 400-year eras of 146097 days starting on 1 March, so
// the leap day falls at the end of a year.

constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr CivilDate CivilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

// Day count 0 is 1899-12-31, so 1 is 1900-01-01 (Julian day 2415021)
// and 1900 has no 29 February: 59 is 28 February and 60 is 1 March.
constexpr int64_t kDayZero = DaysFromCivil(1899, 12, 31);
constexpr double kFirstDay = static_cast<double>(DaysFromCivil(1, 1, 1) - kDayZero);
constexpr double kLastDay = static_cast<double>(DaysFromCivil(9999, 12, 31) - kDayZero);
static_assert(DaysFromCivil(2023, 3, 16) - kDayZero == 45000);
static_assert(DaysFromCivil(1900, 3, 1) - kDayZero == 60);

constexpr int kSecondsPerDay = 86400;

bool InDateRange(double days) {
    return days >= kFirstDay && days < kLastDay + 1;  // false for NaN
}

// A day's fraction (0 <= fraction < 1, exact) in whole seconds, 0 to
// 86400, rounded as numbers are: by the stored value, a tie upwards.
// The binary product fraction * 86400 would round first, and a value
// just below half a second can become exactly half; so the product is
// formed exactly: fraction = m * 2^e and 86400 = 675 * 2^7, where
// m * 675 < 2^63.
int SecondsOfDay(double fraction) {
    if (fraction == 0) return 0;
    const Dyadic d = DyadicOf(fraction);
    const uint64_t product = d.mantissa * 675;
    const int shift = -(d.exponent + 7);
    if (shift <= 0) return static_cast<int>(product << -shift);  // whole seconds
    if (shift >= 64) return 0;  // below 2^63 * 2^-64: under half a second
    const uint64_t whole = product >> shift;
    const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    return static_cast<int>(whole + (rest >= half ? 1 : 0));
}

// Writes a field with at least `width` digits.
char* PutPadded(char* p, int value, int width) {
    if (value < 0) *p++ = '-';
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits,
                              std::abs(static_cast<int64_t>(value))).ptr;
    for (auto n = end - digits; n < width; ++n) *p++ = '0';
    return std::copy(digits, end, p);
}

// Appends YYYY-MM-DD or HH:MM:SS: the first field `width` digits wide,
// the others two.
void AppendFields(int first, int width, int second, int third, char separator,
                  std::string* out) {
    char buf[48];
    char* p = PutPadded(buf, first, width);
    *p++ = separator;
    p = PutPadded(p, second, 2);
    *p++ = separator;
    p = PutPadded(p, third, 2);
    out->append(buf, static_cast<size_t>(p - buf));
}

// ---- Text -----------------------------------------------------------------

// Code page 437's upper half, for a C library whose iconv lacks the code
// page (one built without its conversion modules, as in some containers
// and static builds).  The code page is fixed, so the texts read the
// same either way; iconv stays the first authority.
constexpr char16_t kCp437Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

using ByteTable = std::array<std::string, 256>;

// One byte through iconv, or false when it does not convert.
bool ConvertByte(iconv_t cd, unsigned char byte, std::string* utf8) {
    char in = static_cast<char>(byte);
    char converted[8];
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = converted;
    size_t outLeft = sizeof converted;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return false;
    utf8->assign(converted, sizeof converted - outLeft);
    return true;
}

// The UTF-8 of each byte of a single-byte code page.  Bytes below 0x80
// are ASCII in both code pages (cp437's pictures for control codes are a
// screen convention, not text), and Append copies them without the table.
ByteTable MakeByteTable(const char* charset, char32_t (*fallback)(unsigned char)) {
    ByteTable table;
    iconv_t cd = iconv_open("UTF-8", charset);
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        if (b < 0x80) {
            table[b].assign(1, static_cast<char>(byte));
        } else if (cd == reinterpret_cast<iconv_t>(-1) || !ConvertByte(cd, byte, &table[b])) {
            utf8::AppendCodePoint(fallback(byte), &table[b]);
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return table;
}

char32_t Cp437CodePoint(unsigned char byte) { return kCp437Upper[byte - 0x80]; }
char32_t Latin1CodePoint(unsigned char byte) { return byte; }  // U+0080 to U+00FF

const std::string* Cp437Table() {
    static const ByteTable table = MakeByteTable("CP437", Cp437CodePoint);
    return table.data();
}

const std::string* Latin1Table() {
    static const ByteTable table = MakeByteTable("ISO-8859-1", Latin1CodePoint);
    return table.data();
}

void AppendThroughTable(std::string_view stored, const std::string* table,
                        std::string* out) {
    const char* p = stored.data();
    const char* end = p + stored.size();
    while (p < end) {
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
        out->append(run, static_cast<size_t>(p - run));
        for (; p < end && static_cast<unsigned char>(*p) >= 0x80; ++p)
            out->append(table[static_cast<unsigned char>(*p)]);
    }
}

// ASCII only, whatever the process locale; `lower` is in lower case.
// The stored bytes are little-endian.
[[maybe_unused]] uint64_t ByteSwapped(uint64_t bits) {
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = swapped << 8 | ((bits >> (8 * i)) & 0xFF);
    return swapped;
}

bool EqualsIgnoringCase(std::string_view name, std::string_view lower) {
    return name.size() == lower.size() &&
           std::equal(name.begin(), name.end(), lower.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
           });
}

}  // namespace

double StoredDouble(const uint8_t value[8]) {
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = ByteSwapped(bits);
    return std::bit_cast<double>(bits);
}

// A value's day is the floor of the count, so time runs forward through
// zero: -0.25 is 18:00 on 1899-12-30, as 0.75 is 18:00 a day later.
std::optional<CivilDate> DateFromDays(double days) {
    if (!InDateRange(days)) return std::nullopt;
    return CivilFromDays(static_cast<int64_t>(std::floor(days)) + kDayZero);
}

double DaysFromDate(const CivilDate& date) {
    return static_cast<double>(DaysFromCivil(date.year, date.month, date.day) - kDayZero);
}

// Rounding to the nearest second can reach the next midnight (23:59:59.6
// and later).  A time of day has no 24:00:00, and the nearest time of day
// is then 00:00:00; 23:59:59 would be the farther of the two.
std::optional<TimeOfDay> TimeFromDays(double days) {
    if (!InDateRange(days)) return std::nullopt;
    const int seconds = SecondsOfDay(days - std::floor(days)) % kSecondsPerDay;
    return TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60};
}

void AppendNumber(const NumberFormat& number, const RenderOptions& options,
                  std::string* out) {
    const double value = StoredDouble(number.value);
    if (options.style == ValueStyle::Raw) {
        AppendShortest(value, out);
        return;
    }
    switch (KindOf(number)) {
    case ValueKind::Date:
        if (auto date = DateFromDays(value)) {
            AppendDate(*date, out);
            return;
        }
        break;
    case ValueKind::Time:
        if (auto time = TimeFromDays(value)) {
            AppendTime(*time, out);
            return;
        }
        break;
    case ValueKind::Number:
        if (options.style == ValueStyle::Formatted && std::isfinite(value)) {
            AppendFormatted(number, value, options.currency, out);
            return;
        }
        break;
    }
    AppendPlainNumber(value, out);
}

// Negative zero keeps its sign here: this is the round-trip form, and
// the formatted and plain styles drop the sign themselves.
void AppendShortest(double value, std::string* out) {
    if (std::isnan(value)) {
        out->append("NaN");
    } else if (std::isinf(value)) {
        out->append(value < 0 ? "-Infinity" : "Infinity");
    } else {
        char buf[32];
        char* end = nullptr;
        int64_t integer;
        if (value != 0 && IsSmallInteger(value, &integer)) {
            end = std::to_chars(buf, buf + sizeof buf, integer).ptr;
        } else {
            end = ToShortDecimalChars(buf, value);
        }
        if (end == nullptr) {
            const auto format = UsesPlainNotation(std::fabs(value))
                                    ? std::chars_format::fixed
                                    : std::chars_format::scientific;
            end = std::to_chars(buf, buf + sizeof buf, value, format).ptr;
        }
        out->append(buf, static_cast<size_t>(end - buf));
    }
}

void AppendDate(const CivilDate& date, std::string* out) {
    AppendFields(date.year, 4, date.month, date.day, '-', out);
}

void AppendTime(const TimeOfDay& time, std::string* out) {
    AppendFields(time.hour, 2, time.minute, time.second, ':', out);
}

std::optional<TextEncoding> ParseEncoding(std::string_view name) {
    if (EqualsIgnoringCase(name, "cp437")) return TextEncoding::Cp437;
    if (EqualsIgnoringCase(name, "latin1") || EqualsIgnoringCase(name, "iso-8859-1"))
        return TextEncoding::Latin1;
    if (EqualsIgnoringCase(name, "utf-8") || EqualsIgnoringCase(name, "utf8"))
        return TextEncoding::Utf8;
    if (EqualsIgnoringCase(name, "bytes")) return TextEncoding::Bytes;
    return std::nullopt;
}

const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Cp437: return "cp437";
    case TextEncoding::Latin1: return "latin1";
    case TextEncoding::Utf8: return "utf-8";
    case TextEncoding::Bytes: return "bytes";
    }
    return "cp437";
}

TextDecoder::TextDecoder(TextEncoding encoding)
    : encoding_(encoding),
      table_(encoding == TextEncoding::Cp437    ? Cp437Table()
             : encoding == TextEncoding::Latin1 ? Latin1Table()
                                                : nullptr) {}

void TextDecoder::Append(std::string_view stored, std::string* out) const {
    if (table_ != nullptr) {
        AppendThroughTable(stored, table_, out);
    } else if (encoding_ == TextEncoding::Utf8) {
        utf8::AppendValid(stored, out);
    } else {
        out->append(stored);
    }
}

}  // namespace ssfreader
