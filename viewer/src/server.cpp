#include "server.h"

#include <httplib.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <deque>

#include "assets.h"
#include "cell_json.h"
#include "export.h"
#include "json.h"
#include "params.h"
#include "ssf/convert.h"

namespace ssfview {
namespace {

using httplib::Request;
using httplib::Response;
using Clock = std::chrono::steady_clock;

constexpr const char* kJson = "application/json";
constexpr size_t kMaxRequestBody = 1024;
constexpr size_t kExportChunk = 64 * 1024;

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

void SendJson(Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, kJson);
}

void SendError(Response& res, int status, const std::string& message) {
    std::string body;
    JsonWriter(&body).BeginObject().Key("error").String(message).EndObject();
    SendJson(res, status, body);
}

void SetServerTiming(Response& res, Clock::time_point begun) {
    std::chrono::duration<double, std::milli> spent = Clock::now() - begun;
    char value[48];
    std::snprintf(value, sizeof value, "read;dur=%.3f", spent.count());
    res.set_header("Server-Timing", value);
}

// The request's parameters, each given at most once.
class Params {
public:
    explicit Params(const Request& req) : req_(req) {}
    // The value, or null when absent; a parameter given twice spoils the
    // whole request (ok() turns false).
    const std::string* Get(const char* key) {
        size_t n = req_.get_param_value_count(key);
        if (n > 1) repeated_ = key;
        if (n != 1) return nullptr;
        values_.push_back(req_.get_param_value(key));
        return &values_.back();
    }
    bool ok() const { return repeated_ == nullptr; }
    std::string error() const { return std::string(repeated_) + ": given more than once"; }

private:
    const Request& req_;
    std::deque<std::string> values_;  // stable addresses
    const char* repeated_ = nullptr;
};

uint16_t SheetColumns(const Document& d) {
    size_t n = d.sheet().columns.size();
    return static_cast<uint16_t>(n == 0 ? 1 : n);
}

// A read that delivered nothing worth showing gets an error response:
// 503 when every reader stayed busy, 500 when the file or the module
// failed.  A limit or damage still shows what was read.
bool SentReadFailure(Response& res, const WindowOutcome& outcome) {
    ssfreader::Status status = outcome.result.status;
    if (!outcome.busy && status != ssfreader::Status::IoError &&
        status != ssfreader::Status::ModuleError)
        return false;
    SendError(res, outcome.busy ? 503 : 500, outcome.result.message);
    return true;
}

void WriteRange(const ssfreader::ColumnRange& r, JsonWriter* json) {
    json->BeginObject()
        .Key("first").String(ssfreader::ColumnName(r.first))
        .Key("last").String(ssfreader::ColumnName(r.last))
        .EndObject();
}

void WriteOutcome(const Document& d, const WindowOutcome& outcome, JsonWriter* json) {
    json->Key("ended").Bool(outcome.ended);
    json->Key("rowCount");
    if (outcome.rowCount)
        json->Uint(*outcome.rowCount);
    else
        json->Null();
    json->Key("rowsSeen").Uint(outcome.rowsSeen);
    json->Key("error");
    if (outcome.result)
        json->Null();
    else
        WriteError(outcome.result, json);
    std::string damage = d.damage();
    json->Key("damage");
    if (damage.empty())
        json->Null();
    else
        json->String(damage);
}

// Ends a read's object with what the read learnt, and sends it.
void SendRead(Response& res, const Document& d, const WindowOutcome& outcome,
              Clock::time_point begun, JsonWriter* json, const std::string& body) {
    WriteOutcome(d, outcome, json);
    json->EndObject();
    SetServerTiming(res, begun);
    SendJson(res, 200, body);
}

// A window's rows as the JSON rows array, written as the walk delivers.
class RowsJson : public WindowConsumer {
public:
    RowsJson(JsonWriter* json, CellRenderer* renderer) : json_(json), renderer_(renderer) {}
    void OnRow(uint64_t row, uint32_t blockRow, uint16_t block) override {
        CloseRow();
        json_->BeginObject().Key("row").Uint(row);
        if (block != 0) json_->Key("block").Uint(block).Key("blockRow").Uint(blockRow);
        json_->Key("cells").BeginArray();
        open_ = true;
    }
    void OnCell(const ssfreader::Cell& cell) override {
        json_->BeginObject();
        renderer_->WriteCell(cell, json_);
        json_->EndObject();
    }
    void CloseRow() {
        if (open_) json_->EndArray().EndObject();
        open_ = false;
    }

private:
    JsonWriter* json_;
    CellRenderer* renderer_;
    bool open_ = false;
};

// Keeps the one cell of a cell request (its text copied, since a cell's
// views end with OnCell).
class CellCatch : public WindowConsumer {
public:
    void OnRow(uint64_t, uint32_t, uint16_t) override {}
    void OnCell(const ssfreader::Cell& cell) override {
        if (found_) return;
        found_ = true;
        cell_ = cell;
        text_.assign(cell.text);
        cell_.text = text_;
    }
    const ssfreader::Cell* cell() const { return found_ ? &cell_ : nullptr; }

private:
    ssfreader::Cell cell_{};
    std::string text_;
    bool found_ = false;
};

// "quarter.csv" for quarter.ssf, in characters every browser keeps.
std::string ExportFileName(const std::string& name, const char* extension) {
    std::string stem = name.substr(0, name.rfind('.'));
    if (stem.empty()) stem = "export";
    for (char& c : stem) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.';
        if (!plain) c = '_';
    }
    return stem + "." + extension;
}

