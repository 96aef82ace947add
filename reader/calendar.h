// The calendar arithmetic and texts behind DateFromDays, TimeFromDays and
// AppendDate, inline so that AppendNumber renders a date or time cell
// without a call: private to the reader library.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "digits.h"
#include "ssf/render.h"

namespace ssfreader::calendar {
// Internal to each file that includes this header: nothing here is
// exported from the library, and every call is a direct one.
namespace {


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

// Day count 0 is 1899-12-31, so 1 is 1900-01-01 (Julian day 2415021)
// and 1900 has no 29 February: 59 is 28 February and 60 is 1 March.
constexpr int64_t kDayZero = DaysFromCivil(1899, 12, 31);
constexpr double kFirstDay = static_cast<double>(DaysFromCivil(1, 1, 1) - kDayZero);
constexpr double kLastDay = static_cast<double>(DaysFromCivil(9999, 12, 31) - kDayZero);
static_assert(DaysFromCivil(2023, 3, 16) - kDayZero == 45000);
static_assert(DaysFromCivil(1900, 3, 1) - kDayZero == 60);

constexpr int kSecondsPerDay = 86400;

// Day numbers counted from 0000-03-01, the start of an era: every day of
// years 1 to 9999 has a positive one, so the era arithmetic runs on
// unsigned 32-bit numbers, whose divisions by constants are cheapest.
constexpr int64_t kEraStart = -719468;

constexpr CivilDate DateOfDayCount(int64_t count) {
    const auto days = static_cast<uint32_t>(count + kDayZero - kEraStart);
    const uint32_t era = days / 146097;
    const uint32_t dayOfEra = days - era * 146097;
    const uint32_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const uint32_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    const uint32_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const uint32_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const uint32_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}
static_assert(kFirstDay + kDayZero - kEraStart > 0);
static_assert(DateOfDayCount(60).month == 3 && DateOfDayCount(60).day == 1);
static_assert(DateOfDayCount(static_cast<int64_t>(kLastDay)).year == 9999);

inline bool InRange(double days) {
    return days >= kFirstDay && days < kLastDay + 1;  // false for NaN
}

// The floor of a day count within the range, without a library call.
inline int64_t DayOf(double days) {
    const auto truncated = static_cast<int64_t>(days);
    return truncated - (static_cast<double>(truncated) > days ? 1 : 0);
}

// A day's fraction (0 <= fraction < 1, exact) in whole seconds, 0 to
// 86400, rounded as numbers are: by the stored value, a tie upwards.
// The binary product fraction * 86400 would round first, and a value
// just below half a second can become exactly half; so the product is
// formed exactly: fraction = m * 2^(e - 53) with 2^52 <= m < 2^53, and
// 86400 = 675 * 2^7, where m * 675 < 2^63.
inline int SecondsOfDay(double fraction) {
    const uint64_t bits = std::bit_cast<uint64_t>(fraction);
    const int biased = static_cast<int>(bits >> 52);  // the sign bit is 0
    const int shift = 1068 - biased;  // 53 - 7 - e, with e = biased - 1022; >= 46
    if (fraction == 0 || shift >= 64) return 0;  // below 2^63 * 2^-64: under half a second
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
    const uint64_t product = mantissa * 675;
    const uint64_t whole = product >> shift;
    const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    return static_cast<int>(whole + (rest >= half ? 1 : 0));
}

constexpr TimeOfDay TimeOfSeconds(int seconds) {
    return TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60};
}

// Rounding to the nearest second can reach the next midnight (23:59:59.6
// and later).  A time of day has no 24:00:00, and the nearest time of day
// is then 00:00:00; 23:59:59 would be the farther of the two.
inline TimeOfDay TimeOf(double days) {
    return TimeOfSeconds(SecondsOfDay(days - static_cast<double>(DayOf(days))) % kSecondsPerDay);
}

// Here a time that rounds to midnight is the next day's 00:00:00.
inline std::optional<DaySecond> DaySecondOf(double days) {
    const int64_t day = DayOf(days);
    const int seconds = SecondsOfDay(days - static_cast<double>(day));
    const int64_t count = day + seconds / kSecondsPerDay;
    if (count > static_cast<int64_t>(kLastDay)) return std::nullopt;
    return DaySecond{count, seconds % kSecondsPerDay};
}

inline std::optional<DateTime> DateTimeOf(double days) {
    const std::optional<DaySecond> at = DaySecondOf(days);
    if (!at) return std::nullopt;
    return DateTime{DateOfDayCount(at->day), TimeOfSeconds(at->second)};
}

// The room YYYY-MM-DDTHH:MM:SS takes with fields of any int: a sign and
// ten digits each.
constexpr size_t kTextRoom = 3 * 11 + 2 + 1 + 3 * 11 + 2;

// Writes a field with at least `width` digits: any int, a sign first.
[[gnu::noinline]] inline char* PutAnyPadded(char* p, int value, int width) {
    if (value < 0) *p++ = '-';
    return PutDigitsPadded(p, static_cast<uint64_t>(std::abs(static_cast<int64_t>(value))), width);
}

// The same, two digits from the table for every field of a real date
// or time.
inline char* PutPadded(char* p, int value, int width) {
    if (width == 2 && static_cast<unsigned>(value) < 100)
        return PutTwoDigits(p, static_cast<uint32_t>(value));
    return PutAnyPadded(p, value, width);
}

// Writes YYYY-MM-DD or HH:MM:SS: the first field `width` digits wide,
// the others two.
inline char* PutFields(char* p, int first, int width, int second, int third, char separator) {
    p = PutPadded(p, first, width);
    *p++ = separator;
    p = PutPadded(p, second, 2);
    *p++ = separator;
    return PutPadded(p, third, 2);
}

inline char* PutDate(char* p, const CivilDate& date) {
    if (date.year >= 0 && date.year <= 9999) {
        p = PutTwoDigits(p, static_cast<uint32_t>(date.year / 100));
        p = PutTwoDigits(p, static_cast<uint32_t>(date.year % 100));
        *p++ = '-';
        p = PutPadded(p, date.month, 2);
        *p++ = '-';
        return PutPadded(p, date.day, 2);
    }
    return PutFields(p, date.year, 4, date.month, date.day, '-');
}

inline char* PutTime(char* p, const TimeOfDay& time) {
    return PutFields(p, time.hour, 2, time.minute, time.second, ':');
}

inline char* PutDateTime(char* p, const DateTime& dateTime) {
    p = PutDate(p, dateTime.date);
    *p++ = 'T';
    return PutTime(p, dateTime.time);
}

}  // namespace
}  // namespace ssfreader::calendar
