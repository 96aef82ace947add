/*
 * Turns cells, file names and texts into forms that fit a spreadsheet file. A number's format
 * gives a Style, style and cell together give a FormatKey, and ShownStyle settles how that key is
 * displayed. SheetNameBase makes a base from a file name, and SheetNames::Unique keeps a list of
 * the names handed out so far. XmlForbiddenAt serves both the sheet names and AppendXmlText, and
 * its result is the number of bytes to pass over. Strings stay UTF-8 throughout, though name
 * lengths are counted in UTF-16 units.
 */
#include "sheet_cells.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace ssfconvert {
namespace {

constexpr size_t kMaxSheetName = 31;  // UTF-16 units

// An out-of-range code counts as none, since FormatKey::Index has four alignment slots and a
// larger value would land on another key's index.
uint8_t AlignmentSlot(uint8_t code) { return code <= 3 ? code : 0; }

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// The longest prefix of valid UTF-8 text that fits in units UTF-16
// units (a character beyond the basic plane takes two).
std::string CutToUnits(const std::string& text, size_t units) {
    size_t used = 0, at = 0;
    while (at < text.size()) {
        size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[at]));
        size_t need = length == 4 ? 2 : 1;
        // Stops before a character that does not fit whole: with 30 of 31 units used, a four-byte
        // character needs two and is left out.
        if (used + need > units || at + length > text.size()) break;
        used += need;
        at += length;
    }
    return text.substr(0, at);
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// The kind is settled first, so the display code matters for plain numbers only.
Style StyleOf(const NumberFormat& number) {
    switch (KindOf(number)) {
    case ValueKind::Date: return Style::Date;
    case ValueKind::Time: return Style::Time;
    case ValueKind::Number: break;
    }
    switch (number.display) {
    case 1: return Style::Scientific;
    case 2: return Style::Fixed;
    case 3: return Style::Currency;
    case 4: return Style::Grouped;
    default: return Style::General;
    }
}

FormatKey NumberKey(const Cell& cell, Style style) {
    FormatKey key;
    key.style = style;
    key.alignment = AlignmentSlot(cell.alignment);
    // Dates and times keep percent and decimals at zero, so cells differing only in precision
    // share one key.
    if (style == Style::Date || style == Style::Time) return key;
    key.percent = (cell.number.flags & SSF_DISPLAY_PERCENT) != 0;
    // Plain General ignores the precision, but a General percent needs it because ShownStyle makes
    // it Fixed.
    if (style != Style::General || key.percent)
        key.decimals = static_cast<uint8_t>(std::min(cell.number.precision, ssfreader::kMaxDecimals));
    return key;
}

FormatKey TextKey(const Cell& cell) {
    FormatKey key;
    key.alignment = AlignmentSlot(cell.alignment);
    key.attributes = cell.attributes & (SSF_ATTR_BOLD | SSF_ATTR_ITALIC | SSF_ATTR_UNDERLINE);
    return key;
}

Style ShownStyle(const FormatKey& key) {
    if (key.percent && (key.style == Style::General || key.style == Style::Scientific))
        return Style::Fixed;
    return key.style;
}

std::string SheetNameBase(const std::string& fileName) {
    const std::string decoded = DecodedStem(fileName);
    std::string name;
    for (size_t at = 0; at < decoded.size();) {
        if (size_t forbidden = XmlForbiddenAt(decoded, at); forbidden != 0) {
            name += '_';
            // Skips the whole sequence, so a three-byte character gives one '_' and leaves no
            // stray continuation bytes.
            at += forbidden;
            continue;
        }
        char c = decoded[at++];
        name += std::string_view("[]:*?/\\").find(c) != std::string_view::npos ? '_' : c;
    }
    if (!name.empty() && name.front() == '\'') name.front() = '_';
    if (!name.empty() && name.back() == '\'') name.back() = '_';
    return name.empty() ? "Sheet" : CutToUnits(name, kMaxSheetName);
}

// "History" is kept for the spreadsheet's own use.
SheetNames::SheetNames() : used_{"history"} {}

// A free base is returned as it is, uncut, so it must already fit a sheet name.
std::string SheetNames::Unique(const std::string& base) {
    std::string name = base;
    for (unsigned n = 2;; ++n) {
        std::string lower = AsciiLower(name);
        if (std::find(used_.begin(), used_.end(), lower) == used_.end()) {
            used_.push_back(lower);
            return name;
        }
        std::string suffix = " (" + std::to_string(n) + ")";
        // Each try starts from base, so suffixes do not pile up. " (2)" takes 4 units, which
        // leaves 27 for the base.
        name = CutToUnits(base, kMaxSheetName - suffix.size()) + suffix;
    }
}

