// Decoding of stored text bytes to UTF-8.  The single-byte code pages
// are tables of UTF-8 sequences made once per process.
#include <iconv.h>

#include <algorithm>
#include <array>

#include "ssf/render.h"
#include "ssf/utf8.h"

namespace ssfreader {
namespace {

// Code page 437's upper half, for a C library whose iconv lacks the code
// page (one built without its conversion modules, as in some containers
// and static builds).  The code page is fixed, so the texts read the
// same either way; iconv stays the first authority.
constexpr char16_t kCp437Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

using ByteTable = std::array<std::string, 256>;

// One byte through iconv, or false when it does not convert.
bool ConvertByte(iconv_t cd, unsigned char byte, std::string* utf8) {
    char in = static_cast<char>(byte);
    char converted[8];
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = converted;
    size_t outLeft = sizeof converted;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return false;
    utf8->assign(converted, sizeof converted - outLeft);
    return true;
}

// The UTF-8 of each byte of a single-byte code page.  Bytes below 0x80
// are ASCII in both code pages (cp437's pictures for control codes are a
// screen convention, not text), and Append copies them without the table.
ByteTable MakeByteTable(const char* charset, char32_t (*fallback)(unsigned char)) {
    ByteTable table;
    iconv_t cd = iconv_open("UTF-8", charset);
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        if (b < 0x80) {
            table[b].assign(1, static_cast<char>(byte));
        } else if (cd == reinterpret_cast<iconv_t>(-1) || !ConvertByte(cd, byte, &table[b])) {
            utf8::AppendCodePoint(fallback(byte), &table[b]);
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return table;
}

char32_t Cp437CodePoint(unsigned char byte) { return kCp437Upper[byte - 0x80]; }
char32_t Latin1CodePoint(unsigned char byte) { return byte; }  // U+0080 to U+00FF

const std::string* Cp437Table() {
    static const ByteTable table = MakeByteTable("CP437", Cp437CodePoint);
    return table.data();
}

const std::string* Latin1Table() {
    static const ByteTable table = MakeByteTable("ISO-8859-1", Latin1CodePoint);
    return table.data();
}

void AppendThroughTable(std::string_view stored, const std::string* table,
                        std::string* out) {
    const char* p = stored.data();
    const char* end = p + stored.size();
    while (p < end) {
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
        out->append(run, static_cast<size_t>(p - run));
        for (; p < end && static_cast<unsigned char>(*p) >= 0x80; ++p)
            out->append(table[static_cast<unsigned char>(*p)]);
    }
}

bool EqualsIgnoringCase(std::string_view name, std::string_view lower) {
    return name.size() == lower.size() &&
           std::equal(name.begin(), name.end(), lower.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
           });
}

}  // namespace
std::optional<TextEncoding> ParseEncoding(std::string_view name) {
    if (EqualsIgnoringCase(name, "cp437")) return TextEncoding::Cp437;
    if (EqualsIgnoringCase(name, "latin1") || EqualsIgnoringCase(name, "iso-8859-1"))
        return TextEncoding::Latin1;
    if (EqualsIgnoringCase(name, "utf-8") || EqualsIgnoringCase(name, "utf8"))
        return TextEncoding::Utf8;
    if (EqualsIgnoringCase(name, "bytes")) return TextEncoding::Bytes;
    return std::nullopt;
}

const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Cp437: return "cp437";
    case TextEncoding::Latin1: return "latin1";
    case TextEncoding::Utf8: return "utf-8";
    case TextEncoding::Bytes: return "bytes";
    }
    return "cp437";
}

TextDecoder::TextDecoder(TextEncoding encoding)
    : encoding_(encoding),
      table_(encoding == TextEncoding::Cp437    ? Cp437Table()
             : encoding == TextEncoding::Latin1 ? Latin1Table()
                                                : nullptr) {}

void TextDecoder::Append(std::string_view stored, std::string* out) const {
    if (table_ != nullptr) {
        AppendThroughTable(stored, table_, out);
    } else if (encoding_ == TextEncoding::Utf8) {
        utf8::AppendValid(stored, out);
    } else {
        out->append(stored);
    }
}

}  // namespace ssfreader

