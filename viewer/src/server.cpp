// The routes: which handler answers which path, the checks every request
// passes first (its Host named, an /api/ request from the page itself),
// and the answers that need no file (the server's info, the file list,
// the page's own files).  The per-file handlers live in api_*.cpp.
#include "server.h"

#include "assets.h"
#include "cell_json.h"
#include "file_answers.h"
#include "hosts.h"
#include "http_core.h"
#include "json.h"
#include "params.h"
#include "query.h"
#include "responses.h"
#include "ssf/convert.h"

namespace ssfview {
namespace {

using httplib::Request;
using httplib::Response;

constexpr size_t kMaxRequestBody = 1024;

// No script, style or frame from anywhere but this server, and nothing
// inline: the page's script and style are files of their own.
const httplib::Headers kSecurityHeaders = {
    {"Content-Security-Policy",
     "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; "
     "object-src 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
};

// An endpoint without parameters refuses any.
bool NoParameters(const Request& req, Response& res) {
    Query query(req, {});
    if (!query.ok()) SendError(res, 400, query.error());
    return query.ok();
}

}  // namespace

ViewerServer::ViewerServer(std::vector<std::unique_ptr<ServedFile>> files,
                           ServerOptions options)
    : files_(std::move(files)),
      options_(std::move(options)),
      http_(std::make_unique<HttpCore>()) {
    const ConnectionLimits& limits = options_.connections;
    http_->set_default_headers(kSecurityHeaders);
    http_->set_payload_max_length(kMaxRequestBody);
    // What the Keep-Alive header announces.
    http_->set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.headTimeout).count());
    http_->set_keep_alive_max_count(limits.requestsPerConnection);
    CannedAnswers canned;
    canned.headers.assign(kSecurityHeaders.begin(), kSecurityHeaders.end());
    canned.body = [](int status, const std::string& message) {
        return ErrorBody(HttpErrorName(status), message);
    };
    connections_ = std::make_unique<ConnectionServer>(
        limits, std::move(canned), [this](Connection& c, bool last) {
            return http_->Serve(c, options_.connections.ioTimeout, last);
        });
    Route();
}

ViewerServer::~ViewerServer() = default;

std::string ViewerServer::url() const {
    return "http://" + HostInUrl(options_.host) + ":" + std::to_string(port_) + "/";
}

int ViewerServer::Bind() {
    port_ = connections_->Bind(options_.host, options_.port);
    if (port_ < 0) return -1;
    http_->Listening(connections_->listenFd());
    allowedHosts_ = AllowedHostValues(options_.host, port_, options_.allowHosts);
    return port_;
}

const std::string& ViewerServer::bindError() const { return connections_->bindError(); }

bool ViewerServer::Serve() { return connections_->Run(); }

void ViewerServer::Stop() { connections_->Stop(); }

void ViewerServer::Route() {
    http_->set_pre_routing_handler([this](const Request& req, Response& res) {
        // Responses go out uncompressed: cpp-httplib compresses whatever
        // the client accepts, and brotli at its default quality takes
        // seconds for a large window, where the loopback sends it in a
        // millisecond.  The library hands its own, non-const request here.
        // Every answer is whole: a range of a JSON answer or an export
        // would be a piece of a different answer the next time.
        auto& own = const_cast<Request&>(req);
        own.headers.erase("Accept-Encoding");
        own.headers.erase("Range");
        own.ranges.clear();
        if (!HostAllowed(allowedHosts_, req.get_header_value("Host"))) {
            SendError(res, 421, "this server does not answer to the name '" +
                                    req.get_header_value("Host").substr(0, 80) +
                                    "' (see --allow-host)");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path.rfind("/api/", 0) == 0 && CrossSite(req)) {
            SendError(res, 403, "requests from other sites are refused");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http_->set_error_handler([](const Request& req, Response& res) {
        if (!res.body.empty()) return;
        SendError(res, res.status, req.path.rfind("/api/", 0) == 0 ? "no such endpoint" : "not found");
    });
    http_->set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        SendError(res, 500, "internal error");
    });

    http_->Get("/api/info", [](const Request& req, Response& res) {
        if (NoParameters(req, res)) HandleInfo(res);
    });
    http_->Get("/api/files", [this](const Request& req, Response& res) {
        if (NoParameters(req, res)) HandleFiles(res);
    });
    PerFile(R"(/api/files/([0-9]{1,9})/rows)", &ViewerServer::HandleRows);
    PerFile(R"(/api/files/([0-9]{1,9})/cell)", &ViewerServer::HandleCell);
    PerFile(R"(/api/files/([0-9]{1,9})/export)", &ViewerServer::HandleExport);
    PerFile(R"(/api/files/([0-9]{1,9})/find)", &ViewerServer::HandleFind);
    // Every other path is one of the page's files, whatever its name, or
    // nothing: the embedded table alone says which.
    http_->Get(R"(/.*)", [](const Request& req, Response& res) { HandleAsset(req, res); });
}

// The id in the path must name a file given on the command line, and
// one served as a sheet.  The handler reads the file's current contents;
// should the file change while it reads, its answer would mix the two,
// and an error takes its place (an export looks for itself).
void ViewerServer::PerFile(const char* pattern, FileHandler handler) {
    http_->Get(pattern, [this, handler](const Request& req, Response& res) {
        std::string id = req.matches[1].str();
        std::optional<uint64_t> n =
            files_.empty() ? std::nullopt : ParseDecimal(id, 0, files_.size() - 1);
        if (!n) {
            SendError(res, 404, "no file with id " + id);
            return;
        }
        ServedFile& file = *files_[*n];
        std::shared_ptr<Document> d = file.Current();
        if (!d->served()) {
            SendResultError(res, 409, d->openError());
            return;
        }
        (this->*handler)(req, res, *d);
        if (handler != &ViewerServer::HandleExport && !file.Unchanged(*d)) SendFileChanged(res, *d);
    });
}

void ViewerServer::HandleInfo(Response& res) {
    std::string body;
    JsonWriter json(&body);
    json.BeginObject().Key("name").String("ssfview");
    json.Key("version").String(SSF_VIEWER_VERSION);
    json.Key("exports").BeginArray();
    for (ssfconvert::Format f : {ssfconvert::Format::Csv, ssfconvert::Format::Xlsx})
        if (ssfconvert::FormatAvailable(f)) json.String(ssfconvert::FormatName(f));
    json.EndArray();
    json.Key("maxRows").Uint(kMaxWindowRows);
    json.Key("maxCells").Uint(kMaxWindowCells);
    json.EndObject();
    SendJson(res, 200, body);
}

void ViewerServer::HandleFiles(Response& res) {
    std::string body;
    JsonWriter json(&body);
    json.BeginArray();
    for (const auto& file : files_) WriteDocument(*file->Current(), &json);
    json.EndArray();
    SendJson(res, 200, body);
}

void ViewerServer::HandleAsset(const Request& req, Response& res) {
    const Asset* asset = FindAsset(req.path);
    if (asset == nullptr) {
        res.status = 404;
        return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->type);
}

}  // namespace ssfview