size_t XmlForbiddenAt(std::string_view text, size_t at) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE)
        return 3;
    return 0;
}

}  // namespace ssfconvert

namespace ssfconvert {
namespace {

// The bytes AppendXmlText looks at: the escaped ones, the controls,
// the lead byte of U+FFFE and U+FFFF, and (for the workbook escape) the
// underscore and carriage return.
using ByteSet = std::array<bool, 256>;

ByteSet LookedAt(XmlForbidden forbidden) {
    ByteSet set{};
    for (unsigned char c : std::string_view("&<>\"\xEF")) set[c] = true;
    for (int c = 0; c < 0x20; ++c) set[c] = c != '\t' && c != '\n' && c != '\r';
    // Must follow the loop above, which clears the carriage return's entry.
    if (forbidden == XmlForbidden::Escaped) set['_'] = set['\r'] = true;
    return set;
}

// The _xHHHH_ escape of a code point.
void AppendWorkbookEscape(uint32_t code, std::string* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char escape[] = {'_', 'x', kHex[code >> 12 & 0xF], kHex[code >> 8 & 0xF],
                     kHex[code >> 4 & 0xF], kHex[code & 0xF], '_'};
    out->append(escape, sizeof escape);
}

bool IsWorkbookEscapeAt(std::string_view text, size_t at) {
    if (at + 7 > text.size() || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (size_t i = at + 2; i < at + 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

}  // namespace

void AppendXmlText(std::string_view text, XmlForbidden forbidden, std::string* out) {
    static const ByteSet kReplaced = LookedAt(XmlForbidden::Replaced);
    static const ByteSet kEscaped = LookedAt(XmlForbidden::Escaped);
    const bool escaped = forbidden == XmlForbidden::Escaped;
    const ByteSet& looked = escaped ? kEscaped : kReplaced;
    size_t run = 0;  // the first byte not yet appended
    // Appends the untouched bytes since run, then the replacement; moving run past the replaced
    // bytes is left to the caller.
    auto put = [&](size_t at, std::string_view what) {
        out->append(text.substr(run, at - run));
        out->append(what);
    };
    for (size_t at = 0; at < text.size();) {
        auto c = static_cast<unsigned char>(text[at]);
        if (!looked[c]) {
            ++at;
            continue;
        }
        switch (c) {
        case '&': put(at, "&amp;"); break;
        case '<': put(at, "&lt;"); break;
        case '>': put(at, "&gt;"); break;
        case '"': put(at, "&quot;"); break;
        case '\r': put(at, "_x000D_"); break;
        case '_':
            // The escape's underscore stands before this one, which
            // follows as it is.
            if (IsWorkbookEscapeAt(text, at)) {
                put(at, "_x005F");
                run = at;
            }
            // Run does not pass the underscore, so it is copied with the bytes after it: _x0041_
            // comes out as _x005F_x0041_.
            ++at;
            continue;
        default: {
            size_t length = XmlForbiddenAt(text, at);
            if (length == 0) break;  // the lead byte of another character
            put(at, escaped ? std::string_view() : "\xEF\xBF\xBD");
            // The third byte's low bit tells the two apart: BE gives FFFE and BF gives FFFF. A
            // control's code is its own byte.
            if (escaped)
                AppendWorkbookEscape(length == 1 ? c : 0xFFFE | (text[at + 2] & 1), out);
            at += length;
            run = at;
            continue;
        }
        }
        // An allowed character starting with EF stays in the run; moving run here would drop its
        // lead byte.
        if (c == 0xEF) {
            ++at;
            continue;
        }
        run = ++at;
    }
    out->append(text.substr(run));
}

double StoredColumnWidth(uint32_t shownWidth) {
    constexpr double kDigitPixels = 7, kPaddingPixels = 5, kParts = 256;
    // For a width of 10: 75 / 7 is 10.714, times 256 is 2742.86, cut to 2742, which gives
    // 10.7109375.
    return std::floor((shownWidth * kDigitPixels + kPaddingPixels) / kDigitPixels * kParts) / kParts;
}

}  // namespace ssfconvert
