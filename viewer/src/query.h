// A request's query parameters, checked before anything runs: only the
// endpoint's own names, each given at most once.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
}

namespace ssfview {

class Query {
public:
    Query(const httplib::Request& req, std::initializer_list<const char*> known);

    // The value, or null when absent.
    const std::string* Get(const char* key);
    // A flag: absent is `absent`; "1" or "0" otherwise (anything else
    // spoils the request).
    bool Flag(const char* key, bool absent);
    // False when a name is unknown, given twice, or a flag is not 0 or 1.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    const httplib::Request& req_;
    std::deque<std::string> values_;  // stable addresses
    std::string error_;
};

}  // namespace ssfview
