// What the spreadsheet formats (xlsx, ods) share: how a cell's value is
// shown, the key that tells one cell format from another, how a file
// name becomes a sheet's name, how many rows a sheet holds, how wide a
// column is stored, which characters of valid UTF-8 XML cannot hold and
// how text is written as XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sink.h"

namespace ssfconvert {

// The rows of a sheet that spreadsheet programs read; a document longer
// goes on in another sheet.
constexpr uint32_t kMaxSheetRows = 1048576;

// How a cell's value is shown; the text cells share General.
enum class Style : uint8_t {
    General,
    Scientific,
    Fixed,
    Currency,
    Grouped,
    Date,
    Time,
};
constexpr size_t kStyles = 7;

Style StyleOf(const NumberFormat& number);

// What tells one cell format from another, packed as an index into a
// workbook's format table.
struct FormatKey {
    Style style = Style::General;
    bool percent = false;
    uint8_t decimals = 0;    // 0 to 15; 0 for General, Date, Time
    uint8_t alignment = 0;   // 0 (none) to 3
    uint8_t attributes = 0;  // SSF_ATTR_* bits

    static constexpr size_t kCount = kStyles * 2 * 16 * 4 * 8;
    size_t Index() const {
        size_t index = static_cast<size_t>(style);
        index = index * 2 + (percent ? 1 : 0);
        index = index * 16 + decimals;
        index = index * 4 + alignment;
        return index * 8 + attributes;
    }
};

FormatKey NumberKey(const Cell& cell, Style style);
FormatKey TextKey(const Cell& cell);

// The style a key's number is shown in: a percent in General or
// Scientific is a fixed percent of the key's decimals, since General has
// no percent form and spreadsheets read a scientific percent each their
// own way.
Style ShownStyle(const FormatKey& key);

// A file name as a sheet name: without its extension, as UTF-8, with the
// characters a sheet name forbids ([]:*?/\, a quote at either end, and
// those XML cannot hold) replaced by '_', cut to 31 UTF-16 units.
std::string SheetNameBase(const std::string& fileName);

// The names given to a workbook's sheets, unique without regard to ASCII
// case: a base already taken gains " (2)", " (3)"..., cut to fit.
class SheetNames {
public:
    SheetNames();
    std::string Unique(const std::string& base);

private:
    std::vector<std::string> used_;  // ASCII lower case
};

// The length of a character XML 1.0 cannot hold at text[at] (a control
// other than tab, line feed and carriage return, U+FFFE, U+FFFF), or 0.
// The text is valid UTF-8, so it holds no surrogates.
size_t XmlForbiddenAt(std::string_view text, size_t at);

// What an XML text gives for a character XML cannot hold.
enum class XmlForbidden {
    Replaced,  // U+FFFD
    // The workbook escape _xHHHH_ of its code point, which spreadsheets
    // read back as the character.  A carriage return, which XML reads as
    // a line feed, is escaped too, and so is the underscore of a text
    // that itself reads as an escape (as _x005F_), so that a reader
    // gets back the text as stored.
    Escaped,
};

// Appends valid UTF-8 text as XML character data, safe in an attribute
// too (quotes escaped).
void AppendXmlText(std::string_view text, XmlForbidden forbidden, std::string* out);

// A column of a shown width (in characters) as spreadsheets store it:
// the characters and a padding of 5 pixels, at 7 pixels a character,
// cut to 1/256 of a character.
double StoredColumnWidth(uint32_t shownWidth);

}  // namespace ssfconvert
