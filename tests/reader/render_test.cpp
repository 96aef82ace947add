// Rendering of number cells and texts: every number rule in one table,
// fixed and scientific texts against an exact-decimal reference, the
// calendar over its whole range, and each text encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ssf/render.h"
#include "ssffilter.h"

using ssfreader::AppendNumber;
using ssfreader::CivilDate;
using ssfreader::NumberFormat;
using ssfreader::RenderOptions;
using ssfreader::TextDecoder;
using ssfreader::TextEncoding;
using ssfreader::TextKind;
using ssfreader::ValueKind;
using ssfreader::ValueStyle;

namespace {

// Negating it, as the table does with -kNaN, flips the sign bit and leaves a NaN; the expected
// text is "NaN" for both signs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Display flags and precisions as the module delivers them for dates
// and times: sub-format bits that rendering ignores.
constexpr uint32_t kDateFlags = 0x20C100;
constexpr uint32_t kDatePrecision = 0x688;
constexpr uint32_t kTimeFlags = 0xC0000;
constexpr uint32_t kTimePrecision = 0x1000;
// A short name that keeps the percent rows of the tables readable.
constexpr uint32_t kPct = SSF_DISPLAY_PERCENT;

// 2010-04-17 at 14:32:40.
constexpr double k14h32m40s = 40284 + (14 * 3600 + 32 * 60 + 40) / 86400.0;

// The stored bytes of a value, written out in file order (little-endian).
NumberFormat Cell(uint32_t display, uint32_t flags, uint32_t precision, double value) {
    NumberFormat cell;
    cell.display = display;
    cell.flags = flags;
    cell.precision = precision;
    uint64_t bits = std::bit_cast<uint64_t>(value);
    // Shifting the bit pattern, rather than copying memory, puts the low byte first whatever the
    // host's own byte order. 1.0 is 0x3FF0000000000000, so bytes 0 to 5 become 0, byte 6 becomes
    // 0xF0 and byte 7 becomes 0x3F.
    for (int i = 0; i < 8; ++i) cell.value[i] = static_cast<uint8_t>(bits >> (8 * i));
    return cell;
}

// Renders into an empty string and drops the returned kind, for tests that look at the text alone.
// The currency symbol is set on each call, so the "$" in the table's expectations does not depend
// on the default in RenderOptions.
std::string Render(const NumberFormat& cell, ValueStyle style,
                   const std::string& currency = "$") {
    RenderOptions options;
    options.style = style;
    options.currency = currency;
    std::string out;
    AppendNumber(cell, options, &out);
    return out;
}

// One row of the table: the first four fields go through Cell to become stored bytes, the style
// goes into the options, and the text must equal expected in full.
struct RenderCase {
    uint32_t display;
    uint32_t flags;
    uint32_t precision;
    double value;
    ValueStyle style;
    const char* expected;
};

// One-letter names for the three styles, so that a table row stays on one line.
constexpr ValueStyle F = ValueStyle::Formatted;
constexpr ValueStyle P = ValueStyle::Plain;
constexpr ValueStyle R = ValueStyle::Raw;

// Two tests walk these rows, so a new row has to hold in both. EveryRuleInTheTable compares the
// text; EachTextSaysItsKind takes the same row and checks the text against its kind. A Plain or
// Raw row with a finite number therefore needs a text that reads back as exactly its value, unless
// it is a date or time text. Where a comment says a value is stored above or below its decimal,
// the expectation follows the stored double and not the literal as written.
const RenderCase kRenderCases[] = {
    // General: shortest round trip, plain notation from 1e-4 up to 1e16.
    {0, 0, 0, 1234.5, F, "1234.5"},
    {0, 0, 0, 0.1, F, "0.1"},
    {0, 0, 0, 1.0 / 3, F, "0.3333333333333333"},
    {0, 0, 0, 0.1 + 0.2, F, "0.30000000000000004"},
    {0, 0, 0, std::nextafter(1000.0001, 2000.0), F, "1000.0001000000001"},
    {0, 0, 0, std::nextafter(12.25, 20.0), F, "12.250000000000002"},
    {0, 0, 0, -0.0625, F, "-0.0625"},
    {0, 0, 0, 0.00015, F, "0.00015"},
    {0, 0, 0, 100000, F, "100000"},
    {0, 0, 0, 9999999999999998, F, "9999999999999998"},
    {0, 0, 0, 1e16, F, "1e+16"},
    {0, 0, 0, 123456789012345678.0, F, "1.2345678901234568e+17"},
    {0, 0, 0, 0.0001, F, "0.0001"},
    {0, 0, 0, 0.00001, F, "1e-05"},
    {0, 0, 0, 5e-324, F, "5e-324"},
    {0, 0, 0, -2.5, F, "-2.5"},
    {0, 0, 0, 0.0, F, "0"},
    {0, 0, 0, -0.0, F, "0"},
    {0, 0, 200, 1.5, F, "1.5"},  // precision means nothing to general
    {5, 0, 2, 1.5, F, "1.5"},    // unknown display codes are general
    {99, 0, 2, 1.5, F, "1.5"},
    // General percentage: the digits' point moves, no binary product.
    {0, kPct, 0, 0.07, F, "7%"},
    {0, kPct, 0, 0.123, F, "12.3%"},
    {0, kPct, 0, -0.5, F, "-50%"},
    {0, kPct, 0, 0.0, F, "0%"},
    {0, kPct, 0, 1e20, F, "1e+22%"},
    {0, kPct, 0, 1e-7, F, "1e-05%"},

    // Scientific: precision decimals, E, signed exponent of two digits.
    {1, 0, 2, 12345, F, "1.23E+04"},
    {1, 0, 0, 12345, F, "1E+04"},
    {1, 0, 2, -0.000123, F, "-1.23E-04"},
    {1, 0, 3, 1e300, F, "1.000E+300"},
    {1, 0, 2, 0.0, F, "0.00E+00"},
    {1, 0, 2, -0.0, F, "0.00E+00"},
    {1, 0, 3, 12345, F, "1.235E+04"},  // exact tie, away from zero
    {1, 0, 3, 12355, F, "1.236E+04"},
    {1, 0, 0, 2.5, F, "3E+00"},
    {1, 0, 0, -2.5, F, "-3E+00"},
    {1, 0, 0, 9.5, F, "1E+01"},
    {1, 0, 2, 9.995, F, "9.99E+00"},  // stored just below 9.995
    {1, 0, 2, 9.9951, F, "1.00E+01"},
    {1, 0, 20, 1.0 / 3, F, "3.333333333333333E-01"},  // above 15: 15
    {1, kPct, 2, 0.1234, F, "1.23E+01%"},
    {1, kPct, 0, 0.05, F, "5E+00%"},
    {1, kPct, 2, 0.0, F, "0.00E+00%"},  // zero has exponent 0, times 100 or not
    {1, kPct, 2, -0.0, F, "0.00E+00%"},

    // Fixed: no grouping; the stored binary value is what rounds.
    {2, 0, 2, 1234.5, F, "1234.50"},
    {2, 0, 0, 1234.567, F, "1235"},
    {2, 0, 2, 0.005, F, "0.01"},  // stored just above 0.005
    {2, 0, 2, 1.005, F, "1.00"},  // stored just below 1.005
    {2, 0, 2, 0.125, F, "0.13"},  // exact ties round away from zero
    {2, 0, 2, 0.375, F, "0.38"},
    {2, 0, 0, 0.5, F, "1"},
    {2, 0, 0, 2.5, F, "3"},
    {2, 0, 0, 3.5, F, "4"},
    {2, 0, 0, -2.5, F, "-3"},
    {2, 0, 1, 1125899906842624.25, F, "1125899906842624.3"},  // ulp 0.25
    {2, 0, 2, -0.001, F, "0.00"},  // no sign on a zero shown
    {2, 0, 2, -0.0, F, "0.00"},
    {2, 0, 2, -7.25, F, "-7.25"},
    {2, 0, 4, 0.07, F, "0.0700"},
    {2, 0, 3, -0.0005, F, "-0.001"},
    {2, 0, 20, 0.1, F, "0.100000000000000"},
    {2, 0, 255, 0.5, F, "0.500000000000000"},
    {2, kPct, 1, 0.1234, F, "12.3%"},
    {2, kPct, 0, 0.5, F, "50%"},
    {2, kPct, 0, 0.125, F, "13%"},  // 12.5% is an exact tie
    {2, kPct, 2, -0.00001, F, "0.00%"},
    {2, kPct, 2, 0.0, F, "0.00%"},
    {2, kPct, 0, 12.5, F, "1250%"},

    // Currency: grouped, symbol after the sign.
    {3, 0, 2, 1234.5, F, "$1,234.50"},
    {3, 0, 2, -1234.5, F, "-$1,234.50"},
    {3, 0, 2, 0.5, F, "$0.50"},
    {3, 0, 0, 999, F, "$999"},
    {3, 0, 0, 1000, F, "$1,000"},
    {3, 0, 2, 1234567.891, F, "$1,234,567.89"},
    {3, 0, 2, -0.001, F, "$0.00"},
    {3, 0, 2, 999.999, F, "$1,000.00"},
    {3, kPct, 0, 0.5, F, "$50%"},

    // Fixed with thousands grouping.
    {4, 0, 0, 100, F, "100"},
    {4, 0, 0, 999, F, "999"},
    {4, 0, 0, 1000, F, "1,000"},
    {4, 0, 0, 123456, F, "123,456"},
    {4, 0, 2, 1234567.891, F, "1,234,567.89"},
    {4, 0, 1, -1234567.891, F, "-1,234,567.9"},
    {4, 0, 0, 1e20, F, "100,000,000,000,000,000,000"},
    {4, kPct, 2, 12.3456, F, "1,234.56%"},
    {4, kPct, 0, 0.999, F, "100%"},

    // Dates: 1 is 1900-01-01; 1900 has no 29 February.
    {6, kDateFlags, kDatePrecision, 1, F, "1900-01-01"},
    {6, kDateFlags, kDatePrecision, 59, F, "1900-02-28"},
    {6, kDateFlags, kDatePrecision, 60, F, "1900-03-01"},
    {6, kDateFlags, kDatePrecision, 61, F, "1900-03-02"},
    {6, kDateFlags, kDatePrecision, 1520, F, "1904-02-29"},
    {6, kDateFlags, kDatePrecision, 36584, F, "2000-02-29"},
    {6, kDateFlags, kDatePrecision, 73109, F, "2100-03-01"},
    {6, kDateFlags, kDatePrecision, 45000, F, "2023-03-16"},
    {6, kDateFlags, kDatePrecision, 45000.75, F, "2023-03-16"},  // fraction dropped
    {6, kDateFlags, kDatePrecision, 0, F, "1899-12-31"},
    {6, kDateFlags, kDatePrecision, -0.25, F, "1899-12-30"},
    {6, kDateFlags, kDatePrecision, -693594, F, "0001-01-01"},
    {6, kDateFlags, kDatePrecision, -693595, F, "-693595"},  // before year 1
    {6, kDateFlags, kDatePrecision, -693594.5, F, "-693594.5"},
    {6, kDateFlags, kDatePrecision, 2958464.9, F, "9999-12-31"},
    {6, kDateFlags, kDatePrecision, 2958465, F, "2958465"},  // after 9999
    {6, kDateFlags, kDatePrecision, 1e300, F, "1e+300"},
    {6, kPct, 2, 45000, F, "2023-03-16"},  // flags never change a date
    {6, kDateFlags, kDatePrecision, kNaN, F, "NaN"},
    {6, kDateFlags, kDatePrecision, -kInf, F, "-Infinity"},

    // Times of day, to the nearest second.
    {7, kTimeFlags, kTimePrecision, 0.5, F, "12:00:00"},
    {7, kTimeFlags, kTimePrecision, 0.75, F, "18:00:00"},
    {7, kTimeFlags, kTimePrecision, 45000.25, F, "06:00:00"},
    {7, kTimeFlags, kTimePrecision, 0, F, "00:00:00"},
    {7, kTimeFlags, kTimePrecision, 1.0 / 86400, F, "00:00:01"},
    {7, kTimeFlags, kTimePrecision, (13 * 3600 + 7 * 60 + 9) / 86400.0, F, "13:07:09"},
    {7, kTimeFlags, kTimePrecision, 59.4 / 86400, F, "00:00:59"},
    {7, kTimeFlags, kTimePrecision, 59.6 / 86400, F, "00:01:00"},
    {7, kTimeFlags, kTimePrecision, 86399.4 / 86400, F, "23:59:59"},
    {7, kTimeFlags, kTimePrecision, 86399.6 / 86400, F, "00:00:00"},  // next midnight
    // The stored value rounds, not its product with 86400: the first
    // lies just below half a second, though the product rounds to 0.5.
    {7, kTimeFlags, kTimePrecision, 5.787037037037037e-06, F, "00:00:00"},
    {7, kTimeFlags, kTimePrecision, 1.0 / 256, F, "00:05:38"},  // 337.5 s: a tie rounds up
    {7, kTimeFlags, kTimePrecision, 45000 + 1.0 / 256, F, "00:05:38"},
    {7, kTimeFlags, kTimePrecision, -0.25, F, "18:00:00"},
    {7, kTimeFlags, kTimePrecision, 1e10, F, "10000000000"},  // past year 9999
    {7, kPct, 0, 0.5, F, "12:00:00"},
    {7, kTimeFlags, kTimePrecision, kNaN, F, "NaN"},

    // Non-finite values in every number style.
    {0, 0, 0, kNaN, F, "NaN"},
    {0, 0, 0, -kNaN, F, "NaN"},
    {1, 0, 2, kNaN, F, "NaN"},
    {2, 0, 2, kInf, F, "Infinity"},
    {3, 0, 2, -kInf, F, "-Infinity"},
    {4, kPct, 2, kInf, F, "Infinity"},
    {0, kPct, 0, -kInf, F, "-Infinity"},

    // Plain: shortest form, no decoration; dates and times stay ISO.
    {3, 0, 2, -1234.5, P, "-1234.5"},
    {4, 0, 2, 1234567.891, P, "1234567.891"},
    {1, 0, 2, 12345, P, "12345"},
    {2, 0, 0, 2.5, P, "2.5"},
    {2, kPct, 2, 0.07, P, "0.07"},
    {0, 0, 0, -0.0, P, "0"},
    {6, kDateFlags, kDatePrecision, 45000, P, "2023-03-16"},
    {6, kDateFlags, kDatePrecision, 1e10, P, "10000000000"},
    {7, kTimeFlags, kTimePrecision, 0.5, P, "12:00:00"},
    // Plain keeps a date's time and a time's date: an ISO 8601 date-time.
    {6, kDateFlags, kDatePrecision, k14h32m40s, P, "2010-04-17T14:32:40"},
    {6, kDateFlags, kDatePrecision, k14h32m40s, F, "2010-04-17"},
    {7, kTimeFlags, kTimePrecision, k14h32m40s, P, "2010-04-17T14:32:40"},
    {7, kTimeFlags, kTimePrecision, k14h32m40s, F, "14:32:40"},
    {6, kDateFlags, kDatePrecision, 45000.5, P, "2023-03-16T12:00:00"},
    {6, kDateFlags, kDatePrecision, 45000 + 1.0 / 256, P, "2023-03-16T00:05:38"},
    {6, kDateFlags, kDatePrecision, 45000 + 5.787037037037037e-06, P, "2023-03-16T00:00:00"},
    {6, kDateFlags, kDatePrecision, 45000.999999999, P, "2023-03-17T00:00:00"},  // carries
    {6, kDateFlags, kDatePrecision, -0.25, P, "1899-12-30T18:00:00"},
    {7, kTimeFlags, kTimePrecision, -0.25, P, "1899-12-30T18:00:00"},
    {7, kTimeFlags, kTimePrecision, 1, P, "1900-01-01T00:00:00"},
    {7, kTimeFlags, kTimePrecision, 0.999999999, P, "00:00:00"},  // no day: a time
    {6, kDateFlags, kDatePrecision, 2958464.5, P, "9999-12-31T12:00:00"},
    {6, kDateFlags, kDatePrecision, 2958464.999999999, P, "2958464.999999999"},  // past 9999
    {6, kDateFlags, kDatePrecision, 2958464.999999999, F, "9999-12-31"},
    {6, kDateFlags, kDatePrecision, k14h32m40s, R, "40284.60601851852"},
    {0, 0, 0, kNaN, P, "NaN"},
    {2, 0, 2, -kInf, P, "-Infinity"},

    // Raw: the bare number everywhere; negative zero keeps its sign.
    {6, kDateFlags, kDatePrecision, 45000, R, "45000"},
    {7, kTimeFlags, kTimePrecision, 0.5, R, "0.5"},
    {3, 0, 2, -1234.5, R, "-1234.5"},
    {2, kPct, 2, 0.07, R, "0.07"},
    {0, 0, 0, -0.0, R, "-0"},
    {0, 0, 0, 1e16, R, "1e+16"},
    {0, 0, 0, kNaN, R, "NaN"},
    {2, 0, 2, kInf, R, "Infinity"},
};

// Names a style for failure messages. The switch has no default, so a compiler that warns about
// unhandled enumerators can point here when a style is added; the "?" after it covers a value that
// is none of the three.
const char* StyleName(ValueStyle style) {
    switch (style) {
    case ValueStyle::Formatted: return "formatted";
    case ValueStyle::Plain: return "plain";
    case ValueStyle::Raw: return "raw";
    }
    return "?";
}

TEST(RenderNumber, EveryRuleInTheTable) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every row
    // that a changed rule affects.
    for (const RenderCase& c : kRenderCases) {
        // One side is a std::string and the other a C string, so this compares characters and not
        // pointers. The message switches to std::hex for the flags and back to std::dec, as the
        // precision after them would otherwise print in hexadecimal too.
        EXPECT_EQ(Render(Cell(c.display, c.flags, c.precision, c.value), c.style), c.expected)
            << "display " << c.display << " flags 0x" << std::hex << c.flags << std::dec
            << " precision " << c.precision << " value " << c.value << " "
            << StyleName(c.style);
    }
}

