// The strict parsers of request parameters (params.h).  A refusal quotes
// at most 40 characters of what was given, control characters replaced,
// so that an answer never carries a request's bytes back raw.
#include "params.h"

#include <charconv>

namespace ssfview {
namespace {

// Empty text is refused here, since the loop alone would accept it; signs, spaces and points fail
// in the loop.
bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string Quoted(std::string_view text) {
    constexpr size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    // The cast matters where char is signed: bytes of 0x80 and above would be negative, count as
    // below 0x20 and turn into '?'.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    // 40 characters are shown whole, while 41 show the first 40 followed by dots.
    return "'" + shown + (text.size() > kShown ? "...'" : "'");
}

}  // namespace

std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t min, uint64_t max) {
    // The largest uint64_t, 18446744073709551615, has 20 digits. A larger number of 20 digits
    // passes this test but makes from_chars report an error, so nothing wraps. Leading zeros count
    // towards the length.
    if (!AllDigits(text) || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

namespace {

// An optional parameter's number; false, with the reason, for a bad one.
bool ParseNamedNumber(const char* name, const std::string* text, uint64_t min, uint64_t max,
                      const char* what, uint64_t* value, ParamError* error) {
    // An absent parameter succeeds and leaves value as it was, so the caller must test the pointer
    // before using value.
    if (text == nullptr) return true;
    std::optional<uint64_t> v = ParseDecimal(*text, min, max);
    if (!v) {
        error->message = std::string(name) + ": " + Quoted(*text) + " is not " + what + " from " +
                         std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    *value = *v;
    return true;
}

}  // namespace

std::optional<CellRef> ParseCellRef(std::string_view text) {
    // Splits the text where the letters end: "AB12" gives the column "AB" and the row "12". With
    // "AB" alone the row text is empty, which ParseDecimal refuses, as it does "A1B", whose rest
    // is "1B".
    size_t letters = 0;
    while (letters < text.size() &&
           ((text[letters] >= 'A' && text[letters] <= 'Z') ||
            (text[letters] >= 'a' && text[letters] <= 'z')))
        ++letters;
    CellRef ref;
    ref.column = ssfreader::ColumnNumber(text.substr(0, letters));
    std::optional<uint64_t> row = ParseDecimal(text.substr(letters), 1, kMaxRow);
    if (ref.column == 0 || !row) return std::nullopt;
    ref.row = *row;
    return ref;
}

std::optional<ssfreader::ColumnRange> ParseSheetColumns(const std::string* text,
                                                        uint16_t columns,
                                                        ParamError* error) {
    // Without the parameter the range stays the whole sheet.
    ssfreader::ColumnRange range{1, columns};
    if (text != nullptr && !ssfreader::ParseColumnRange(*text, &range)) {
        error->message = "columns: " + Quoted(*text) + " is not a column range such as B:F";
        return std::nullopt;
    }
    // A last column of 0 stands for an open end and becomes the sheet's last column. This must
    // come before the bounds test, which would let the 0 through.
    if (range.last == 0) range.last = columns;
    // Columns past the sheet are refused rather than cut off; a sheet without columns has no valid
    // range at all.
    if (columns == 0 || range.first > columns || range.last > columns) {
        error->message = "columns: the sheet has " + std::to_string(columns) + " columns (A:" +
                         ssfreader::ColumnName(columns) + ")";
        return std::nullopt;
    }
    return range;
}

std::optional<Window> ParseWindow(const std::string* start, const std::string* count,
                                  const std::string* columns, uint16_t sheetColumns,
                                  ParamError* error) {
    Window window;
    window.count = 100;
    // Shared by both numbers, so it is taken over only where the parameter was given; otherwise
    // the default would be overwritten with 0 or with the start row.
    uint64_t value = 0;
    if (!ParseNamedNumber("start", start, 1, kMaxRow, "a row number", &value, error))
        return std::nullopt;
    if (start != nullptr) window.start = value;
    if (!ParseNamedNumber("count", count, 1, kMaxWindowRows, "a number of rows", &value, error))
        return std::nullopt;
    if (count != nullptr) window.count = static_cast<uint32_t>(value);
    // The last rows a request can name end the window at kMaxRow.
    if (window.start + window.count - 1 > kMaxRow)
        window.count = static_cast<uint32_t>(kMaxRow - window.start + 1);
    // By now count ends at kMaxRow: a start of kMaxRow with the default 100 rows leaves 1.
    std::optional<ssfreader::ColumnRange> range = ParseSheetColumns(columns, sheetColumns, error);
    if (!range) return std::nullopt;
    window.columns = *range;
    // Both column ends are included, so B:F (2 to 6) is 5 columns, and 100 rows make 500 cells.
    // Widening count first keeps the product from overflowing 32 bits before it is compared.
    uint64_t cells = uint64_t{window.count} * (range->last - range->first + 1u);
    if (cells > kMaxWindowCells) {
        error->message = "the window holds " + std::to_string(cells) + " cells; at most " +
                         std::to_string(kMaxWindowCells) + " are served at once";
        return std::nullopt;
    }
    return window;
}

}  // namespace ssfview
