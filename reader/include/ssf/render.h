// Rendering of cell contents: what a stored number means and how it is
// printed, and how a text's bytes become UTF-8.  Every output (the
// converter's sinks, the viewer, the Python package) renders through
// these functions, so one cell always reads the same everywhere.
//
// The rules are the host's own choices:
//   - the 8 stored bytes are an IEEE-754 binary64, little-endian;
//   - display code 0 general (shortest round-trip form), 1 scientific
//     (1.23E+04), 2 fixed, 3 currency ($1,234.50, -$1,234.50), 4 fixed
//     with thousands grouping, 6 date (days, 1 = 1900-01-01, no
//     fictitious 29 February 1900), 7 time of day from the fraction;
//   - display flag SSF_DISPLAY_PERCENT: the value times 100 with "%", in
//     the display code's style;
//   - precision is the number of decimals for codes 1 to 4, at most 15;
//     for dates and times it carries a sub-format these rules ignore;
//   - non-finite values print NaN, Infinity, -Infinity; a date or time
//     outside years 1 to 9999 prints as the plain number;
//   - under the plain style a date with a time of day, or a time with a
//     day, prints as an ISO 8601 date-time (2010-04-17T14:32:40); the
//     formatted style shows what the sheet shows (the date, or the time).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ssffilter.h"