// An IPv6 address goes in brackets.
std::string HostInUrl(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

const char* ExportType(ssfconvert::Format format) {
    return format == ssfconvert::Format::Xlsx
               ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
               : "text/csv; charset=utf-8";
}

}  // namespace

bool IsLoopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

ViewerServer::ViewerServer(std::vector<std::unique_ptr<Document>> documents,
                           ServerOptions options)
    : documents_(std::move(documents)),
      options_(std::move(options)),
      http_(std::make_unique<httplib::Server>()) {
    size_t threads = options_.threads;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http_->set_default_headers(kSecurityHeaders);
    http_->set_payload_max_length(kMaxRequestBody);
    http_->set_read_timeout(options_.ioTimeoutSeconds);
    http_->set_write_timeout(options_.ioTimeoutSeconds);
    http_->set_keep_alive_timeout(5);
    http_->set_keep_alive_max_count(1000);
    http_->set_tcp_nodelay(true);
    Route();
}

ViewerServer::~ViewerServer() = default;

std::string ViewerServer::url() const {
    return "http://" + HostInUrl(options_.host) + ":" + std::to_string(port_) + "/";
}

int ViewerServer::Bind() {
    if (options_.port == 0)
        port_ = http_->bind_to_any_port(options_.host);
    else
        port_ = http_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
    if (port_ < 0) return -1;
    if (IsLoopback(options_.host)) {
        // Only names of this machine: a page elsewhere that points its own
        // name at 127.0.0.1 is refused.
        std::string port = ":" + std::to_string(port_);
        for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
            allowedHosts_.push_back(name + port);
        allowedHosts_.push_back(HostInUrl(options_.host) + port);
    }
    return port_;
}

bool ViewerServer::AllowedHost(const std::string& host) const {
    if (allowedHosts_.empty()) return true;
    for (const std::string& allowed : allowedHosts_)
        if (host == allowed) return true;
    return false;
}

bool ViewerServer::Serve() { return http_->listen_after_bind(); }

void ViewerServer::Stop() { http_->stop(); }

