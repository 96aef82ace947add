// Strict UTF-8 decoding and encoding, and terminal display widths.  The
// width tables hold the ranges terminals draw wide or not at all; an
// approximation of the Unicode East Asian Width property that errs
// towards 1.
#include "ssf/utf8.h"

#include <algorithm>
#include <iterator>

namespace ssfreader::utf8 {
namespace {

// Turns UTF-8 bytes into code points and back, and estimates the terminal columns a code point
// takes. SequenceAt judges one sequence and reports its length or how far to skip; AppendValid
// builds on it to copy good bytes in runs and put a replacement where bad ones stood. DisplayWidth
// searches two tables of ranges, whose ends are both inclusive.
struct Range {
    char32_t first;
    char32_t last;
};

// The ranges here and in kWide must stay in rising order without overlap, or the binary search in
// InRanges misses entries.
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
    // Finds the first range starting after cp, so only the one before it can hold cp. For 0x231C
    // in kWide the search stops at 0x2329, and the range before ends at 0x231B: not wide.
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                               [](char32_t c, const Range& r) { return c < r.first; });
    return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

}  // namespace

// Returns the length, 1 to 4, with *cp set, or the negated number of bytes to skip with *cp
// untouched. p must lie before end, as the lead byte is read unchecked.
ptrdiff_t SequenceAt(const unsigned char* p, const unsigned char* end, char32_t* cp) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    int continuation = 0;
    // Bounds for the next continuation byte; some leads narrow them for the first one only, and
    // the loop then widens them again.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // shorter forms exist
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // Stray continuation bytes, 0xC0 and 0xC1 (which could only spell ASCII the long way) and
        // leads above 0xF4 end here.
        return -1;
    }
    for (int i = 1; i <= continuation; ++i) {
        // The failing byte is not counted, since it may start a sequence of its own: E2 82 41
        // gives -2, and 41 is then read as "A".
        if (p + i == end || p[i] < low || p[i] > high) return -i;
        // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (p[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    *cp = value;
    return continuation + 1;
}

void AppendCodePoint(char32_t c, std::string* out) {
    char buf[4];
    size_t n = 0;
    if (c < 0x80) {
        buf[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes 0xC3 0xA9.
        buf[n++] = static_cast<char>(0xC0 | (c >> 6));
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        buf[n++] = static_cast<char>(0xE0 | (c >> 12));
        buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        buf[n++] = static_cast<char>(0xF0 | (c >> 18));
        buf[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    out->append(buf, n);
}

void AppendValid(std::string_view text, std::string* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;  // start of the well-formed bytes not yet copied
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t cp;
        const ptrdiff_t length = SequenceAt(p, end, &cp);
        if (length > 0) {
            p += length;
            continue;
        }
        out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        out->append(kReplacement);
        // length is negative here, so p moves forward past the bad bytes.
        p -= length;
        run = p;
    }
    out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
}

int DisplayWidth(char32_t cp) {
    // Neither table starts below 0x300, so common text skips both searches.
    if (cp < 0x300) return 1;
    if (InRanges(kZeroWidth, cp)) return 0;
    return InRanges(kWide, cp) ? 2 : 1;
}

}  // namespace ssfreader::utf8