namespace ssfreader {

// The most decimals a number shows (codes 1 to 4); a cell asking more
// shows this many.
constexpr uint32_t kMaxDecimals = 15;

// How a number cell becomes text.
enum class ValueStyle {
    Formatted,  // every rule above
    Plain,      // shortest round-trip form; dates and times still ISO 8601
    Raw,        // the bare number for every numeric cell
};

// What a number cell holds: everything the module delivered.
struct NumberFormat {
    uint32_t display = 0;    // display code 0, 1, 2, 3, 4, 6 or 7
    uint32_t flags = 0;      // display flag bits
    uint32_t precision = 0;  // decimals (codes 1-4) or sub-format
    uint8_t value[8] = {};   // the stored bytes, file order
};

struct RenderOptions {
    ValueStyle style = ValueStyle::Formatted;
    std::string currency = "$";  // the symbol of display code 3
};

// The stored value as a double (the stored bytes are little-endian).
inline double StoredDouble(const uint8_t value[8]) {
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
}

struct CivilDate {
    int year;   // 1 to 9999
    int month;  // 1 to 12
    int day;    // 1 to 31
};

struct TimeOfDay {
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 59
};

struct DateTime {
    CivilDate date;
    TimeOfDay time;
};

// A day count (1 = 1900-01-01) as a calendar date; nothing when the value
// is not finite or falls outside years 1 to 9999.  The fraction is
// dropped.
std::optional<CivilDate> DateFromDays(double days);
// Whether DateFromDays gives a date, without making it.
bool InDateRange(double days);

// The day count of a date: the inverse of DateFromDays.
double DaysFromDate(const CivilDate& date);

// The time of day of a value's fraction, to the nearest second; nothing
// when the value is not finite or not within a date's range.
std::optional<TimeOfDay> TimeFromDays(double days);

// The day and time of a value to the nearest second, rounded as
// TimeFromDays rounds, except that a time reaching midnight is the next
// day's 00:00:00; nothing when the value (or that next day) is not
// within years 1 to 9999.
std::optional<DateTime> DateTimeFromDays(double days);

// DateTimeFromDays' day and time as counts, for arithmetic on them: the
// day count (DaysFromDate's) and the second of that day, 0 to 86399.
struct DaySecond {
    int64_t day;
    int second;
};
std::optional<DaySecond> DaySecondFromDays(double days);

// What a number cell means by its display code, before any printing.
enum class ValueKind { Number, Date, Time };
inline ValueKind KindOf(const NumberFormat& number) {
    if (number.display == SSF_DISPLAY_DATE) return ValueKind::Date;
    if (number.display == SSF_DISPLAY_TIME) return ValueKind::Time;
    return ValueKind::Number;
}

// What a number cell's text is, as rendering decides it: outputs that
// type their values (JSON, databases, Python) take this decision and
// never derive it again.
enum class TextKind : uint8_t {
    Number,     // a finite number in shortest round-trip form (plain, raw)
    NonFinite,  // NaN, Infinity or -Infinity
    Date,       // YYYY-MM-DD
    DateTime,   // YYYY-MM-DDTHH:MM:SS
    Time,       // HH:MM:SS
    Shown,      // any other text the formatted style gives: as the sheet shows it
};

// Whether the text is an ISO 8601 date, date-time or time.
constexpr bool IsCalendar(TextKind kind) {
    return kind == TextKind::Date || kind == TextKind::DateTime || kind == TextKind::Time;
}

namespace detail {
// TextKindOfValue for a date or time cell with a finite value, under
// the plain or formatted style (render.cpp).
TextKind CalendarTextKind(ValueKind meaning, ValueStyle style, double value);
}  // namespace detail

// The kind of text a number cell with this value takes under the style.
// Inline, so that a cell that is no date or time (most cells of most
// sheets) is decided without a call.
inline TextKind TextKindOfValue(const NumberFormat& number, ValueStyle style, double value) {
    if (!std::isfinite(value)) return TextKind::NonFinite;
    if (style == ValueStyle::Raw) return TextKind::Number;
    const ValueKind meaning = KindOf(number);
    if (meaning != ValueKind::Number) return detail::CalendarTextKind(meaning, style, value);
    return style == ValueStyle::Formatted ? TextKind::Shown : TextKind::Number;
}

// The kind of text AppendNumber gives the cell under the style, without
// making the text.
inline TextKind TextKindOf(const NumberFormat& number, ValueStyle style) {
    return TextKindOfValue(number, style, StoredDouble(number.value));
}

// Appends the number cell's text under the options' style; returns its
// kind.
TextKind AppendNumber(const NumberFormat& number, const RenderOptions& options,
                      std::string* out);

// Appends a double in its shortest round-trip form (NaN, Infinity and
// -Infinity for the non-finite values).
void AppendShortest(double value, std::string* out);

// Appends value's general form in at most width characters, as a narrow
// column shows it: fewer decimals first (0.30000000000000004 in 9 is
// 0.3), then the scientific form with fewer digits (123456789012 in 9 is
// 1.235e+11); false when even one digit does not fit, or the value is
// not finite.  What it appends always keeps a significant digit.
bool AppendGeneralNarrowed(double value, size_t width, std::string* out);

// Appends what a column `width` characters wide shows of a number cell
// whose text (AppendNumber's, under style) is text: the text when it
// fits; else, for a number shown in the general form, that form narrowed
// (AppendGeneralNarrowed); else width #s.  The table and the viewer both
// show numbers so (tests/reader/narrowed_numbers.tsv).
void AppendNumberInWidth(const NumberFormat& number, ValueStyle style, std::string_view text,
                         size_t width, std::string* out);

// Appends YYYY-MM-DD, HH:MM:SS and YYYY-MM-DDTHH:MM:SS.
void AppendDate(const CivilDate& date, std::string* out);
void AppendTime(const TimeOfDay& time, std::string* out);
void AppendDateTime(const DateTime& dateTime, std::string* out);

// The width a column is shown with, in characters, in every output that
// has widths (the table, HTML, the workbook, the viewer): the file's, or
// the 9 every column starts at when it is 0.  A width record never sets
// 0 (it leaves the column as it is), so a 0 carries no width rather than
// a column someone hid, and the column is shown as one that never had a
// width of its own.
uint32_t ShownWidth(uint32_t width);

// How a text's stored bytes are read.
enum class TextEncoding { Cp437, Latin1, Utf8, Bytes };

// Parses "cp437", "latin1", "utf-8" (or "utf8") and "bytes".
std::optional<TextEncoding> ParseEncoding(std::string_view name);
const char* EncodingName(TextEncoding encoding);

// Turns stored text bytes into UTF-8.  Single-byte encodings go through
// a table made once with iconv; utf-8 replaces invalid sequences with
// U+FFFD; bytes copies the text unchanged.  Texts are never trimmed.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding = TextEncoding::Cp437);
    TextEncoding encoding() const { return encoding_; }
    void Append(std::string_view stored, std::string* out) const;

private:
    TextEncoding encoding_;
    const std::string* table_;  // 256 UTF-8 sequences, or null
};

}  // namespace ssfreader
