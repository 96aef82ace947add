// Dates and times of day from day counts, and their ISO 8601 texts.
#include <string>

#include "calendar.h"
#include "ssf/render.h"

namespace ssfreader {

bool InDateRange(double days) {
    return calendar::InRange(days);
}

// A value's day is the floor of the count, so time runs forward through
// zero: -0.25 is 18:00 on 1899-12-30, as 0.75 is 18:00 a day later.
std::optional<CivilDate> DateFromDays(double days) {
    if (!calendar::InRange(days)) return std::nullopt;
    return calendar::DateOfDayCount(calendar::DayOf(days));
}

double DaysFromDate(const CivilDate& date) {
    return static_cast<double>(calendar::DaysFromCivil(date.year, date.month, date.day) -
                               calendar::kDayZero);
}

std::optional<TimeOfDay> TimeFromDays(double days) {
    if (!calendar::InRange(days)) return std::nullopt;
    return calendar::TimeOf(days);
}

std::optional<DateTime> DateTimeFromDays(double days) {
    if (!calendar::InRange(days)) return std::nullopt;
    return calendar::DateTimeOf(days);
}

std::optional<DaySecond> DaySecondFromDays(double days) {
    if (!calendar::InRange(days)) return std::nullopt;
    return calendar::DaySecondOf(days);
}

void AppendDate(const CivilDate& date, std::string* out) {
    char text[calendar::kTextRoom];
    AppendText(text, calendar::PutDate(text, date), out);
}

void AppendTime(const TimeOfDay& time, std::string* out) {
    char text[calendar::kTextRoom];
    AppendText(text, calendar::PutTime(text, time), out);
}

void AppendDateTime(const DateTime& dateTime, std::string* out) {
    char text[calendar::kTextRoom];
    AppendText(text, calendar::PutDateTime(text, dateTime), out);
}

}  // namespace ssfreader
