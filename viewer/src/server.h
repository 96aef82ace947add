// The HTTP side of ssfview: the page, the JSON API over the documents,
// the security headers every response carries, and the bounds on every
// request (size, time, work).  The routes are in server.cpp, each
// per-file endpoint's handler in api_read.cpp, api_find.cpp or
// api_export.cpp; a handler reads one Document, the contents current
// when its request came, and never a second.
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
    // Why Bind failed.
    const std::string& bindError() const;
    // Serves until Stop; false when serving failed.
    bool Serve();
    void Stop();

    // "http://HOST:PORT/" once bound.
    std::string url() const;

private:
    using FileHandler = void (ViewerServer::*)(const httplib::Request&, httplib::Response&,
                                               Document&);
    void Route();
    void PerFile(const char* pattern, FileHandler handler);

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

}  // namespace ssfview