// AppendNumber returns what its text is, the same kind TextKindOf gives
// without the text, and the text is of that kind.
TEST(RenderNumber, EachTextSaysItsKind) {
    // 9 stands for any digit.
    auto shaped = [](const std::string& text, std::string_view shape) {
        // The sizes are compared first because this form of std::equal takes no end for the second
        // range and would read past a shorter shape. It also rejects a year of five digits:
        // "9999-99-99" fits ten characters and no other length.
        return text.size() == shape.size() &&
               std::equal(text.begin(), text.end(), shape.begin(), [](char c, char s) {
                   // A '9' in the shape accepts '0' to '9'; any other character, such as '-', ':'
                   // or 'T', has to match itself. Digits are not range checked here, so
                   // "2023-99-99" would fit the shape; the table's exact texts cover the values.
                   return s == '9' ? c >= '0' && c <= '9' : c == s;
               });
    };
    for (const RenderCase& c : kRenderCases) {
        const NumberFormat cell = Cell(c.display, c.flags, c.precision, c.value);
        // The currency is left at its default here, since this test looks at the kind and shape of
        // a text and not at its symbol.
        RenderOptions options;
        options.style = c.style;
        std::string text;
        const TextKind kind = AppendNumber(cell, options, &text);
        // The kind is computed along two routes, once while writing the text and once from the
        // cell and style alone. Callers of either one must get the same answer.
        EXPECT_EQ(kind, ssfreader::TextKindOf(cell, c.style)) << text;
        switch (kind) {
        case TextKind::Number: {
            char* end = nullptr;
            // Reading the text back must give exactly the stored double, with no tolerance. Zero
            // compares equal to negative zero, so both the Plain "0" and the Raw "-0" pass; which
            // of them is written is settled by the table.
            EXPECT_EQ(std::strtod(text.c_str(), &end), c.value) << text;
            // strtod stops at the first character it can't use. Requiring the end of the text
            // there rules out a trailing '%' and a grouping comma, either of which would make the
            // text more than a bare number.
            EXPECT_EQ(*end, '\0') << text;
            break;
        }
        case TextKind::NonFinite:
            // The value has to be NaN or an infinity, and the text one of exactly three spellings:
            // a NaN carries no sign, and a positive infinity has no '+'.
            EXPECT_FALSE(std::isfinite(c.value)) << text;
            EXPECT_TRUE(text == "NaN" || text == "Infinity" || text == "-Infinity") << text;
            break;
        case TextKind::Date: EXPECT_TRUE(shaped(text, "9999-99-99")) << text; break;
        case TextKind::DateTime:
            EXPECT_TRUE(shaped(text, "9999-99-99T99:99:99")) << text;
            break;
        case TextKind::Time: EXPECT_TRUE(shaped(text, "99:99:99")) << text; break;
        // A decorated or rounded text has no fixed shape to test, so the check is on the style:
        // Plain and Raw must not yield this kind, as their texts are meant to be read back.
        case TextKind::Shown: EXPECT_EQ(c.style, F) << text; break;
        }
    }
}

