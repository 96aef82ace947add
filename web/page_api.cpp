// The viewer's JSON API answered inside the engine, for the page that
// runs without a server: the same answers as ssfview's, made by the
// viewer's own handlers (AnswerRows, AnswerCell, AnswerFind over its
// Document, bookmarks, cell JSON and error answers), over the files the
// page put into the engine's file system.  Only the routing, the file
// list and /api/info are this file's: ssfview's ride on its HTTP server,
// which a worker has none of.
#include <emscripten/emscripten.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cell_json.h"
#include "document.h"
#include "file_answers.h"
#include "find.h"
#include "params.h"
#include "query.h"
#include "responses.h"
#include "rows_json.h"
#include "ssf/convert.h"

namespace {

using httplib::Request;
using httplib::Response;
using ssfview::Document;
using ssfview::JsonWriter;

struct Page {
    ssfview::ServeOptions serve;
    ssfreader::Options base;
    ssfview::CellStyle style{ssfreader::TextEncoding::Cp437, "$"};
    std::vector<std::unique_ptr<ssfview::ServedFile>> files;
};

Page& ThePage() {
    static Page page;
    return page;
}

std::string answer;  // the last answer handed out

void Info(const Request& req, Response& res) {
    ssfview::Query query(req, {});
    if (!query.ok()) return ssfview::SendError(res, 400, query.error());
    std::string body;
    JsonWriter json(&body);
    json.BeginObject().Key("name").String("ssfview").Key("version").String(SSF_PAGE_VERSION);
    json.Key("exports").BeginArray().String(ssfconvert::FormatName(ssfconvert::Format::Csv)).EndArray();
    json.Key("maxRows").Uint(ssfview::kMaxWindowRows);
    json.Key("maxCells").Uint(ssfview::kMaxWindowCells);
    json.EndObject();
    ssfview::SendJson(res, 200, body);
}

void Files(const Request& req, Response& res) {
    ssfview::Query query(req, {});
    if (!query.ok()) return ssfview::SendError(res, 400, query.error());
    std::string body;
    JsonWriter json(&body);
    json.BeginArray();
    for (const auto& file : ThePage().files) ssfview::WriteDocument(*file->Current(), &json);
    json.EndArray();
    ssfview::SendJson(res, 200, body);
}

using FileHandler = void (*)(const Request&, Response&, Document&, const ssfview::CellStyle&);

void PerFile(const std::string& id, const Request& req, Response& res, FileHandler handler) {
    Page& page = ThePage();
    std::optional<uint64_t> n =
        page.files.empty() ? std::nullopt : ssfview::ParseDecimal(id, 0, page.files.size() - 1);
    if (!n) return ssfview::SendError(res, 404, "no file with id " + id);
    std::shared_ptr<Document> d = page.files[*n]->Current();
    if (!d->served()) return ssfview::SendResultError(res, 409, d->openError());
    handler(req, res, *d, page.style);
}

const char* Answer(const Response& res) {
    answer.clear();
    JsonWriter json(&answer);
    json.BeginObject().Key("status").Int(res.status).Key("headers").BeginObject();
    for (const auto& [name, value] : res.headers) json.Key(name).String(value);
    json.EndObject().Key("body").String(res.body).EndObject();
    return answer.c_str();
}

}  // namespace

extern "C" {

// Serves the file at path (in the engine's file system, relative to the
// directory entered) as the next id, with the work limits of one request.
EMSCRIPTEN_KEEPALIVE int ssf_page_add(const char* path, double maxCells, double maxSeconds) {
    Page& page = ThePage();
    page.serve.limits.maxCells = static_cast<uint64_t>(maxCells);
    page.serve.limits.maxSeconds = maxSeconds;
    page.serve.readersPerDocument = 1;  // one thread: a second reader never helps
    const size_t id = page.files.size();
    page.files.push_back(std::make_unique<ssfview::ServedFile>(id, path, page.serve, page.base));
    return static_cast<int>(id);
}

// One GET of the API: path and its query string; the answer as
// {"status": HTTP status, "headers": {...}, "body": "..."}.
EMSCRIPTEN_KEEPALIVE const char* ssf_page_get(const char* path, const char* queryString) {
    Request req;
    req.method = "GET";
    req.path = path;
    httplib::detail::parse_query_text(queryString, req.params);
    Response res;
    static const std::regex perFile(R"(/api/files/([0-9]{1,9})/(rows|cell|find))");
    std::cmatch m;
    if (req.path == "/api/info") {
        Info(req, res);
    } else if (req.path == "/api/files") {
        Files(req, res);
    } else if (std::regex_match(path, m, perFile)) {
        const std::string what = m[2].str();
        PerFile(m[1].str(), req, res,
                what == "rows"   ? ssfview::AnswerRows
                : what == "cell" ? ssfview::AnswerCell
                                 : ssfview::AnswerFind);
    } else {
        ssfview::SendError(res, 404, "no such endpoint");
    }
    return Answer(res);
}

}  // extern "C"
