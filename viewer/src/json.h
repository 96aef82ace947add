// The viewer's JSON: the converter's writer, escaping "<", ">" and "&"
// too, so that a response shown as a page stays inert.
#pragma once

#include "ssf/json.h"

namespace ssfview {

class JsonWriter : public ssfconvert::JsonWriter {
public:
    explicit JsonWriter(std::string* out)
        : ssfconvert::JsonWriter(out, Escaping::HtmlSafe) {}
};

}  // namespace ssfview
