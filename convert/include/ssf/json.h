// A JSON writer appending to a string: how the converter (JSON Lines,
// --info's JSON), ssfcat's batch report and the viewer's API write JSON.
// Strings go through AppendJsonString, so every output escapes alike;
// the writer places the commas and colons.  Its small calls are inline:
// JSON Lines makes several for every cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ssf/escape.h"

namespace ssfconvert {

class JsonWriter {
public:
    enum class Escaping {
        Plain,     // control characters, the quote and the backslash
        HtmlSafe,  // also < > & and DEL (JSON shown as a page stays inert),
                   // and U+FFFD for a byte that is not UTF-8
    };

    explicit JsonWriter(std::string* out, Escaping escaping = Escaping::Plain)
        : out_(out), htmlSafe_(escaping == Escaping::HtmlSafe) {}

    JsonWriter& BeginObject() { return Open('{'); }
    JsonWriter& EndObject() { return Close('}'); }
    JsonWriter& BeginArray() { return Open('['); }
    JsonWriter& EndArray() { return Close(']'); }

    // A member name, one of the program's own (plain ASCII that needs no
    // escape, written as is); the next call writes its value.
    JsonWriter& Key(std::string_view name) {
        BeforeValue();
        char quoted[kShortKey + 3];
        if (name.size() <= kShortKey) {  // one append: keys come by the million
            quoted[0] = '"';
            name.copy(quoted + 1, name.size());
            quoted[name.size() + 1] = '"';
            quoted[name.size() + 2] = ':';
            out_->append(quoted, name.size() + 3);
        } else {
            out_->push_back('"');
            out_->append(name);
            out_->append("\":");
        }
        afterKey_ = true;
        return *this;
    }
    // A member name that MakeQuotedKey made from any text (a column's
    // name from a header row, say).
    JsonWriter& QuotedKey(std::string_view quoted) {
        BeforeValue();
        out_->append(quoted);
        afterKey_ = true;
        return *this;
    }
    // The quoted, escaped name and its colon, for QuotedKey.
    static std::string MakeQuotedKey(std::string_view name, Escaping escaping = Escaping::Plain);

    JsonWriter& String(std::string_view text) {
        BeforeValue();
        AppendJsonString(text, out_, htmlSafe_);
        return *this;
    }
    JsonWriter& Int(int64_t value);
    JsonWriter& Uint(uint64_t value) {
        BeforeValue();
        AppendUnsigned(value, out_);
        return *this;
    }
    // The shortest round-trip form; non-finite values are written as null.
    JsonWriter& Double(double value);
    // A value the caller has already written in JSON's syntax: a rendered
    // number, or a quoted name that needs no escape.
    JsonWriter& Json(std::string_view json) { return Literal(json); }
    // Bytes as a string of lower-case hexadecimal digits.
    JsonWriter& Hex(const uint8_t* bytes, size_t size) {
        BeforeValue();
        out_->push_back('"');
        AppendHex(bytes, size, out_);
        out_->push_back('"');
        return *this;
    }
    JsonWriter& Bool(bool value) { return Literal(value ? "true" : "false"); }
    JsonWriter& Null() { return Literal("null"); }

private:
    void BeforeValue() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (depth_ > 0 && depth_ <= kMaxDepth) {
            if (hasMembers_[depth_ - 1]) out_->push_back(',');
            hasMembers_[depth_ - 1] = true;
        }
    }
    JsonWriter& Literal(std::string_view text) {
        BeforeValue();
        out_->append(text);
        return *this;
    }
    JsonWriter& Open(char bracket) {
        BeforeValue();
        out_->push_back(bracket);
        if (depth_ < kMaxDepth) hasMembers_[depth_] = false;
        ++depth_;
        return *this;
    }
    JsonWriter& Close(char bracket) {
        out_->push_back(bracket);
        if (depth_ > 0) --depth_;
        return *this;
    }

    static constexpr int kMaxDepth = 32;
    static constexpr size_t kShortKey = 29;
    std::string* out_;
    bool htmlSafe_;
    int depth_ = 0;
    bool afterKey_ = false;
    bool hasMembers_[kMaxDepth] = {};
};

}  // namespace ssfconvert
