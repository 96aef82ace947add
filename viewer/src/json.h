// A small JSON writer appending to a string.  Every text the viewer sends
// goes through String(), which escapes with the converter's JSON rules,
// "<", ">" and "&" included (so a response shown as a page stays inert).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ssfview {

class JsonWriter {
public:
    explicit JsonWriter(std::string* out) : out_(out) {}

    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // A member name, one of the program's own (plain ASCII, written as
    // is); the next call writes its value.
    JsonWriter& Key(std::string_view name);

    JsonWriter& String(std::string_view text);
    JsonWriter& Int(int64_t value);
    JsonWriter& Uint(uint64_t value);
    // Non-finite values are written as null.
    JsonWriter& Double(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);

    static constexpr int kMaxDepth = 32;
    std::string* out_;
    int depth_ = 0;
    bool afterKey_ = false;
    bool hasMembers_[kMaxDepth] = {};
};

}  // namespace ssfview
