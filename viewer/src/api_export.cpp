// /export: the whole sheet as CSV or a workbook, converted into a private
// file before anything is sent (export.h), so that an export that cannot
// be whole is refused or sent salvaged only when asked, with its length.
// At most maxExports run at once; one stops when its client goes away.
#include <httplib.h>

#include "disposition.h"
#include "export.h"
#include "export_rules.h"
#include "file_answers.h"
#include "http_core.h"
#include "query.h"
#include "responses.h"
#include "server.h"

namespace ssfview {
namespace {

using httplib::Request;
using httplib::Response;

constexpr size_t kExportChunk = 64 * 1024;

struct ExportRequest {
    ssfconvert::Format format;
    bool salvage = false;
    bool guard = true;
};

// The request's format and flags; a refusal is sent when there are none.
std::optional<ExportRequest> ParseExport(const Request& req, Response& res) {
    Query query(req, {"format", "salvage", "guard"});
    const std::string* text = query.Get("format");
    bool salvage = query.Flag("salvage", false);
    bool guard = query.Flag("guard", true);
    std::optional<ssfconvert::Format> format;
    if (query.ok() && text != nullptr) format = ssfconvert::ParseFormat(*text);
    if (!format || (*format != ssfconvert::Format::Csv && *format != ssfconvert::Format::Xlsx)) {
        SendError(res, 400, query.ok() ? "format: csv or xlsx" : query.error());
        return std::nullopt;
    }
    if (*format != ssfconvert::Format::Csv && req.has_param("guard")) {
        SendError(res, 400, "guard: for csv only (a workbook holds texts as texts)");
        return std::nullopt;
    }
    if (!ssfconvert::FormatAvailable(*format)) {
        SendError(res, 501, "this build has no xlsx output");
        return std::nullopt;
    }
    return ExportRequest{*format, salvage, guard};
}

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

// A slot, or null (and a refusal sent) when every slot is taken.
std::shared_ptr<ExportSlot> TakeSlot(std::atomic<size_t>* running, size_t most, Response& res) {
    if (running->fetch_add(1) >= most) {
        running->fetch_sub(1);
        SendError(res, 503, "too many exports are running; try again shortly");
        return nullptr;
    }
    return std::make_shared<ExportSlot>(running);
}

}  // namespace

void ViewerServer::HandleExport(const Request& req, Response& res, Document& d) {
    std::optional<ExportRequest> asked = ParseExport(req, res);
    if (!asked) return;
    res.set_header("Content-Disposition", ContentDisposition(d.name(), asked->format));
    res.set_header("Cache-Control", "no-store");
    if (req.method == "HEAD") {
        // What a download would be, without converting anything: its
        // length is not known until it is converted, so none is given (a
        // provider without a length, never called for HEAD, keeps the
        // library from announcing an empty body).
        res.set_header("Accept-Ranges", "none");
        res.set_content_provider(ExportType(asked->format),
                                 [](size_t, httplib::DataSink&) { return false; });
        return;
    }
    std::shared_ptr<ExportSlot> slot = TakeSlot(&exports_, options_.maxExports, res);
    if (!slot) return;
    const Connection* client = ServingConnection();
    auto gone = [client] { return client != nullptr && client->PeerGone(); };
    std::shared_ptr<ExportedFile> file;
    ssfreader::Result converted =
        ExportedFile::Convert(d.path(),
                              ExportOptions(asked->format, asked->salvage, asked->guard,
                                            options_.encoding, options_.currency, d),
                              gone, &file);
    if (!files_[d.id()]->Unchanged(d)) {
        res.headers.erase("Content-Disposition");
        SendFileChanged(res, d);
        return;
    }
    // A salvage keeps what a damaged or limited file holds.
    bool salvaged = ssfconvert::Kept(converted, true);
    if (!converted && !(salvaged && file)) {
        SendNotExported(res, converted, salvaged);
        return;
    }
    res.set_header("X-SSF-Result", ssfreader::StatusName(converted.status));
    res.set_content_provider(
        file->size(), ExportType(asked->format),
        [file, slot](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[kExportChunk];
            long n = file->ReadAt(offset, buffer, std::min(length, sizeof buffer));
            return n > 0 && sink.write(buffer, static_cast<size_t>(n));
        });
}

}  // namespace ssfview
