// The JsonWriter calls that are not inline.
#include "ssf/json.h"

#include <cmath>

#include "ssf/render.h"

namespace ssfconvert {

std::string JsonWriter::MakeQuotedKey(std::string_view name, Escaping escaping) {
    std::string quoted;
    AppendJsonString(name, &quoted, escaping == Escaping::HtmlSafe);
    quoted.push_back(':');
    return quoted;
}

JsonWriter& JsonWriter::Int(int64_t value) {
    BeforeValue();
    if (value < 0) out_->push_back('-');
    // Negating in unsigned arithmetic gives the magnitude even for INT64_MIN, which has no
    // positive int64_t: 9223372036854775808 follows the sign.
    AppendUnsigned(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value),
                   out_);
    return *this;
}

JsonWriter& JsonWriter::Double(double value) {
    // Null() calls BeforeValue itself, so this returns first; a second call would put an extra
    // comma before the value.
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    ssfreader::AppendShortest(value, out_);
    return *this;
}

}  // namespace ssfconvert
