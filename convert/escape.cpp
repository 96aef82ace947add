// JSON, HTML and hexadecimal text.  Runs of bytes that need nothing are
// appended whole; only the bytes that need an escape are looked at one
// by one.
#include "ssf/escape.h"

#include <charconv>

#include "ssf/utf8.h"

namespace ssfconvert {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendJsonEscape(unsigned char c, std::string* out) {
    switch (c) {
    case '"': out->append("\\\""); return;
    case '\\': out->append("\\\\"); return;
    case '\b': out->append("\\b"); return;
    case '\f': out->append("\\f"); return;
    case '\n': out->append("\\n"); return;
    case '\r': out->append("\\r"); return;
    case '\t': out->append("\\t"); return;
    default: break;
    }
    char u[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
    out->append(u, sizeof u);
}

bool NeedsJsonEscape(unsigned char c, bool htmlSafe) {
    if (c < 0x20 || c == '"' || c == '\\') return true;
    return htmlSafe && (c == '<' || c == '>' || c == '&' || c == 0x7F);
}

}  // namespace

// Appends to out without clearing it. p scans ahead while run marks the first byte not yet copied;
// well-formed UTF-8 passes through unescaped, and a byte that begins no valid sequence is replaced
// on its own.
void AppendJsonString(std::string_view text, std::string* out, bool htmlSafe) {
    out->push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;  // bytes since the last escape, written as one
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80 && !NeedsJsonEscape(c, htmlSafe)) {
            ++p;
            continue;
        }
        size_t length = 1;
        char32_t cp;
        // Only bytes from 0x80 up are decoded. A length of 0 means no valid sequence starts at p,
        // and the byte then falls through to be replaced.
        if (c >= 0x80 && (length = ssfreader::utf8::Decode(p, end, &cp)) != 0) {
            p += length;
            continue;
        }
        out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (c < 0x80) {
            AppendJsonEscape(c, out);
        } else if (htmlSafe) {
            out->append("\\ufffd");
        } else {
            char u[6] = {'\\', 'u', 'd', 'c', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
            out->append(u, sizeof u);
        }
        // Moves one byte even after a bad lead byte, so that the next byte is tried afresh and no
        // valid character behind it is swallowed.
        run = ++p;
    }
    out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(end - run));
    out->push_back('"');
}

void AppendHtmlText(std::string_view text, std::string* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;
    while (p < end) {
        unsigned char c = *p;
        const char* entity = nullptr;
        switch (c) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        default: break;
        }
        size_t length = 1;
        char32_t cp;
        // Bytes without an entity stay in the run when they are ASCII or start a valid sequence. A
        // null entity past this point therefore means a malformed byte.
        if (entity == nullptr &&
            (c < 0x80 || (length = ssfreader::utf8::Decode(p, end, &cp)) != 0)) {
            p += length;
            continue;
        }
        out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        out->append(entity ? entity : "\xEF\xBF\xBD");  // U+FFFD
        run = ++p;
    }
    out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(end - run));
}

void AppendHex(const uint8_t* bytes, size_t size, std::string* out) {
    for (size_t i = 0; i < size; ++i) {
        out->push_back(kHexDigits[bytes[i] >> 4]);
        out->push_back(kHexDigits[bytes[i] & 0xF]);
    }
}

void AppendUnsigned(uint64_t value, std::string* out) {
    // The largest 64-bit value has 20 digits, so the conversion always fits. to_chars writes no
    // terminator, hence the length taken from end.
    char buf[24];
    char* end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out->append(buf, static_cast<size_t>(end - buf));
}

}  // namespace ssfconvert
