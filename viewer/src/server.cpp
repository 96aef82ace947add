#include "server.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "assets.h"
#include "cell_json.h"
#include "export.h"
#include "find.h"
#include "json.h"
#include "params.h"
#include "query.h"
#include "responses.h"
#include "rows_json.h"
#include "ssf/convert.h"
#include "ssf/utf8.h"

namespace ssfview {
namespace {

using httplib::Request;
using httplib::Response;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequestBody = 1024;
constexpr size_t kExportChunk = 64 * 1024;
constexpr size_t kMaxFindQuery = 256;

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
    SendResultError(res, outcome.busy ? 503 : 500, outcome.result);
    return true;
}

void WriteOutcome(const Document& d, const WindowOutcome& outcome, JsonWriter* json) {
    json->Key("revision").Uint(d.revision());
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
        WriteErrorObject(ssfreader::StatusName(ssfreader::Status::Damaged), damage, json);
}

// Ends a read's object with what the read learnt, and sends it.
void SendRead(Response& res, const Document& d, const WindowOutcome& outcome,
              Clock::time_point begun, JsonWriter* json, const std::string& body) {
    WriteOutcome(d, outcome, json);
    json->EndObject();
    SetServerTiming(res, begun);
    SendJson(res, 200, body);
}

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

// The download's name: quarter.csv for quarter.ssf.  filename= is a
// fallback of plain characters (each other character one _), and
// filename* (RFC 6266, RFC 5987) the name itself, percent-encoded UTF-8.
std::string ContentDisposition(const std::string& name, ssfconvert::Format format) {
    std::string stem = name.substr(0, name.rfind('.'));
    if (stem.empty()) stem = "export";
    std::string full = stem + "." + ssfconvert::FormatExtension(format);
    std::string plain, encoded;
    bool utf8 = true;
    const auto* p = reinterpret_cast<const unsigned char*>(full.data());
    const auto* end = p + full.size();
    while (p < end) {
        char32_t cp = 0;
        size_t n = ssfreader::utf8::Decode(p, end, &cp);
        utf8 = utf8 && n > 0;
        n = std::max<size_t>(n, 1);
        bool keep = n == 1 && (std::isalnum(*p) || *p == '-' || *p == '_' || *p == '.');
        plain += keep ? static_cast<char>(*p) : '_';
        for (size_t i = 0; i < n; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", p[i]);
            encoded += keep ? std::string(1, static_cast<char>(p[i])) : std::string(hex);
        }
        p += n;
    }
    std::string value = "attachment; filename=\"" + plain + "\"";
    if (utf8 && plain != full) value += "; filename*=UTF-8''" + encoded;
    return value;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The addresses of this machine's interfaces, as text.
std::vector<std::string> InterfaceAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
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

// An IPv6 address goes in brackets.
std::string HostInUrl(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The answer of a request during which the file changed.
void SendFileChanged(Response& res, const Document& d) {
    SendJson(res, 409, ErrorBody("file-changed", d.path() + ": the file changed while it was "
                                                            "read; ask again"));
}

// A refusal of a bad cell reference, naming the sheet's cells.
std::string RefHelp(const Document& d, const char* name) {
    return std::string(name) + ": one cell reference inside the sheet (A1 to " +
           ssfreader::ColumnName(SheetColumns(d)) + std::to_string(kMaxRow) + "), such as B1200";
}

// An endpoint without parameters refuses any.
bool NoParameters(const Request& req, Response& res) {
    Query query(req, {});
    if (!query.ok()) SendError(res, 400, query.error());
    return query.ok();
}

// The connection the worker thread is serving, so that a long export
// stops when its client goes away.
thread_local const Connection* tServing = nullptr;

const char* ExportType(ssfconvert::Format format) {
    return format == ssfconvert::Format::Xlsx
               ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
               : "text/csv; charset=utf-8";
}

}  // namespace

// cpp-httplib's request handling (parsing, routing, writing answers),
// given the connections this server holds itself.
class HttpCore : public httplib::Server {
public:
    // cpp-httplib writes an answer's content only while its listening
    // socket is set; the socket is this server's own.
    void Listening(int fd) { svr_sock_ = fd; }
    bool Process(httplib::Stream& stream, bool last, bool* closed) {
        return process_request(stream, last, *closed, nullptr);
    }
};

namespace {

// A held connection as cpp-httplib's stream, each read and write
// bounded by the I/O timeout.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& c, std::chrono::milliseconds timeout)
        : c_(c), timeout_(timeout) {}
    using httplib::Stream::write;
    bool is_readable() const override { return c_.Readable(timeout_); }
    bool is_writable() const override { return c_.Writable(timeout_); }
    ssize_t read(char* out, size_t size) override { return c_.Read(out, size, timeout_); }
    ssize_t write(const char* data, size_t size) override {
        return c_.Write(data, size, timeout_);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(getsockname, ip, port);
    }
    int socket() const override { return c_.fd; }

private:
    using NameCall = int (*)(int, sockaddr*, socklen_t*);
    void Address(NameCall call, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "0";
        if (call(c_.fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            getnameinfo(reinterpret_cast<sockaddr*>(&a), size, host, sizeof host, service,
                        sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
        ip = host;
        port = std::atoi(service);
    }

    Connection& c_;
    std::chrono::milliseconds timeout_;
};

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
        limits, std::move(canned),
        [this](Connection& c, bool last) { return ServeRequest(c, last); });
    Route();
}

bool ViewerServer::ServeRequest(Connection& connection, bool last) {
    ConnectionStream stream(connection, options_.connections.ioTimeout);
    bool closed = false;
    tServing = &connection;
    bool again = http_->Process(stream, last, &closed) && !closed;
    tServing = nullptr;
    return again;
}

ViewerServer::~ViewerServer() = default;

std::string ViewerServer::url() const {
    return "http://" + HostInUrl(options_.host) + ":" + std::to_string(port_) + "/";
}

int ViewerServer::Bind() {
    port_ = connections_->Bind(options_.host, options_.port);
    if (port_ < 0) return -1;
    http_->Listening(connections_->listenFd());
    AllowHosts();
    return port_;
}

// The names a request may give in Host, so that a page elsewhere cannot
// reach the server by pointing a name of its own at one of its addresses:
// this machine's loopback names when they reach it, the addresses it
// listens on (every interface's, for a wildcard address), and the
// --allow-host names; each with the port.
void ViewerServer::AllowHosts() {
    std::vector<std::string> names;
    bool wildcard = IsWildcard(options_.host);
    if (wildcard || IsLoopback(options_.host)) names = {"127.0.0.1", "localhost", "[::1]"};
    if (wildcard)
        for (const std::string& address : InterfaceAddresses()) names.push_back(HostInUrl(address));
    else
        names.push_back(HostInUrl(options_.host));
    names.insert(names.end(), options_.allowHosts.begin(), options_.allowHosts.end());
    std::string port = ":" + std::to_string(port_);
    for (const std::string& name : names) {
        allowedHosts_.push_back(Lower(name) + port);
        if (port_ == 80) allowedHosts_.push_back(Lower(name));
    }
}

bool ViewerServer::AllowedHost(const std::string& host) const {
    std::string asked = Lower(host);
    return std::find(allowedHosts_.begin(), allowedHosts_.end(), asked) != allowedHosts_.end();
}

// Only the page itself starts work: a request another site made (a
// link, a form, a script) carries Sec-Fetch-Site or an Origin not ours.
bool ViewerServer::CrossSite(const Request& req) {
    std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site == "cross-site" || site == "same-site") return true;
    return req.has_header("Origin") &&
           Lower(req.get_header_value("Origin")) != "http://" + Lower(req.get_header_value("Host"));
}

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
        if (!AllowedHost(req.get_header_value("Host"))) {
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
    http_->Get(R"(/|/[a-z]+\.(js|css|svg))", [](const Request& req, Response& res) {
        HandleAsset(req, res);
    });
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

namespace {

std::optional<RowShape> ParseShape(const std::string* text) {
    if (text == nullptr || *text == "objects") return RowShape::Objects;
    if (*text == "arrays") return RowShape::Arrays;
    return std::nullopt;
}

// The first row's shown texts, for a window read with header=1.
WindowOutcome WriteNames(Document& d, const ssfreader::ColumnRange& columns,
                         CellRenderer* renderer, JsonWriter* json) {
    RowTexts names(renderer, columns);
    WindowOutcome outcome = d.ReadWindow(Window{1, 1, columns}, names);
    json->Key("names").BeginArray();
    for (const std::string& text : names.texts()) json->String(text);
    json->EndArray();
    return outcome;
}

}  // namespace

void ViewerServer::HandleRows(const Request& req, Response& res, Document& d) {
    Query query(req, {"start", "count", "columns", "shape", "header"});
    const std::string* start = query.Get("start");
    const std::string* count = query.Get("count");
    const std::string* columns = query.Get("columns");
    std::optional<RowShape> shape = ParseShape(query.Get("shape"));
    bool header = query.Flag("header", false);
    if (!query.ok() || !shape) {
        SendError(res, 400, query.ok() ? "shape: objects or arrays" : query.error());
        return;
    }
    ParamError error;
    std::optional<Window> window = ParseWindow(start, count, columns, SheetColumns(d), &error);
    if (!window) {
        SendError(res, 400, error.message);
        return;
    }
    // With the first row as names, the rows start after it.
    if (header && window->start == 1) window->start = 2;
    Clock::time_point begun = Clock::now();
    std::string body;
    JsonWriter json(&body);
    json.BeginObject()
        .Key("file").Uint(d.id())
        .Key("start").Uint(window->start)
        .Key("count").Uint(window->count)
        .Key("columns");
    WriteColumns(d.sheet(), window->columns, &json);
    CellRenderer renderer(options_.encoding, options_.currency);
    WindowOutcome names;
    if (header) {
        names = WriteNames(d, window->columns, &renderer, &json);
        if (SentReadFailure(res, names)) return;
    }
    json.Key("rows").BeginArray();
    RowsJson rows(&json, &renderer, *shape, window->columns);
    WindowOutcome outcome = d.ReadWindow(*window, rows);
    if (SentReadFailure(res, outcome)) return;
    rows.CloseRow();
    json.EndArray();
    json.Key("rowsWalked").Uint(outcome.rowsWalked + names.rowsWalked);
    if (outcome.result && !names.result) outcome.result = names.result;
    SendRead(res, d, outcome, begun, &json, body);
}

void ViewerServer::HandleCell(const Request& req, Response& res, Document& d) {
    Query query(req, {"ref"});
    const std::string* text = query.Get("ref");
    std::optional<CellRef> ref;
    if (query.ok() && text != nullptr) ref = ParseCellRef(*text);
    if (!ref || ref->column > SheetColumns(d)) {
        SendError(res, 400, query.ok() ? RefHelp(d, "ref") : query.error());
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
        json.Key("column").String(ssfreader::ColumnName(ref->column));
        // Past the end only when the walk got there; a walk a limit
        // stopped has no kind to give, and says why in "error".
        if (outcome.result) json.Key("kind").String("empty").Key("pastEnd").Bool(true);
    }
    SendRead(res, d, outcome, begun, &json, body);
}

void ViewerServer::HandleFind(const Request& req, Response& res, Document& d) {
    Query query(req, {"q", "from", "direction"});
    const std::string* text = query.Get("q");
    const std::string* fromText = query.Get("from");
    const std::string* directionText = query.Get("direction");
    if (!query.ok()) {
        SendError(res, 400, query.error());
        return;
    }
    if (text == nullptr || text->empty() || text->size() > kMaxFindQuery) {
        SendError(res, 400, "q: the text to find, 1 to " + std::to_string(kMaxFindQuery) +
                                " bytes");
        return;
    }
    FindDirection direction = FindDirection::Next;
    if (directionText != nullptr && *directionText == "previous")
        direction = FindDirection::Previous;
    else if (directionText != nullptr && *directionText != "next") {
        SendError(res, 400, "direction: next or previous");
        return;
    }
    // Without from, next starts before A1 and previous after the end.
    CellPosition from = direction == FindDirection::Next
                            ? CellPosition{0, 0}
                            : CellPosition{UINT64_MAX, UINT16_MAX};
    if (fromText != nullptr) {
        std::optional<CellRef> ref = ParseCellRef(*fromText);
        if (!ref || ref->column > SheetColumns(d)) {
            SendError(res, 400, RefHelp(d, "from"));
            return;
        }
        from = {ref->row, ref->column};
    }
    Clock::time_point begun = Clock::now();
    CellRenderer renderer(options_.encoding, options_.currency);
    FindWalk find(&renderer, *text, from, direction);
    WindowOutcome outcome =
        d.ReadWindow(Window{1, static_cast<uint32_t>(kMaxRow), {1, SheetColumns(d)}}, find);
    if (SentReadFailure(res, outcome)) return;
    bool complete = static_cast<bool>(outcome.result);
    FindWalk::Answer answer = find.Result(complete);
    std::string body;
    JsonWriter json(&body);
    json.BeginObject().Key("query").String(*text).Key("match");
    if (answer.match) {
        const std::string& column = CachedColumnName(answer.match->column);
        json.BeginObject()
            .Key("ref").String(column + std::to_string(answer.match->row))
            .Key("row").Uint(answer.match->row)
            .Key("column").String(column)
            .EndObject();
    } else {
        json.Null();
    }
    json.Key("count");
    if (complete)
        json.Uint(find.count());
    else
        json.Null();
    json.Key("wrapped").Bool(answer.wrapped).Key("error");
    if (complete)
        json.Null();
    else
        WriteError(outcome.result, &json);
    json.EndObject();
    SetServerTiming(res, begun);
    SendJson(res, 200, body);
}

namespace {

// Holds one of the export slots until the answer is sent.
class ExportSlot {
public:
    explicit ExportSlot(std::atomic<size_t>* count) : count_(count) {}
    ~ExportSlot() { count_->fetch_sub(1); }
    ExportSlot(const ExportSlot&) = delete;
    ExportSlot& operator=(const ExportSlot&) = delete;

private:
    std::atomic<size_t>* count_;
};

}  // namespace

void ViewerServer::HandleExport(const Request& req, Response& res, Document& d) {
    Query query(req, {"format", "salvage", "guard"});
    const std::string* text = query.Get("format");
    bool salvage = query.Flag("salvage", false);
    bool guard = query.Flag("guard", true);
    std::optional<ssfconvert::Format> format;
    if (query.ok() && text != nullptr) format = ssfconvert::ParseFormat(*text);
    if (!format || (*format != ssfconvert::Format::Csv && *format != ssfconvert::Format::Xlsx)) {
        SendError(res, 400, query.ok() ? "format: csv or xlsx" : query.error());
        return;
    }
    bool csv = *format == ssfconvert::Format::Csv;
    if (!csv && req.has_param("guard")) {
        SendError(res, 400, "guard: for csv only (a workbook holds texts as texts)");
        return;
    }
    if (!ssfconvert::FormatAvailable(*format)) {
        SendError(res, 501, "this build has no xlsx output");
        return;
    }
    res.set_header("Content-Disposition", ContentDisposition(d.name(), *format));
    res.set_header("Cache-Control", "no-store");
    if (req.method == "HEAD") {
        // What a download would be, without converting anything (its
        // length is not known until it is converted).
        res.set_header("Content-Type", ExportType(*format));
        res.set_header("Accept-Ranges", "none");
        return;
    }
    if (exports_.fetch_add(1) >= options_.maxExports) {
        exports_.fetch_sub(1);
        SendError(res, 503, "too many exports are running; try again shortly");
        return;
    }
    auto slot = std::make_shared<ExportSlot>(&exports_);
    ssfconvert::ConvertOptions convert;
    convert.format = *format;
    convert.encoding = options_.encoding;
    convert.currency = options_.currency;
    convert.formulaGuard = csv && guard;
    convert.read = d.readOptions();
    convert.read.salvage = salvage;
    // Exports of a large file take longer than a window may: only the
    // cell limit bounds them, and a client that goes away stops them.
    convert.read.limits.maxSeconds = 0;
    const Connection* client = tServing;
    auto gone = [client] { return client != nullptr && client->PeerGone(); };
    std::shared_ptr<ExportedFile> file;
    ssfreader::Result converted = ExportedFile::Convert(d.path(), convert, gone, &file);
    if (!files_[d.id()]->Unchanged(d)) {
        res.headers.erase("Content-Disposition");
        SendFileChanged(res, d);
        return;
    }
    bool salvaged = converted.status == ssfreader::Status::Damaged ||
                    converted.status == ssfreader::Status::LimitReached;
    if (!converted && !(salvaged && file)) {
        res.headers.erase("Content-Disposition");
        std::string message = converted.message;
        if (salvaged) message += "; ask with salvage=1 for what could be read";
        SendJson(res, salvaged ? 422 : 500,
                 ErrorBody(ssfreader::StatusName(converted.status), message));
        return;
    }
    res.set_header("X-SSF-Result", ssfreader::StatusName(converted.status));
    res.set_content_provider(
        file->size(), ExportType(*format),
        [file, slot](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[kExportChunk];
            long n = file->ReadAt(offset, buffer, std::min(length, sizeof buffer));
            return n > 0 && sink.write(buffer, static_cast<size_t>(n));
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