void ViewerServer::Route() {
    http_->set_pre_routing_handler([this](const Request& req, Response& res) {
        // Responses go out uncompressed: cpp-httplib compresses whatever
        // the client accepts, and brotli at its default quality takes
        // seconds for a large window, where the loopback sends it in a
        // millisecond.  The library hands its own, non-const request here.
        const_cast<Request&>(req).headers.erase("Accept-Encoding");
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            SendError(res, 405, "only GET and HEAD are served");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!AllowedHost(req.get_header_value("Host"))) {
            SendError(res, 421, "this server answers to its loopback address only");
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

    http_->Get("/api/info", [](const Request&, Response& res) { HandleInfo(res); });
    http_->Get("/api/files", [this](const Request&, Response& res) { HandleFiles(res); });
    PerFile(R"(/api/files/([0-9]{1,9})/rows)", &ViewerServer::HandleRows);
    PerFile(R"(/api/files/([0-9]{1,9})/cell)", &ViewerServer::HandleCell);
    PerFile(R"(/api/files/([0-9]{1,9})/export)", &ViewerServer::HandleExport);
    http_->Get(R"(/|/[a-z]+\.(js|css|svg))", [](const Request& req, Response& res) {
        HandleAsset(req, res);
    });
}

// The id in the path must name a file given on the command line, and
// one served as a sheet.
void ViewerServer::PerFile(const char* pattern, FileHandler handler) {
    http_->Get(pattern, [this, handler](const Request& req, Response& res) {
        std::string id = req.matches[1].str();
        std::optional<uint64_t> n = documents_.empty()
                                        ? std::nullopt
                                        : ParseDecimal(id, 0, documents_.size() - 1);
        if (!n) {
            SendError(res, 404, "no file with id " + id);
            return;
        }
        Document& d = *documents_[*n];
        if (!d.served()) {
            SendError(res, 409, d.openError().message);
            return;
        }
        (this->*handler)(req, res, d);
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

void ViewerServer::HandleFiles(Response& res) const {
    std::string body;
    JsonWriter json(&body);
    json.BeginArray();
    for (const auto& d : documents_) WriteDocument(*d, &json);
    json.EndArray();
    SendJson(res, 200, body);
}

void ViewerServer::HandleRows(const Request& req, Response& res, Document& d) {
    Params params(req);
    const std::string* start = params.Get("start");
    const std::string* count = params.Get("count");
    const std::string* columns = params.Get("columns");
    if (!params.ok()) {
        SendError(res, 400, params.error());
        return;
    }
    ParamError error;
    std::optional<Window> window = ParseWindow(start, count, columns, SheetColumns(d), &error);
    if (!window) {
        SendError(res, 400, error.message);
        return;
    }
    Clock::time_point begun = Clock::now();
    std::string body;
    JsonWriter json(&body);
    json.BeginObject()
        .Key("file").Uint(d.id())
        .Key("start").Uint(window->start)
        .Key("count").Uint(window->count)
        .Key("columns");
    WriteRange(window->columns, &json);
    json.Key("rows").BeginArray();
    CellRenderer renderer(options_.encoding, options_.currency);
    RowsJson rows(&json, &renderer);
    WindowOutcome outcome = d.ReadWindow(*window, rows);
    if (SentReadFailure(res, outcome)) return;
    rows.CloseRow();
    json.EndArray();
    json.Key("rowsWalked").Uint(outcome.rowsWalked);
    SendRead(res, d, outcome, begun, &json, body);
}

void ViewerServer::HandleCell(const Request& req, Response& res, Document& d) {
    Params params(req);
    const std::string* text = params.Get("ref");
    std::optional<CellRef> ref;
    if (params.ok() && text != nullptr) ref = ParseCellRef(*text);
    if (!ref || ref->column > SheetColumns(d)) {
        SendError(res, 400, "ref: one cell reference inside the sheet (A1 to " +
                                ssfreader::ColumnName(SheetColumns(d)) + std::to_string(kMaxRow) +
                                "), such as B1200");
        return;
    }
    Clock::time_point begun = Clock::now();
    Window window{ref->row, 1, {ref->column, ref->column}};
    CellCatch consumer;
    WindowOutcome outcome = d.ReadWindow(window, consumer);
    if (SentReadFailure(res, outcome)) return;
    std::string body;
    JsonWriter json(&body);
    json.BeginObject()
        .Key("file").Uint(d.id())
        .Key("ref").String(ssfreader::ColumnName(ref->column) + std::to_string(ref->row))
        .Key("row").Uint(ref->row);
    if (const ssfreader::Cell* cell = consumer.cell()) {
        CellRenderer renderer(options_.encoding, options_.currency);
        renderer.WriteCell(*cell, &json);
        renderer.WriteDetails(*cell, &json);
    } else {
        json.Key("column").String(ssfreader::ColumnName(ref->column))
            .Key("kind").String("empty")
            .Key("pastEnd").Bool(true);
    }
    SendRead(res, d, outcome, begun, &json, body);
}

void ViewerServer::HandleExport(const Request& req, Response& res, Document& d) {
    Params params(req);
    const std::string* text = params.Get("format");
    std::optional<ssfconvert::Format> format;
    if (params.ok() && text != nullptr) format = ssfconvert::ParseFormat(*text);
    if (!format || (*format != ssfconvert::Format::Csv && *format != ssfconvert::Format::Xlsx)) {
        SendError(res, 400, "format: csv or xlsx");
        return;
    }
    if (!ssfconvert::FormatAvailable(*format)) {
        SendError(res, 501, "this build has no xlsx output");
        return;
    }
    if (exports_.fetch_add(1) >= options_.maxExports) {
        exports_.fetch_sub(1);
        SendError(res, 503, "too many exports are running; try again shortly");
        return;
    }
    ssfconvert::ConvertOptions convert;
    convert.format = *format;
    convert.encoding = options_.encoding;
    convert.currency = options_.currency;
    convert.read = d.readOptions();
    // An export goes at the client's pace: a client that stops reading is
    // cut off by the write timeout, so only the cell limit bounds it.
    convert.read.limits.maxSeconds = 0;
    std::shared_ptr<ExportJob> job;
    if (ssfreader::Result error = ExportJob::Start(d.path(), convert, &job); !error) {
        exports_.fetch_sub(1);
        SendError(res, 500, error.message);
        return;
    }
    std::string file = ExportFileName(d.name(), ssfconvert::FormatExtension(*format));
    res.set_header("Content-Disposition", "attachment; filename=\"" + file + "\"");
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        ExportType(*format),
        [job](size_t, httplib::DataSink& sink) {
            char buffer[kExportChunk];
            long n = job->ReadSome(buffer, sizeof buffer);
            if (n < 0) return false;
            if (n == 0) {
                sink.done();
                return true;
            }
            return sink.write(buffer, static_cast<size_t>(n));
        },
        [this, job](bool) {
            job->Finish();
            exports_.fetch_sub(1);
        });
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
