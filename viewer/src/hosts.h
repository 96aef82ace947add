// Who may ask: the Host names this server answers to, and the test that
// a request comes from the page itself rather than another site.  A page
// elsewhere cannot reach the server by pointing a name of its own at one
// of its addresses (DNS rebinding), nor make the browser start work here
// with a link, a form or a script.
#pragma once

#include <string>
#include <vector>

namespace httplib {
struct Request;
}

namespace ssfview {

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);
// True for the addresses that listen on every interface (0.0.0.0, ::).
bool IsWildcard(const std::string& host);
// An IPv6 address goes in brackets.
std::string HostInUrl(const std::string& host);

// The Host values a request may carry, in lower case: this machine's
// loopback names when they reach it, the addresses it listens on (every
// interface's, for a wildcard address), and the further names; each with
// the port (and without it too on port 80).
std::vector<std::string> AllowedHostValues(const std::string& host, int port,
                                           const std::vector<std::string>& furtherNames);

// Whether a Host value is one of allowed (compared without case).
bool HostAllowed(const std::vector<std::string>& allowed, const std::string& host);

// A request another site made: it carries Sec-Fetch-Site or an Origin
// not this server's.
bool CrossSite(const httplib::Request& req);

}  // namespace ssfview
