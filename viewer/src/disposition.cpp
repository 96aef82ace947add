/*
 * Builds the Content-Disposition value of an exported file: the name's extension gives way to the
 * format's, then the result is spelled in plain ASCII and, where that loses something,
 * percent-encoded as well.
 */
#include "disposition.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ssf/utf8.h"

namespace ssfview {

std::string DownloadName(const std::string& name, ssfconvert::Format format) {
    // Without a dot the whole name is the stem; a name like ".x" leaves none.
    std::string stem = name.substr(0, name.rfind('.'));
    if (stem.empty()) stem = "export";
    return stem + "." + ssfconvert::FormatExtension(format);
}

std::string ContentDisposition(const std::string& name, ssfconvert::Format format) {
    const std::string full = DownloadName(name, format);
    std::string plain, encoded;
    bool utf8 = true;
    const auto* p = reinterpret_cast<const unsigned char*>(full.data());
    const auto* end = p + full.size();
    while (p < end) {
        char32_t cp = 0;
        size_t n = ssfreader::utf8::Decode(p, end, &cp);
        utf8 = utf8 && n > 0;
        n = std::max<size_t>(n, 1);
        bool keep = n == 1 && (std::isalnum(*p) || *p == '-' || *p == '_' || *p == '.');
        // A multi-byte character becomes one '_' here but one escape per byte in encoded: "é"
        // gives "_" and "%C3%A9".
        plain += keep ? static_cast<char>(*p) : '_';
        for (size_t i = 0; i < n; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", p[i]);
            encoded += keep ? std::string(1, static_cast<char>(p[i])) : std::string(hex);
        }
        p += n;
    }
    std::string value = "attachment; filename=\"" + plain + "\"";
    if (utf8 && plain != full) value += "; filename*=UTF-8''" + encoded;
    return value;
}

}  // namespace ssfview