// Expected kinds are written out here, while the test before this one mainly checks that two
// routes agree with each other. A mistake made by both routes alike would show up in this table.
TEST(RenderNumber, KindOfEachText) {
    struct KindCase {
        NumberFormat cell;
        ValueStyle style;
        TextKind expected;
    };
    const NumberFormat general = Cell(0, 0, 0, 1.5);
    const NumberFormat day = Cell(6, kDateFlags, kDatePrecision, 45000);
    // The same cell gives two kinds: Formatted drops the time and is a Date, while Plain keeps it
    // and is a DateTime.
    const NumberFormat dayAndTime = Cell(6, kDateFlags, kDatePrecision, k14h32m40s);
    // With no whole day in the count, Plain has no date to add, so the kind stays Time in both
    // styles.
    const NumberFormat timeOfDay = Cell(7, kTimeFlags, kTimePrecision, 0.5);
    // 1.5 is noon on day 1, so Plain writes the day as well and the kind becomes DateTime;
    // Formatted still shows the time of day alone.
    const NumberFormat timeAndDay = Cell(7, kTimeFlags, kTimePrecision, 1.5);
    // 1e10 days lies far past 2958464, the last day of 9999. Such a cell falls back to a general
    // number, so its kind is Shown or Number even though its display code is that of a date.
    const NumberFormat farDate = Cell(6, kDateFlags, kDatePrecision, 1e10);
    const NumberFormat notANumber = Cell(2, 0, 2, kNaN);
    const KindCase cases[] = {
        {general, F, TextKind::Shown},        {general, P, TextKind::Number},
        {general, R, TextKind::Number},       {day, F, TextKind::Date},
        {day, P, TextKind::Date},             {day, R, TextKind::Number},
        {dayAndTime, F, TextKind::Date},      {dayAndTime, P, TextKind::DateTime},
        {timeOfDay, F, TextKind::Time},       {timeOfDay, P, TextKind::Time},
        {timeAndDay, F, TextKind::Time},      {timeAndDay, P, TextKind::DateTime},
        {farDate, F, TextKind::Shown},        {farDate, P, TextKind::Number},
        {notANumber, F, TextKind::NonFinite}, {notANumber, P, TextKind::NonFinite},
        {notANumber, R, TextKind::NonFinite},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(ssfreader::TextKindOf(c.cell, c.style), c.expected)
            << "display " << c.cell.display << " " << StyleName(c.style);
    }
    // A DateTime counts as a calendar text; a Shown text does not.
    EXPECT_TRUE(ssfreader::IsCalendar(TextKind::DateTime));
    EXPECT_FALSE(ssfreader::IsCalendar(TextKind::Shown));
}

