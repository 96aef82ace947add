/*
 * Shapes the JSON answers of reads: SentReadFailure answers a read that failed outright, and
 * SendRead completes and sends the object of any other with status 200.
 */
#include "file_answers.h"

#include "params.h"
#include "responses.h"

namespace ssfview {

uint16_t SheetColumns(const Document& d) {
    size_t n = d.sheet().columns.size();
    // A sheet without columns counts as one, so the last column is never 0.
    return static_cast<uint16_t>(n == 0 ? 1 : n);
}

bool SentReadFailure(httplib::Response& res, const WindowOutcome& outcome) {
    ssfreader::Status status = outcome.result.status;
    // A limit gets past this test and reaches the client as the error field of a 200 answer.
    if (!outcome.busy && status != ssfreader::Status::IoError &&
        status != ssfreader::Status::ModuleError)
        return false;
    SendResultError(res, outcome.busy ? 503 : 500, outcome.result);
    return true;
}

namespace {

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
    // Damage can stand beside a null error: a walk notes it and reads on, and the note may come
    // from an earlier read.
    std::string damage = d.damage();
    json->Key("damage");
    if (damage.empty())
        json->Null();
    else
        WriteErrorObject(ssfreader::StatusName(ssfreader::Status::Damaged), damage, json);
}

}  // namespace

void SendRead(httplib::Response& res, const Document& d, const WindowOutcome& outcome,
              std::chrono::steady_clock::time_point begun, JsonWriter* json,
              const std::string& body) {
    WriteOutcome(d, outcome, json);
    // Closes the object the caller opened; body must be the text json writes to, complete only
    // from here.
    json->EndObject();
    SetServerTiming(res, begun);
    SendJson(res, 200, body);
}

void SendFileChanged(httplib::Response& res, const Document& d) {
    SendJson(res, 409, ErrorBody("file-changed", d.path() + ": the file changed while it was "
                                                            "read; ask again"));
}

std::string RefHelp(const Document& d, const char* name) {
    return std::string(name) + ": one cell reference inside the sheet (A1 to " +
           ssfreader::ColumnName(SheetColumns(d)) + std::to_string(kMaxRow) + "), such as B1200";
}

}  // namespace ssfview
