#include "json.h"

#include <charconv>
#include <cmath>

#include "ssf/render.h"

namespace ssfview {
namespace {

// The length of the valid UTF-8 sequence at p, or 0 when there is none.
size_t Utf8SequenceAt(const unsigned char* p, const unsigned char* end) {
    unsigned char b = p[0];
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

void AppendEscaped(unsigned char c, std::string* out) {
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
    case '"': out->append("\\\""); return;
    case '\\': out->append("\\\\"); return;
    case '\n': out->append("\\n"); return;
    case '\r': out->append("\\r"); return;
    case '\t': out->append("\\t"); return;
    default: break;
    }
    char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out->append(u, sizeof u);
}

template <typename Integer>
void AppendInteger(Integer value, std::string* out) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out->append(buffer, end);
}

bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' ||
           c == 0x7F;
}

}  // namespace

void AppendJsonString(std::string_view text, std::string* out) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    out->push_back('"');
    while (p < end) {
        const auto run = p;
        while (p < end && *p >= 0x20 && *p < 0x7F && !NeedsEscape(*p)) ++p;
        out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        if (*p < 0x80) {
            AppendEscaped(*p++, out);
            continue;
        }
        size_t n = Utf8SequenceAt(p, end);
        if (n == 0) {
            out->append("\\ufffd");
            ++p;
        } else {
            out->append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    out->push_back('"');
}

void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ > 0 && depth_ <= kMaxDepth) {
        if (hasMembers_[depth_ - 1]) out_->push_back(',');
        hasMembers_[depth_ - 1] = true;
    }
}

void JsonWriter::Open(char bracket) {
    BeforeValue();
    out_->push_back(bracket);
    if (depth_ < kMaxDepth) hasMembers_[depth_] = false;
    ++depth_;
}

void JsonWriter::Close(char bracket) {
    out_->push_back(bracket);
    if (depth_ > 0) --depth_;
}

JsonWriter& JsonWriter::BeginObject() { Open('{'); return *this; }
JsonWriter& JsonWriter::EndObject() { Close('}'); return *this; }
JsonWriter& JsonWriter::BeginArray() { Open('['); return *this; }
JsonWriter& JsonWriter::EndArray() { Close(']'); return *this; }

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    out_->push_back('"');
    out_->append(name);
    out_->append("\":");
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    BeforeValue();
    AppendJsonString(text, out_);
    return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
    BeforeValue();
    AppendInteger(value, out_);
    return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t value) {
    BeforeValue();
    AppendInteger(value, out_);
    return *this;
}

JsonWriter& JsonWriter::Double(double value) {
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    ssfreader::AppendShortest(value, out_);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    out_->append(value ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_->append("null");
    return *this;
}

}  // namespace ssfview