// The shared table of numbers in narrow columns (the viewer's browser
// tests show the same cases): what AppendNumberInWidth gives each.
TEST(RenderNumber, NarrowColumnsShowTheSharedCases) {
    // The macro holds the path of the table. ASSERT stops the test if the file can't be opened,
    // and prints the path that was tried.
    std::ifstream in(SSF_NARROWED_NUMBERS);
    ASSERT_TRUE(in) << SSF_NARROWED_NUMBERS;
    // Maps the format names in the first column to display codes. A name missing here fails the
    // test at the lookup below instead of being skipped, so a new format in the shared table has
    // to be added here as well.
    const std::pair<const char*, uint32_t> displays[] = {
        {"general", SSF_DISPLAY_GENERAL}, {"fixed", SSF_DISPLAY_FIXED}, {"grouped", SSF_DISPLAY_GROUPED}};
    int cases = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines starting with '#' hold no case and don't add to the count.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string format, value, shown;
        uint32_t precision = 0;
        size_t width = 0;
        // The first field ends at a tab; the rest are read with >>, which skips tabs and spaces
        // alike, in the order precision, value, width, shown. The expected text thus can't contain
        // a space. ASSERT ends the test at a line with a missing or malformed field, so that a
        // half-read case isn't compared.
        ASSERT_TRUE(std::getline(fields, format, '\t') && fields >> precision >> value >> width >> shown)
            << line;
        auto display = std::find_if(std::begin(displays), std::end(displays),
                                    [&](const auto& d) { return format == d.first; });
        ASSERT_NE(display, std::end(displays)) << line;
        // The value is read as text and converted by strtod, so the cell holds the double nearest
        // to the decimal written in the table.
        const NumberFormat cell = Cell(display->second, 0, precision, std::strtod(value.c_str(), nullptr));
        // Starting with one character shows that the call appends: a function that cleared or
        // overwrote the string would lose the '|'.
        std::string narrowed = "|";
        // The call takes both the cell and its full Formatted text, so the full text has to be
        // rendered from the same cell and in the same style.
        ssfreader::AppendNumberInWidth(cell, F, Render(cell, F), width, &narrowed);
        EXPECT_EQ(narrowed, "|" + shown) << line;
        ++cases;
    }
    // Without this, a table that held nothing but comments would pass with no case compared.
    EXPECT_GT(cases, 0);
}

