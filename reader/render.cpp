// What a number cell's stored bytes mean and which text a value style
// gives them: the choice between a calendar text and a number text.
#include "ssf/render.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "file_layout.h"
#include "number_text.h"

namespace ssfreader {
namespace {

// The stored bytes are little-endian.
[[maybe_unused]] uint64_t ByteSwapped(uint64_t bits) {
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = swapped << 8 | ((bits >> (8 * i)) & 0xFF);
    return swapped;
}

// The calendar text a date or time cell takes, if any.  The formatted
// style shows what the sheet shows: the date alone, or the time of day.
// The plain style keeps the whole value: a date with a fraction, or a
// time with a day (a value of 1 or more, or below 0), is a date-time.
std::optional<TextKind> CalendarKind(ValueKind meaning, ValueStyle style, double value) {
    if (meaning == ValueKind::Number || !InDateRange(value)) return std::nullopt;
    const double day = std::floor(value);
    const bool whole = meaning == ValueKind::Date ? value == day : day == 0;
    if (style == ValueStyle::Formatted || whole)
        return meaning == ValueKind::Date ? TextKind::Date : TextKind::Time;
    if (!DateTimeFromDays(value)) return std::nullopt;  // rounds past 9999-12-31
    return TextKind::DateTime;
}

TextKind KindOfValue(const NumberFormat& number, ValueStyle style, double value) {
    if (!std::isfinite(value)) return TextKind::NonFinite;
    if (style == ValueStyle::Raw) return TextKind::Number;
    if (auto calendar = CalendarKind(KindOf(number), style, value)) return *calendar;
    return style == ValueStyle::Formatted ? TextKind::Shown : TextKind::Number;
}

}  // namespace

double StoredDouble(const uint8_t value[8]) {
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = ByteSwapped(bits);
    return std::bit_cast<double>(bits);
}

TextKind TextKindOf(const NumberFormat& number, ValueStyle style) {
    return KindOfValue(number, style, StoredDouble(number.value));
}

TextKind AppendNumber(const NumberFormat& number, const RenderOptions& options,
                      std::string* out) {
    const double value = StoredDouble(number.value);
    const TextKind kind = KindOfValue(number, options.style, value);
    switch (kind) {
    case TextKind::Date: AppendDate(*DateFromDays(value), out); break;
    case TextKind::DateTime: AppendDateTime(*DateTimeFromDays(value), out); break;
    case TextKind::Time: AppendTime(*TimeFromDays(value), out); break;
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
