// The viewer's JSON API answered inside the engine, for the page that
// runs without a server: the same answers as ssfview's, made by the
// viewer's own handlers (AnswerRows, AnswerCell, AnswerFind over its
// Document, bookmarks, cell JSON and error answers), over the files the
// page put into the engine's file system.  Only the routing, the file
// list, /api/info and the exports are this file's: ssfview's ride on its
// HTTP server, which a worker has none of.
//
// An export is converted into the engine's output device (a ZIP archive
// into a file of its file system), which the answer names in
// X-SSF-Output for the worker to move out as bytes (an answer's body is
// text).  The page exports every byte format
// a file can hold, and every file at once into one ZIP archive of stored
// entries (the engine has no deflate).
#include <emscripten/emscripten.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cell_json.h"
#include "disposition.h"
#include "document.h"
#include "export_rules.h"
#include "file_answers.h"
#include "find.h"
#include "output_device.h"
#include "params.h"
#include "query.h"
#include "responses.h"
#include "rows_json.h"
#include "ssf/convert.h"
#include "zip_writer.h"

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

// Where exports are made; the worker takes each away before the next.
constexpr const char* kExportPath = "/out/export";
constexpr const char* kPartPath = "/out/part";

// The formats a file exports to: every byte format but the terminal's.
std::vector<ssfconvert::Format> PageExports() {
    std::vector<ssfconvert::Format> formats;
    for (ssfconvert::Format f : ssfconvert::AllFormats()) {
        const ssfconvert::FormatInfo& info = ssfconvert::Describe(f);
        if (info.available && info.writes == ssfconvert::Writes::Stream &&
            !info.takes(ssfconvert::FormatOption::Terminal))
            formats.push_back(f);
    }
    return formats;
}

struct ExportRequest {
    ssfconvert::Format format;
    bool salvage = false;
    bool guard = true;
};

// The request's format and flags; a refusal is sent when there are none.
std::optional<ExportRequest> ParseExport(const Request& req, Response& res) {
    ssfview::Query query(req, {"format", "salvage", "guard"});
    if (!query.ok()) {
        ssfview::SendError(res, 400, query.error());
        return std::nullopt;
    }
    const std::string* text = query.Get("format");
    std::optional<ssfconvert::Format> format = ssfconvert::ParseFormat(text ? *text : "csv");
    std::vector<ssfconvert::Format> formats = PageExports();
    if (!format || std::find(formats.begin(), formats.end(), *format) == formats.end()) {
        std::string names;
        for (ssfconvert::Format f : formats)
            names += (names.empty() ? "" : ", ") + std::string(ssfconvert::FormatName(f));
        ssfview::SendError(res, 400, "format: " + names);
        return std::nullopt;
    }
    return ExportRequest{*format, query.Flag("salvage", false), query.Flag("guard", true)};
}

ssfconvert::ConvertOptions ExportOptions(const ExportRequest& asked, const Document& d) {
    return ssfview::ExportOptions(asked.format, asked.salvage, asked.guard,
                                  ThePage().style.encoding, ThePage().style.currency, d);
}

// One file's export into the output device; the worker drops what a
// refused one wrote there.
void Export(const Request& req, Response& res, Document& d, const ssfview::CellStyle&) {
    std::optional<ExportRequest> asked = ParseExport(req, res);
    if (!asked) return;
    ssfconvert::ConvertReport report =
        ssfconvert::ConvertFile(d.path(), ssfweb::kOutputDevice, ExportOptions(*asked, d));
    const ssfreader::Result& converted = report.result;
    bool salvaged = ssfconvert::Kept(converted, true);
    if (!converted && !(salvaged && asked->salvage))
        return ssfview::SendNotExported(res, converted, salvaged);
    res.status = 200;
    res.set_header("Content-Type", ssfview::ExportType(asked->format));
    res.set_header("Content-Disposition", ssfview::ContentDisposition(d.name(), asked->format));
    res.set_header("X-SSF-Result", ssfreader::StatusName(converted.status));
    res.set_header("X-SSF-Output", ssfweb::kOutputDevice);
}