TEST(RenderNumber, CurrencySymbolFromOptions) {
    // The symbol is the three UTF-8 bytes of the euro sign. The literal is split before "1,234.50"
    // because a hex escape takes in every hex digit that follows, and "\xAC1" would be read as one
    // escape too large for a char.
    EXPECT_EQ(Render(Cell(3, 0, 2, -1234.5), F, "\xE2\x82\xAC"), "-\xE2\x82\xAC" "1,234.50");
    // The symbol goes in as given, including its trailing space; nothing is added between it and
    // the number. An empty symbol leaves the bare number, and the Plain style ignores the symbol
    // altogether.
    EXPECT_EQ(Render(Cell(3, 0, 0, 7), F, "CHF "), "CHF 7");
    EXPECT_EQ(Render(Cell(3, 0, 0, 7), F, ""), "7");
    EXPECT_EQ(Render(Cell(3, 0, 0, 7), P, "CHF "), "7");
}

// Both calls write to a string that already has content. The expected text is "a,", then "1,000",
// then "1900-03-01" with nothing between them. Grouping has to count from the number's own digits,
// not from the start of the string, or the comma would land in the wrong place.
TEST(RenderNumber, AppendsAfterExistingText) {
    std::string out = "a,";
    AppendNumber(Cell(4, 0, 0, 1000), RenderOptions{}, &out);
    AppendNumber(Cell(6, kDateFlags, kDatePrecision, 60), RenderOptions{}, &out);
    EXPECT_EQ(out, "a,1,0001900-03-01");
}

// These bytes are written by hand and bypass Cell. If Cell and StoredDouble both used the wrong
// byte order, the two errors would cancel in the other tests, and this one would still fail.
TEST(RenderNumber, StoredBytesAreLittleEndianBinary64) {
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    const uint8_t minusTwo[8] = {0, 0, 0, 0, 0, 0, 0, 0xC0};
    const uint8_t pi[8] = {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40};
    EXPECT_EQ(ssfreader::StoredDouble(one), 1.0);
    EXPECT_EQ(ssfreader::StoredDouble(minusTwo), -2.0);
    EXPECT_EQ(ssfreader::StoredDouble(pi), 3.141592653589793);
}

// Dates and times keep their kind with a percent flag or with no flags, and the date flags don't
// turn a number into a date. Codes with no rule of their own, such as 5, 8 and 0xFFFFFFFF, are
// numbers.
TEST(RenderNumber, KindFollowsTheDisplayCodeOnly) {
    EXPECT_EQ(ssfreader::KindOf(Cell(6, 0, 0, 0)), ValueKind::Date);
    EXPECT_EQ(ssfreader::KindOf(Cell(6, kPct, 0, 0)), ValueKind::Date);
    EXPECT_EQ(ssfreader::KindOf(Cell(7, kTimeFlags, 0, 0)), ValueKind::Time);
    for (uint32_t display : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 0xFFFFFFFFu})
        EXPECT_EQ(ssfreader::KindOf(Cell(display, kDateFlags, 0, 0)), ValueKind::Number);
}

// ---- Against an exact decimal reference -----------------------------------
//
// glibc's printf prints a double's exact decimal expansion when asked for
// enough digits; rounding that text half away from zero by hand gives
// the expected fixed and scientific texts.

// Rounds the magnitude digits in `digits` (no sign, no point) at `keep`
// digits, half away from zero; returns true when a carry adds a digit.
bool RoundDigits(std::string* digits, size_t keep) {
    // The first dropped digit decides the rounding, and it must be read before resize removes it.
    // Looking at that one digit is enough for half away from zero, because the digits are exact
    // and not already rounded. The caller must pass more than keep digits. With "12345" and keep
    // 4, the '5' rounds "1234" up to "1235".
    const bool up = (*digits)[keep] >= '5';
    digits->resize(keep);
    if (!up) return false;
    // Carries from the last kept digit to the left. The index is unsigned, so the test comes
    // before the decrement: i runs from keep - 1 down to 0 and the loop ends without wrapping into
    // an index.
    for (size_t i = keep; i-- > 0;) {
        if ((*digits)[i] != '9') {
            ++(*digits)[i];
            return false;
        }
        (*digits)[i] = '0';
    }
    // Reached when every kept digit was a 9 and is now a 0. "9995" with keep 3 becomes "000" and
    // then "1000", which is keep + 1 digits long; the callers use the return value to move the
    // point or the exponent.
    digits->insert(digits->begin(), '1');
    return true;
}

// Puts the minus back after rounding, unless nothing but zeros is left to show. The signs and the
// E are in the set so that "0.00E+00" counts as zero too; -0.001 at two decimals gives "0.00" and
// stays without a sign.
std::string WithSign(bool negative, const std::string& text) {
    bool zero = text.find_first_not_of("0.E+-") == std::string::npos;
    return negative && !zero ? "-" + text : text;
}

// Scratch space shared by the two reference functions, each of which copies the text out before
// doing anything else. The longest fixed text has 309 integer digits, a point, 1100 decimals and
// the terminator, 1411 bytes, so 4096 leaves room.
std::vector<char> g_exact(4096);

// Gets the expected text without any floating-point arithmetic: print the exact expansion, join
// the digits, round them as text, and put the point back. For 9.5 at 0 decimals the digits are
// "95000...", one is kept, the carry gives "10", and the split after two digits yields "10".
std::string ExpectedFixed(double value, int decimals) {
    // The smallest double is 2^-1074, which has 1074 decimals, so with 1100 printf has nothing
    // left to round. Fewer decimals would round once here and again in RoundDigits, which can turn
    // a value just below a tie into a tie. The magnitude alone is printed; the sign comes back at
    // the end.
    std::snprintf(g_exact.data(), g_exact.size(), "%.1100f", std::fabs(value));
    std::string text = g_exact.data();
    const size_t point = text.find('.');
    // With the point taken out, its old index is the number of integer digits, and the position to
    // round at is that number plus the decimals.
    std::string digits = text.substr(0, point) + text.substr(point + 1);
    const size_t integerDigits = point;
    const bool carried = RoundDigits(&digits, integerDigits + static_cast<size_t>(decimals));
    // A carry out of the first digit makes the integer part one digit longer, so the point moves
    // right by one.
    const size_t split = integerDigits + (carried ? 1 : 0);
    std::string result = digits.substr(0, split);
    // At zero decimals the text has no point at all, as in "1235".
    if (decimals > 0) result += "." + digits.substr(split);
    return WithSign(std::signbit(value), result);
}

