/*
 * Builds the list of Host values the server answers to and judges a request's headers.
 * AllowedHostValues gathers names from the bind address, the interfaces and the further names,
 * then stores them in lower case with the port. HostAllowed folds the incoming value the same way
 * and looks for an exact match, so both sides must keep going through Lower. CrossSite uses no
 * list: it reads only the request's own headers.
 */
#include "hosts.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

namespace ssfview {
namespace {

std::string Lower(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The addresses of this machine's interfaces, as text.
std::vector<std::string> InterfaceAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    // On failure the list is empty, so a wildcard bind then answers only to the loopback and
    // further names.
    if (getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface may carry no address, and its family must not be read then.
        if (i->ifa_addr == nullptr) continue;
        int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN] = "";
        const void* address =
            family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr);
        if (inet_ntop(family, address, text, sizeof text) != nullptr) addresses.push_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace

bool IsWildcard(const std::string& host) {
    return host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]";
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::string HostInUrl(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::vector<std::string> AllowedHostValues(const std::string& host, int port,
                                           const std::vector<std::string>& furtherNames) {
    std::vector<std::string> names;
    bool wildcard = IsWildcard(host);
    // A loopback host is added again below; the duplicate only lengthens the search.
    if (wildcard || IsLoopback(host)) names = {"127.0.0.1", "localhost", "[::1]"};
    if (wildcard)
        for (const std::string& address : InterfaceAddresses()) names.push_back(HostInUrl(address));
    else
        names.push_back(HostInUrl(host));
    names.insert(names.end(), furtherNames.begin(), furtherNames.end());
    std::vector<std::string> allowed;
    std::string suffix = ":" + std::to_string(port);
    for (const std::string& name : names) {
        allowed.push_back(Lower(name) + suffix);
        // Browsers leave the default port out of Host, so port 80 needs both "localhost:80" and
        // "localhost".
        if (port == 80) allowed.push_back(Lower(name));
    }
    return allowed;
}

bool HostAllowed(const std::vector<std::string>& allowed, const std::string& host) {
    return std::find(allowed.begin(), allowed.end(), Lower(host)) != allowed.end();
}

bool CrossSite(const httplib::Request& req) {
    std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site == "cross-site" || site == "same-site") return true;
    return req.has_header("Origin") &&
           Lower(req.get_header_value("Origin")) != "http://" + Lower(req.get_header_value("Host"));
}

}  // namespace ssfview
