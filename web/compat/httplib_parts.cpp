// The few parts of cpp-httplib the viewer's handlers call, for the
// engine: Debian ships the library compiled for the machine, its header
// declaring what its shared object defines.  Requests and answers only;
// nothing here touches a socket.
#include <httplib.h>

#include <string>

namespace httplib {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A query component: %XX escapes decoded, '+' a space.
std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
                   HexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

namespace detail {

void parse_query_text(const std::string& s, Params& params) {
    size_t begin = 0;
    while (begin <= s.size()) {
        size_t end = s.find('&', begin);
        if (end == std::string::npos) end = s.size();
        std::string pair = s.substr(begin, end - begin);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string key = pair.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
            params.emplace(Decode(key), Decode(value));
        }
        begin = end + 1;
    }
}

}  // namespace detail

bool Request::has_param(const std::string& key) const { return params.count(key) != 0; }

std::string Request::get_param_value(const std::string& key, size_t id) const {
    auto range = params.equal_range(key);
    for (auto it = range.first; it != range.second; ++it, --id)
        if (id == 0) return it->second;
    return std::string();
}

size_t Request::get_param_value_count(const std::string& key) const {
    return params.count(key);
}

void Response::set_header(const std::string& key, const std::string& val) {
    headers.emplace(key, val);
}

void Response::set_content(const std::string& s, const std::string& content_type) {
    body = s;
    set_header("Content-Type", content_type);
}

}  // namespace httplib