// The same method in scientific form, where the exponent has to follow a carry. For 9.5 at 0
// decimals the digits "95000..." round to "10"; the extra zero is dropped, the exponent goes from
// 0 to 1, and the text is "1E+01", as in the table.
std::string ExpectedScientific(double value, int decimals) {
    // A double has at most 767 significant decimal digits, so 1100 decimals again show the value
    // exactly.
    std::snprintf(g_exact.data(), g_exact.size(), "%.1100e", std::fabs(value));
    std::string text = g_exact.data();
    const size_t e = text.find('e');
    int exponent = std::stoi(text.substr(e + 1));
    // Joins the single digit before the point with those between the point and the 'e'; std::stoi
    // has already read the exponent along with its sign.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    // One digit stands before the point, hence decimals + 1 digits to keep. A carry leaves a 1
    // followed by zeros and one digit too many, so dropping the last zero and raising the exponent
    // keeps the value and the length.
    if (RoundDigits(&digits, static_cast<size_t>(decimals) + 1)) {
        digits.pop_back();
        ++exponent;
    }
    std::string result = digits.substr(0, 1);
    if (decimals > 0) result += "." + digits.substr(1);
    char tail[16];
    // Two digits are the minimum and not a limit: an exponent of 4 prints as "E+04" and one of 300
    // as "E+300".
    std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return WithSign(std::signbit(value), result + tail);
}

// Random magnitudes from about 1e-21 to 1e12; values made to be exact
// ties (n / 2^(d+1) lies halfway at d decimals whenever n is odd, and an
// integer ending in 5 is a scientific tie one digit short); and decimals
// with a few places, as sheets mostly hold.
std::vector<std::pair<double, int>> ReferenceSamples() {
    // The generator is seeded anew on each call, so the fixed and the scientific test run over the
    // same list of samples.
    std::mt19937_64 random(20240611);
    std::vector<std::pair<double, int>> samples;
    for (int i = 0; i < 8000; ++i) {
        // Gives 0 to 15 decimals, the range the renderer shows in full; the table has rows for
        // larger precisions, which are cut to 15.
        int decimals = static_cast<int>(random() % 16);
        double value = 0;
        switch (i % 4) {
        case 0:
            // The shift leaves 53 random bits, which a double holds exactly, and the exponent runs
            // from -123 to -14. The largest sample is therefore just under 2^39, about 5.5e11.
            value = std::ldexp(static_cast<double>(random() >> 11),
                               static_cast<int>(random() % 110) - 123);
            break;
        case 1:
            // Dividing by a power of two is exact, so the ties are true ties. For n = 5 and one
            // decimal the value is 5 / 4 = 1.25, halfway between 1.2 and 1.3.
            value = std::ldexp(static_cast<double>(random() % 2000001), -(decimals + 1));
            break;
        case 2: {
            const uint64_t n = random() % 200000 * 10 + 5;
            value = static_cast<double>(n);
            // Replaces the random decimals with the count that puts the final 5 just past the last
            // digit shown. 12345 has five digits and gets 3 decimals: 1.2345E+04 is a tie at that
            // length and rounds to 1.235E+04. The single digit 5 would give -1, which std::max
            // raises to 0.
            decimals = std::max(0, static_cast<int>(std::to_string(n).size()) - 2);
            break;
        }
        case 3:
            // Up to eight digits divided by 1 to 100000. Most such quotients are not exact in
            // binary, so they lie a little above or below the decimal they came from, and the
            // rounding has to follow the stored value.
            value = static_cast<double>(random() % 100000000) /
                    std::pow(10.0, static_cast<double>(random() % 6));
            break;
        }
        if (random() % 2) value = -value;
        samples.emplace_back(value, decimals);
    }
    return samples;
}

TEST(RenderNumber, FixedMatchesExactDecimalRounding) {
    for (auto [value, decimals] : ReferenceSamples()) {
        // The expected text is computed from the same double that goes into the cell, so both
        // sides round the stored binary value. Samples far below the last decimal shown also check
        // that a negative number rounded to zero loses its sign.
        EXPECT_EQ(Render(Cell(2, 0, static_cast<uint32_t>(decimals), value), F),
                  ExpectedFixed(value, decimals))
            << value << " at " << decimals;
    }
}

TEST(RenderNumber, ScientificMatchesExactDecimalRounding) {
    for (auto [value, decimals] : ReferenceSamples()) {
        // Many samples are far below 1, so this covers negative exponents as well as the carry
        // that changes the exponent.
        EXPECT_EQ(Render(Cell(1, 0, static_cast<uint32_t>(decimals), value), F),
                  ExpectedScientific(value, decimals))
            << value << " at " << decimals;
    }
}

TEST(RenderNumber, HugeValuesPrintEveryDigit) {
    // Two values with hundreds of integer digits, one of them the largest negative double, one of
    // ordinary size, and one so small that two decimals show it as zero.
    for (double value : {1e300, -1.7976931348623157e308, 123456789.987654321, 1e-300}) {
        const std::string fixed = Render(Cell(2, 0, 2, value), F);
        EXPECT_EQ(fixed, ExpectedFixed(value, 2));
        // Grouping inserts a comma before every third integer digit.
        std::string grouped = Render(Cell(4, 0, 2, value), F);
        const size_t point = grouped.find('.');
        // Walks left from the point in steps of four characters, three digits and a comma. In
        // "123,456,789.99" the point is at 11, so commas are expected at 7 and 3, and the loop
        // ends there because i is no longer above 4.
        for (size_t i = point; i > 4 && grouped[i - 4] != '-'; i -= 4)
            EXPECT_EQ(grouped[i - 4], ',') << grouped;
        std::erase(grouped, ',');
        // With the commas removed, the grouped text must be the fixed one, so grouping changes no
        // digit, sign or decimal.
        EXPECT_EQ(grouped, fixed);
        // The largest double times 100 is beyond what a double can hold, and an infinity is
        // written without a '%'. A '%' at the end shows that the percentage was made without such
        // an overflow.
        EXPECT_EQ(Render(Cell(4, kPct, 15, value), F).back(), '%');
    }
    // 1e300 has 301 integer digits; the point and two decimals make the other 3.
    EXPECT_EQ(Render(Cell(2, 0, 2, 1e300), F).size(), 301u + 3u);
}

