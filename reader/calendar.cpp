// Dates and times of day from day counts, and their ISO 8601 texts.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ssf/render.h"

namespace ssfreader {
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


// A day's fraction (0 <= fraction < 1, exact) in whole seconds, 0 to
// 86400, rounded as numbers are: by the stored value, a tie upwards.
// The binary product fraction * 86400 would round first, and a value
// just below half a second can become exactly half; so the product is
// formed exactly: fraction = m * 2^e with m < 2^53, and 86400 = 675 *
// 2^7, where m * 675 < 2^63.
int SecondsOfDay(double fraction) {
    if (fraction == 0) return 0;
    int exponent = 0;
    const double significand = std::frexp(fraction, &exponent);  // in [0.5, 1)
    const auto mantissa = static_cast<uint64_t>(std::ldexp(significand, 53));
    const uint64_t product = mantissa * 675;
    const int shift = 53 - 7 - exponent;  // >= 46, as fraction < 1
    if (shift >= 64) return 0;  // below 2^63 * 2^-64: under half a second
    const uint64_t whole = product >> shift;
    const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    return static_cast<int>(whole + (rest >= half ? 1 : 0));
}

TimeOfDay TimeOfSeconds(int seconds) {
    return TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60};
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

}  // namespace

bool InDateRange(double days) {
    return days >= kFirstDay && days < kLastDay + 1;  // false for NaN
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
    return TimeOfSeconds(SecondsOfDay(days - std::floor(days)) % kSecondsPerDay);
}

// Here a time that rounds to midnight is the next day's 00:00:00.
std::optional<DateTime> DateTimeFromDays(double days) {
    if (!InDateRange(days)) return std::nullopt;
    const double day = std::floor(days);
    const int seconds = SecondsOfDay(days - day);
    const int64_t carry = seconds / kSecondsPerDay;
    const int64_t count = static_cast<int64_t>(day) + carry;
    if (count > static_cast<int64_t>(kLastDay)) return std::nullopt;
    return DateTime{CivilFromDays(count + kDayZero), TimeOfSeconds(seconds % kSecondsPerDay)};
}

void AppendDate(const CivilDate& date, std::string* out) {
    AppendFields(date.year, 4, date.month, date.day, '-', out);
}

void AppendTime(const TimeOfDay& time, std::string* out) {
    AppendFields(time.hour, 2, time.minute, time.second, ':', out);
}

void AppendDateTime(const DateTime& dateTime, std::string* out) {
    AppendDate(dateTime.date, out);
    out->push_back('T');
    AppendTime(dateTime.time, out);
}

}  // namespace ssfreader
