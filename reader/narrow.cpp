// A number narrowed to a column, as a spreadsheet shows it when the
// column is too narrow for every digit: a general one with fewer decimals
// first, then in the scientific form with fewer digits; any other #s.  Every text it gives keeps at
// least one significant digit of the value, so nothing reads as 0 that
// is not.
#include <charconv>
#include <cmath>
#include <string>

#include "ssf/render.h"

namespace ssfreader {
namespace {

// Drops trailing zeros of the fraction (and a bare point) in place.
size_t TrimFraction(char* text, size_t size) {
    size_t point = std::string_view(text, size).find('.');
    if (point == std::string_view::npos) return size;
    size_t end = size;
    while (end > point + 1 && text[end - 1] == '0') --end;
    if (end == point + 1) --end;
    return end;
}

// The same for the mantissa of d.ddde±XX.
size_t TrimMantissa(char* text, size_t size) {
    size_t e = std::string_view(text, size).find('e');
    size_t end = TrimFraction(text, e);
    std::copy(text + e, text + size, text + end);
    return end + (size - e);
}

bool HasSignificantDigit(std::string_view text) {
    return text.find_first_of("123456789") != std::string_view::npos;
}

// Whether a number cell is shown in the general form, which may narrow.
bool ShownInGeneralForm(const NumberFormat& number, ValueStyle style) {
    if (style == ValueStyle::Raw) return true;
    if (KindOf(number) != ValueKind::Number) return false;
    return style == ValueStyle::Plain ||
           (number.display == SSF_DISPLAY_GENERAL && (number.flags & SSF_DISPLAY_PERCENT) == 0);
}

}  // namespace

bool AppendGeneralNarrowed(double value, size_t width, std::string* out) {
    if (!std::isfinite(value) || width == 0) return false;
    if (value == 0) {
        out->push_back('0');
        return true;
    }
    char text[64];
    for (int decimals = 15; decimals >= 0; --decimals) {
        auto [end, ec] = std::to_chars(text, text + sizeof text, value,
                                       std::chars_format::fixed, decimals);
        if (ec != std::errc()) continue;
        size_t size = TrimFraction(text, static_cast<size_t>(end - text));
        std::string_view shown(text, size);
        if (size <= width && HasSignificantDigit(shown)) {
            out->append(shown);
            return true;
        }
    }
    for (int digits = 14; digits >= 0; --digits) {
        auto [end, ec] = std::to_chars(text, text + sizeof text, value,
                                       std::chars_format::scientific, digits);
        if (ec != std::errc()) continue;
        size_t size = TrimMantissa(text, static_cast<size_t>(end - text));
        if (size <= width) {
            out->append(text, size);
            return true;
        }
    }
    return false;
}

void AppendNumberInWidth(const NumberFormat& number, ValueStyle style, std::string_view text,
                         size_t width, std::string* out) {
    if (text.size() <= width) {
        out->append(text);
        return;
    }
    size_t before = out->size();
    if (ShownInGeneralForm(number, style) &&
        AppendGeneralNarrowed(StoredDouble(number.value), width, out))
        return;
    out->resize(before);
    out->append(width, '#');
}

}  // namespace ssfreader