// The shortest texts read back as the same double, in every notation.
TEST(RenderNumber, ShortestFormRoundTrips) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        double value;
        // Random bit patterns spread the samples over all exponents, including subnormal values.
        // Patterns whose exponent bits are all ones are infinities or NaNs, about one in 2048, and
        // are drawn again because they have no digits to read back.
        do {
            value = std::bit_cast<double>(random());
        } while (!std::isfinite(value));
        std::string text;
        ssfreader::AppendShortest(value, &text);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

// Numbers with a few decimals get std::to_chars' own shortest digits.
TEST(RenderNumber, ShortestFormOfShortDecimals) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        // The remainder is made signed before the subtraction, which would otherwise wrap for the
        // lower half. The result is a whole number from -1000000000 to 1000000000, divided by 1 to
        // 10000000.
        const double value = static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000) /
                             std::pow(10.0, static_cast<double>(random() % 8));
        std::string text;
        ssfreader::AppendShortest(value, &text);
        char expected[64];
        const double magnitude = std::fabs(value);
        // Chooses the notation by the renderer's rule for general numbers, fixed from 1e-4 up to
        // 1e16, since to_chars left to itself would pick whichever text is shorter. Zero is named
        // separately because it lies below 1e-4 and would come out as "0e+00". The samples hold no
        // negative zero, as an integer 0 converts to the positive one.
        const auto format = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)
                                ? std::chars_format::fixed
                                : std::chars_format::scientific;
        char* end = std::to_chars(expected, expected + sizeof expected, value, format).ptr;
        EXPECT_EQ(text, std::string(expected, end));
    }
}

// ---- Calendar --------------------------------------------------------------

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Month lengths of the Gregorian calendar, with months counted from 1. They are kept apart from
// the library's own conversion, so the day-by-day test has an independent calendar to compare
// with. 1900 divides by 100 but not by 400, so its February has 28 days.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Every day from year 1 to 9999 follows the one before it, and converts
// back to its own count.
TEST(RenderCalendar, EveryDayFromYearOneTo9999) {
    const double first = ssfreader::DaysFromDate({1, 1, 1});
    const double last = ssfreader::DaysFromDate({9999, 12, 31});
    // Both ends are pinned to numbers before the loop. The loop gets its start from DaysFromDate,
    // so a shift shared by both conversions would otherwise go unnoticed.
    ASSERT_EQ(first, -693594);
    ASSERT_EQ(last, 2958464);
    CivilDate expected{1, 1, 1};
    // Whole numbers of this size are exact in a double, so the increment doesn't drift. The loop
    // covers 3652059 days.
    for (double days = first; days <= last; ++days) {
        const auto date = ssfreader::DateFromDays(days);
        // A plain test with FAIL stops at the first wrong day. An EXPECT for each day would go on
        // and could repeat one error for millions of days.
        if (!date || date->year != expected.year || date->month != expected.month ||
            date->day != expected.day || ssfreader::DaysFromDate(*date) != days) {
            FAIL() << "day " << days << ": expected " << expected.year << "-"
                   << expected.month << "-" << expected.day;
        }
        // Moves the expected date on by one day, carrying from day to month and from month to
        // year, without asking the library.
        if (++expected.day > DaysInMonth(expected.year, expected.month)) {
            expected.day = 1;
            if (++expected.month > 12) {
                expected.month = 1;
                ++expected.year;
            }
        }
    }
}

TEST(RenderCalendar, NothingOutsideTheYearsOrForNonFinite) {
    // The range takes in its first day and stops before 2958465: -693594.0001 falls on the day
    // before year 1, and 2958465 is the day after 9999-12-31. The three conversions must agree on
    // refusing each of these.
    for (double days : {-693594.0001, 2958465.0, 1e300, -1e300, kNaN, kInf, -kInf}) {
        EXPECT_FALSE(ssfreader::DateFromDays(days).has_value()) << days;
        EXPECT_FALSE(ssfreader::TimeFromDays(days).has_value()) << days;
        EXPECT_FALSE(ssfreader::DateTimeFromDays(days).has_value()) << days;
    }
    // The last second of 9999 rounds to a day the calendar does not hold.
    EXPECT_FALSE(ssfreader::DateTimeFromDays(2958464.99999999).has_value());
    // 0.9999 of a day is 86391.36 seconds and rounds to 23:59:51, still on the last day. In the
    // check above, 0.99999999 of a day rounds to 86400 seconds, which would carry into the year
    // 10000.
    EXPECT_TRUE(ssfreader::DateTimeFromDays(2958464.9999).has_value());
    EXPECT_TRUE(ssfreader::TimeFromDays(-693594).has_value());
    // A time alone has no date to carry into, so the whole range of days is accepted, its first
    // day included.
    EXPECT_TRUE(ssfreader::TimeFromDays(2958464.9999).has_value());
}

// Each field is padded with zeros, the year to four digits and the others to two, and a 'T' joins
// date and time. The texts share one string, so each call must also append.
TEST(RenderCalendar, DateAndTimeTexts) {
    std::string out;
    ssfreader::AppendDate({1, 2, 3}, &out);
    out += ' ';
    ssfreader::AppendDate({2023, 12, 31}, &out);
    out += ' ';
    ssfreader::AppendTime({0, 5, 9}, &out);
    out += ' ';
    ssfreader::AppendTime({23, 59, 59}, &out);
    out += ' ';
    ssfreader::AppendDateTime({{2010, 4, 17}, {14, 32, 40}}, &out);
    EXPECT_EQ(out, "0001-02-03 2023-12-31 00:05:09 23:59:59 2010-04-17T14:32:40");
}

// ---- Column widths -----------------------------------------------------------

TEST(RenderWidth, ZeroIsShownAtTheWidthColumnsStartAt) {
    // A stored width of 0 is shown as 9; the widths below, from 1 to 255, come back as they are.
    EXPECT_EQ(ssfreader::ShownWidth(0), 9u);
    for (uint32_t width : {1u, 9u, 76u, 77u, 255u}) EXPECT_EQ(ssfreader::ShownWidth(width), width);
}

// ---- Text encodings ----------------------------------------------------------

struct TextCase {
    TextEncoding encoding;
    // Both texts are std::string and not C strings, so that a row can hold a zero byte by giving
    // its length.
    std::string stored;
    std::string expected;
};

