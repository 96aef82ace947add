// Strict UTF-8 decoding and terminal display widths.  The width tables
// hold the ranges terminals draw wide or not at all; an approximation of
// the Unicode East Asian Width property that errs towards 1.
#include "utf8.h"

#include <algorithm>
#include <iterator>

namespace ssfreader::utf8 {
namespace {

// Converts between UTF-8 bytes and code points and gives the terminal columns a code point takes.
// Decode reads one sequence per call and returns its length, so a caller can step through a text
// by adding the result; AppendCodePoint is the opposite direction. DisplayWidth works on the
// decoded code point by searching two constant range tables. The functions keep no state between
// calls.
struct Range {
    char32_t first;
    char32_t last;
};

// Both tables must stay in ascending order without overlaps, since InRanges searches them by
// halves; bounds are inclusive.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},
    {0x23E9, 0x23EC},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F5},   {0x26FA, 0x26FD},   {0x2705, 0x2705},
    {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t cp) {
    // Finds the first range starting after cp, so only the one before it can hold cp. For 0x0500
    // in kZeroWidth that is 0x0483 to 0x0489, which ends too early: false.
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                               [](char32_t c, const Range& r) { return c < r.first; });
    return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// On failure *cp is left as it was.
size_t Decode(const unsigned char* p, const unsigned char* end, char32_t* cp) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    size_t length;
    char32_t value;
    char32_t smallest;
    if ((b & 0xE0) == 0xC0) {
        length = 2, value = b & 0x1F, smallest = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, value = b & 0x0F, smallest = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        // Leads 0xF5 to 0xF7 pass this mask too; the upper limit below rejects them, as 0xF5 gives
        // at least 0x140000.
        length = 4, value = b & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // Must precede the loop, which reads up to p[length - 1].
    if (static_cast<size_t>(end - p) < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i])) return 0;
        // E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (p[i] & 0x3F);
    }
    // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, so it is refused.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return length;
}

// Does not check cp: a surrogate would come out as three bytes that Decode refuses.
void AppendCodePoint(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int DisplayWidth(char32_t cp) {
    // Neither table starts below 0x300, so common text skips both searches; a lower range added to
    // a table would need this bound lowered.
    if (cp < 0x300) return 1;
    if (InRanges(kZeroWidth, cp)) return 0;
    return InRanges(kWide, cp) ? 2 : 1;
}

}  // namespace ssfreader::utf8
