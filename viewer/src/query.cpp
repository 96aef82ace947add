// The check of a request's parameter names (query.h): nothing unknown,
// nothing twice, flags 0 or 1.
#include "query.h"

#include <httplib.h>

#include <cstring>

namespace ssfview {

// The check stops at the first bad name, so error_ tells of one problem only.
Query::Query(const httplib::Request& req, std::initializer_list<const char*> known) : req_(req) {
    for (const auto& [name, value] : req.params) {
        bool isKnown = false;
        for (const char* k : known) isKnown = isKnown || name == k;
        if (!isKnown) {
            // Cutting the name to 40 characters bounds what the message repeats.
            error_ = "unknown parameter '" + name.substr(0, 40) + "'";
            return;
        }
        if (req.get_param_value_count(name.c_str()) > 1) {
            error_ = name + ": given more than once";
            return;
        }
    }
}

// Each call stores its own copy of the value; pointers from earlier calls stay valid while the
// Query lives.
const std::string* Query::Get(const char* key) {
    if (!req_.has_param(key)) return nullptr;
    values_.push_back(req_.get_param_value(key));
    return &values_.back();
}

bool Query::Flag(const char* key, bool absent) {
    const std::string* value = Get(key);
    if (value == nullptr) return absent;
    if (*value == "1" || *value == "0") return *value == "1";
    // The first error is kept. A bad flag still returns absent, so ok() must be asked after the
    // last Flag.
    if (error_.empty()) error_ = std::string(key) + ": 0 or 1";
    return absent;
}

}  // namespace ssfview