// Expected texts are UTF-8, except in the Bytes rows, where the output is the input. Literals such
// as "a\x82" "b" are split because the 'b' would otherwise join the hex escape. In broken UTF-8, a
// sequence that begins correctly and is cut short gives one U+FFFD, as for E2 82; bytes that can't
// begin or continue a sequence give one each, as for C0 AF.
const TextCase kTextCases[] = {
    {TextEncoding::Cp437, "plain ASCII", "plain ASCII"},
    {TextEncoding::Cp437, "\xC4", "\u2500"},  // box drawing
    {TextEncoding::Cp437, "\x80", "\u00C7"},
    {TextEncoding::Cp437, "a\x82" "b", "a\u00E9" "b"},
    {TextEncoding::Cp437, "\xB0\xB1\xB2\xDB", "\u2591\u2592\u2593\u2588"},
    {TextEncoding::Cp437, "\xE1\xE3\xFF", "\u00DF\u03C0\u00A0"},
    {TextEncoding::Cp437, std::string("\0\t\x1F ", 4), std::string("\0\t\x1F ", 4)},
    {TextEncoding::Latin1, "\xE9", "\u00E9"},
    {TextEncoding::Latin1, "caf\xE9 \xA9", "caf\u00E9 \u00A9"},
    {TextEncoding::Latin1, "\x80\xFF", "\u0080\u00FF"},
    {TextEncoding::Utf8, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", "caf\u00E9 \u20AC \U0001D11E"},
    {TextEncoding::Utf8, "\xFF", "\uFFFD"},
    {TextEncoding::Utf8, "\x80" "a", "\uFFFD" "a"},
    {TextEncoding::Utf8, "a\xC3", "a\uFFFD"},                     // cut short
    {TextEncoding::Utf8, "\xE2\x82" "x", "\uFFFD" "x"},           // one per broken sequence
    {TextEncoding::Utf8, "\xF0\x9F\x98", "\uFFFD"},
    {TextEncoding::Utf8, "\xC0\xAF", "\uFFFD\uFFFD"},             // overlong
    {TextEncoding::Utf8, "\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},   // overlong
    {TextEncoding::Utf8, "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},   // surrogate
    {TextEncoding::Utf8, "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    {TextEncoding::Utf8, "\xF4\x8F\xBF\xBF", "\U0010FFFF"},
    {TextEncoding::Bytes, "\xC4\xFF" "a\x80", "\xC4\xFF" "a\x80"},
    {TextEncoding::Bytes, std::string("\0x", 2), std::string("\0x", 2)},
};

TEST(RenderText, EachEncodingInTheTable) {
    for (const TextCase& c : kTextCases) {
        const TextDecoder decoder(c.encoding);
        EXPECT_EQ(decoder.encoding(), c.encoding);
        // The leading '<' must survive, which shows that decoding appends to what the string
        // already holds.
        std::string out = "<";
        decoder.Append(c.stored, &out);
        EXPECT_EQ(out, "<" + c.expected) << ssfreader::EncodingName(c.encoding);
    }
}

// The text has spaces at the front, doubled in the middle and at the end, plus a newline. It is
// plain ASCII, so each of the four encodings must return it unchanged.
TEST(RenderText, NeverTrims) {
    for (auto encoding : {TextEncoding::Cp437, TextEncoding::Latin1, TextEncoding::Utf8,
                          TextEncoding::Bytes}) {
        std::string out;
        TextDecoder(encoding).Append("  two  spaces \n", &out);
        EXPECT_EQ(out, "  two  spaces \n") << ssfreader::EncodingName(encoding);
    }
}

// Every byte of a single-byte code page becomes one well-formed character
// (the UTF-8 decoder leaves it as it is, and it has one lead byte).
TEST(RenderText, EverySingleByteIsOneCharacter) {
    const TextDecoder utf8(TextEncoding::Utf8);
    for (auto encoding : {TextEncoding::Cp437, TextEncoding::Latin1}) {
        const TextDecoder decoder(encoding);
        for (int b = 0; b < 256; ++b) {
            std::string text;
            // Built with an explicit length of 1, so byte 0 is decoded as a character instead of
            // giving an empty string.
            decoder.Append(std::string(1, static_cast<char>(b)), &text);
            std::string checked;
            utf8.Append(text, &checked);
            // The UTF-8 decoder serves as the check for well-formed output: it replaces broken
            // sequences with U+FFFD, so any malformed text would come back changed.
            EXPECT_EQ(checked, text) << b;
            EXPECT_NE(text, "\uFFFD") << b;
            // Counts the bytes that are not continuation bytes of the form 10xxxxxx, which is the
            // number of characters. For E2 94 80 the mask gives C0, 80 and 80, so one is counted.
            EXPECT_EQ(std::count_if(text.begin(), text.end(),
                                    [](char c) { return (c & 0xC0) != 0x80; }),
                      1)
                << b;
        }
    }
    std::string latin;
    // The loop above would accept any single character for a byte, so these four pin the actual
    // ones. 0xBF and 0xC0 lie on either side of the point where the UTF-8 lead byte changes from
    // C2 to C3.
    TextDecoder(TextEncoding::Latin1).Append("\xA0\xBF\xC0\xFF", &latin);
    EXPECT_EQ(latin, "\u00A0\u00BF\u00C0\u00FF");
}

TEST(RenderText, EncodingNames) {
    const std::pair<const char*, TextEncoding> known[] = {
        {"cp437", TextEncoding::Cp437},       {"CP437", TextEncoding::Cp437},
        {"latin1", TextEncoding::Latin1},     {"Latin1", TextEncoding::Latin1},
        {"iso-8859-1", TextEncoding::Latin1}, {"ISO-8859-1", TextEncoding::Latin1},
        {"utf-8", TextEncoding::Utf8},        {"UTF8", TextEncoding::Utf8},
        {"bytes", TextEncoding::Bytes},       {"BYTES", TextEncoding::Bytes},
    };
    for (auto [name, encoding] : known) EXPECT_EQ(ssfreader::ParseEncoding(name), encoding) << name;
    // Near misses: an empty name, a shortened one, one with a digit too many, one with a trailing
    // space. The last view has six characters including the zero byte, so a parser that stopped at
    // the zero as in a C string would wrongly accept it as "bytes".
    const std::string_view unknown[] = {"",       "ascii",  "utf-16",
                                        "latin",  "cp4370", "utf-8 ",
                                        std::string_view("bytes\0", 6)};
    for (std::string_view name : unknown)
        EXPECT_FALSE(ssfreader::ParseEncoding(name).has_value()) << name;
    // Whatever spelling was parsed, the name given for the encoding must itself be one that
    // ParseEncoding accepts and maps back to the same encoding.
    for (auto [name, encoding] : known)
        EXPECT_EQ(ssfreader::ParseEncoding(ssfreader::EncodingName(encoding)), encoding);
}

}  // namespace
