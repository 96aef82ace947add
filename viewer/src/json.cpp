/*
 * Appends JSON text straight to the caller's string. Keys and values pass through BeforeValue,
 * which places the commas from one flag per nesting level, so callers only pair Begin with End and
 * put a Key before each value of an object.
 */
#include "json.h"

#include <charconv>
#include <cmath>

#include "ssf/escape.h"
#include "ssf/render.h"

namespace ssfview {
namespace {

// The longest 64-bit value takes 20 characters, so 24 bytes suffice and ec needs no check.
template <typename Integer>
void AppendInteger(Integer value, std::string* out) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out->append(buffer, end);
}

}  // namespace

// For {"a":1,"b":2}, key a finds no member and sets the flag, 1 only clears afterKey_, and key b
// finds the flag set and writes the comma.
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
    // depth_ still counts the enclosing levels here, so this is the new level's slot, which
    // BeforeValue reads as depth_ - 1.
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
    ssfconvert::AppendJsonString(text, out_, /*htmlSafe=*/true);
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
    // JSON has no NaN or infinity. The test precedes BeforeValue because Null() calls it too: a
    // second call after a key would put a comma before null.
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
