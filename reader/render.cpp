// What a number cell's stored bytes mean and which text a value style
// gives them: the choice between a calendar text and a number text.
#include "ssf/render.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "calendar.h"
#include "digits.h"
#include "file_layout.h"
#include "number_text.h"

namespace ssfreader {

// A date or time cell within the calendar has a calendar text: the
// formatted style shows what the sheet shows (the date alone, or the time
// of day); the plain style keeps the whole value, so a date with a
// fraction, or a time with a day (a value of 1 or more, or below 0), is
// a date-time.
TextKind detail::CalendarTextKind(ValueKind meaning, ValueStyle style, double value) {
    if (calendar::InRange(value)) {
        const int64_t day = calendar::DayOf(value);
        const bool whole =
            meaning == ValueKind::Date ? value == static_cast<double>(day) : day == 0;
        if (style == ValueStyle::Formatted || whole)
            return meaning == ValueKind::Date ? TextKind::Date : TextKind::Time;
        if (calendar::DateTimeOf(value)) return TextKind::DateTime;
        return TextKind::Number;  // rounds past 9999-12-31
    }
    return style == ValueStyle::Formatted ? TextKind::Shown : TextKind::Number;
}

TextKind AppendNumber(const NumberFormat& number, const RenderOptions& options,
                      std::string* out) {
    const double value = StoredDouble(number.value);
    const TextKind kind = TextKindOfValue(number, options.style, value);
    char text[calendar::kTextRoom];
    switch (kind) {
    case TextKind::Date:
        AppendText(text, calendar::PutDate(text, calendar::DateOfDayCount(calendar::DayOf(value))),
                   out);
        break;
    case TextKind::DateTime:
        AppendText(text, calendar::PutDateTime(text, *calendar::DateTimeOf(value)), out);
        break;
    case TextKind::Time:
        AppendText(text, calendar::PutTime(text, calendar::TimeOf(value)), out);
        break;
    case TextKind::Shown:
        if (KindOf(number) == ValueKind::Number) {
            AppendFormatted(number, value, options.currency, out);
        } else {
            AppendPlainNumber(value, out);  // a date or time beyond the calendar
        }
        break;
    case TextKind::Number:
    case TextKind::NonFinite:
        if (options.style == ValueStyle::Raw) {
            AppendShortest(value, out);
        } else {
            AppendPlainNumber(value, out);
        }
        break;
    }
    return kind;
}

uint32_t ShownWidth(uint32_t width) {
    return width != 0 ? width : ssf::format::kDefaultWidth;
}

}  // namespace ssfreader