// Adds the file at path to zip as a stored entry, a chunk at a time: its
// CRC first, as the entry's header comes before its data.
bool AddStored(ssfconvert::ZipWriter& zip, const std::string& name, const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 16);
    uLong crc = crc32_z(0, nullptr, 0);
    uint64_t size = 0;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()),
                      static_cast<size_t>(in.gcount()));
        size += static_cast<uint64_t>(in.gcount());
    }
    if (in.bad()) return false;
    in.clear();
    in.seekg(0);
    if (!zip.Begin(name, ssfconvert::ZipWriter::Method::Stored, static_cast<uint32_t>(crc), size,
                   size))
        return false;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        if (!zip.Data(std::string_view(chunk.data(), static_cast<size_t>(in.gcount()))))
            return false;
    }
    return !in.bad();
}

// Every file exported into one ZIP archive at kExportPath, each entry
// named as its download would be (in a folder of its number when that
// name is taken).  A file that cannot be exported whole is left out
// unless salvage=1 (then what could be read goes in), and the body says
// of each file what became of it.
void ExportAll(const Request& req, Response& res) {
    std::optional<ExportRequest> asked = ParseExport(req, res);
    if (!asked) return;
    int fd = open(kExportPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return ssfview::SendError(res, 500,
                                  std::string("cannot make the archive: ") + std::strerror(errno));
    ssfconvert::ZipWriter zip(fd);
    std::vector<std::string> names;
    std::string body;
    JsonWriter json(&body);
    json.BeginObject().Key("files").BeginArray();
    size_t added = 0;
    for (const auto& file : ThePage().files) {
        std::shared_ptr<Document> d = file->Current();
        json.BeginObject().Key("id").Uint(d->id()).Key("name").String(d->name());
        ssfreader::Result result = d->openError();
        if (d->served()) {
            result =
                ssfconvert::ConvertFile(d->path(), kPartPath, ExportOptions(*asked, *d)).result;
            const bool kept = result || (asked->salvage && ssfconvert::Kept(result, true));
            if (kept) {
                std::string name = ssfview::DownloadName(d->name(), asked->format);
                if (std::find(names.begin(), names.end(), name) != names.end())
                    name = std::to_string(d->id()) + "/" + name;
                names.push_back(name);
                if (!AddStored(zip, name, kPartPath)) break;
                json.Key("entry").String(name);
                ++added;
            }
            std::remove(kPartPath);
        }
        json.Key("status").String(ssfreader::StatusName(result.status));
        json.Key("message").String(result.message).EndObject();
    }
    json.EndArray().EndObject();
    const bool closed = zip.Close();
    const int error = zip.error();
    close(fd);
    if (!closed) {
        std::remove(kExportPath);
        return ssfview::SendError(res, 500,
                                  std::string("cannot write the archive: ") + std::strerror(error));
    }
    ssfview::SendJson(res, 200, body);
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", "application/zip");
    res.set_header("Content-Disposition", "attachment; filename=\"" + std::string("exports.") +
                                              ssfconvert::FormatExtension(asked->format) +
                                              ".zip\"");
    res.set_header("X-SSF-Result", added == ThePage().files.size() ? "ok" : "partial");
    res.set_header("X-SSF-Output", kExportPath);
}

void Info(const Request& req, Response& res) {
    ssfview::Query query(req, {});
    if (!query.ok()) return ssfview::SendError(res, 400, query.error());
    std::string body;
    JsonWriter json(&body);
    json.BeginObject().Key("name").String("ssfview").Key("version").String(SSF_PAGE_VERSION);
    json.Key("exports").BeginArray();
    for (ssfconvert::Format f : PageExports())
        json.String(ssfconvert::FormatName(f));
    json.EndArray();
    // Every file's export at once, as one ZIP archive (/api/export).
    json.Key("exportAll").Bool(true);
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
    static const std::regex perFile(R"(/api/files/([0-9]{1,9})/(rows|cell|find|export))");
    std::cmatch m;
    if (req.path == "/api/info") {
        Info(req, res);
    } else if (req.path == "/api/files") {
        Files(req, res);
    } else if (req.path == "/api/export") {
        ExportAll(req, res);
    } else if (std::regex_match(path, m, perFile)) {
        const std::string what = m[2].str();
        PerFile(m[1].str(), req, res,
                what == "rows"     ? ssfview::AnswerRows
                : what == "cell"   ? ssfview::AnswerCell
                : what == "export" ? Export
                                   : ssfview::AnswerFind);
    } else {
        ssfview::SendError(res, 404, "no such endpoint");
    }
    return Answer(res);
}

}  // extern "C"
