// The HTTP side of ssfview: the page, the JSON API over the documents,
// the security headers every response carries, and the bounds on every
// request (size, time, work).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connections.h"
#include "document.h"
#include "ssf/render.h"

namespace httplib {
struct Request;
struct Response;
}

namespace ssfview {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    ssfreader::TextEncoding encoding = ssfreader::TextEncoding::Cp437;
    std::string currency = "$";
    std::vector<std::string> allowHosts;  // further names of this server (--allow-host)
    ConnectionLimits connections;
    size_t maxExports = 4;      // exports running at once
};

class HttpCore;

class ViewerServer {
public:
    ViewerServer(std::vector<std::unique_ptr<ServedFile>> files, ServerOptions options);
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    // Binds the address; the port actually bound, or -1.
    int Bind();
    // Serves until Stop; false when serving failed.
    bool Serve();
    void Stop();

    // "http://HOST:PORT/" once bound.
    std::string url() const;

private:
    using FileHandler = void (ViewerServer::*)(const httplib::Request&, httplib::Response&,
                                               Document&);
    void Route();
    bool ServeRequest(Connection& connection, bool last);
    void PerFile(const char* pattern, FileHandler handler);
    void AllowHosts();
    bool AllowedHost(const std::string& host) const;
    static bool CrossSite(const httplib::Request& req);

    static void HandleInfo(httplib::Response& res);
    void HandleFiles(httplib::Response& res);
    void HandleRows(const httplib::Request& req, httplib::Response& res, Document& d);
    void HandleCell(const httplib::Request& req, httplib::Response& res, Document& d);
    void HandleExport(const httplib::Request& req, httplib::Response& res, Document& d);
    void HandleFind(const httplib::Request& req, httplib::Response& res, Document& d);
    static void HandleAsset(const httplib::Request& req, httplib::Response& res);

    std::vector<std::unique_ptr<ServedFile>> files_;
    ServerOptions options_;
    std::unique_ptr<HttpCore> http_;
    std::unique_ptr<ConnectionServer> connections_;
    int port_ = -1;
    std::vector<std::string> allowedHosts_;  // Host header values accepted
    std::atomic<size_t> exports_{0};
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);
// True for the addresses that listen on every interface (0.0.0.0, ::).
bool IsWildcard(const std::string& host);

}  // namespace ssfview
