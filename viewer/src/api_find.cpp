// /find: the next or previous cell whose shown text holds a query, found
// by one walk of the whole sheet (find.h), with the count of matches when
// the walk reached the end.  A walk a limit stopped answers its progress,
// which a request gives back as `resume` to walk on from there.
#include <httplib.h>

#include "cell_json.h"
#include "file_answers.h"
#include "find.h"
#include "params.h"
#include "query.h"
#include "responses.h"
#include "server.h"

namespace ssfview {
namespace {

using httplib::Request;
using httplib::Response;
using Clock = std::chrono::steady_clock;

// Counted in bytes, not characters, so UTF-8 text with accents reaches the limit sooner. A query
// of exactly 256 bytes still passes.
constexpr size_t kMaxFindQuery = 256;

struct FindRequest {
    std::string text;
    CellPosition from;
    FindDirection direction = FindDirection::Next;
    std::optional<FindProgress> resume;
};

// The request's query, direction and starting cell, or the refusal's
// reason in *error.
std::optional<FindRequest> ParseFind(const Request& req, const Document& d, std::string* error) {
    Query query(req, {"q", "from", "direction", "resume"});
    const std::string* text = query.Get("q");
    const std::string* fromText = query.Get("from");
    const std::string* directionText = query.Get("direction");
    const std::string* resumeText = query.Get("resume");
    // Checked once after all four parameters are fetched and before their values are used, so this
    // error wins over those below.
    if (!query.ok()) {
        *error = query.error();
        return std::nullopt;
    }
    if (text == nullptr || text->empty() || text->size() > kMaxFindQuery) {
        *error = "q: the text to find, 1 to " + std::to_string(kMaxFindQuery) + " bytes";
        return std::nullopt;
    }
    FindRequest find{*text, {}, FindDirection::Next, std::nullopt};
    if (directionText != nullptr && *directionText == "previous") {
        find.direction = FindDirection::Previous;
    } else if (directionText != nullptr && *directionText != "next") {
        *error = "direction: next or previous";
        return std::nullopt;
    }
    // Without from, next starts before A1 and previous after the end.
    find.from = find.direction == FindDirection::Next ? CellPosition{0, 0}
                                                      : CellPosition{UINT64_MAX, UINT16_MAX};
    if (fromText != nullptr) {
        std::optional<CellRef> ref = ParseCellRef(*fromText);
        // ParseCellRef is not told the sheet's width, so a column past it is refused here: with 5
        // columns, E1 passes and F1 does not.
        if (!ref || ref->column > SheetColumns(d)) {
            *error = RefHelp(d, "from");
            return std::nullopt;
        }
        find.from = {ref->row, ref->column};
    }
    if (resumeText != nullptr) {
        find.resume = DecodeProgress(*resumeText, SheetColumns(d));
        // Progress that does not decode is refused, since dropping it would silently restart the
        // walk.
        if (!find.resume) {
            *error = "resume: the progress a find stopped by a limit answered, as it gave it";
            return std::nullopt;
        }
    }
    return find;
}

// Writes only the value; the caller has already written the key. Row 12 of column 3 gives ref
// "C12", row 12 and column "C", and no match gives null.
void WriteMatch(const std::optional<CellPosition>& match, JsonWriter* json) {
    if (!match) {
        json->Null();
        return;
    }
    const std::string& column = CachedColumnName(match->column);
    json->BeginObject()
        .Key("ref").String(column + std::to_string(match->row))
        .Key("row").Uint(match->row)
        .Key("column").String(column)
        .EndObject();
}

}  // namespace

void AnswerFind(const Request& req, Response& res, Document& d, const CellStyle& style) {
    std::string error;
    std::optional<FindRequest> asked = ParseFind(req, d, &error);
    if (!asked) {
        SendError(res, 400, error);
        return;
    }
    Clock::time_point begun = Clock::now();
    CellRenderer renderer(style.encoding, style.currency);
    // The walk is given pointers to the renderer and to the progress inside asked, so both are
    // declared before it and outlive it.
    FindWalk find(&renderer, asked->text, asked->from, asked->direction,
                  asked->resume ? &*asked->resume : nullptr);
    // The window runs from the walk's own start row through kMaxRow, both included, hence the + 1:
    // a start equal to kMaxRow asks for one row. It spans all the sheet's columns, whatever column
    // the find starts from.
    uint64_t start = find.startRow();
    WindowOutcome outcome = d.ReadWindow(
        Window{start, static_cast<uint32_t>(kMaxRow - start + 1), {1, SheetColumns(d)}}, find);
    // True means the answer has already been sent, so nothing more may be written to the response.
    if (SentReadFailure(res, outcome)) return;
    bool complete = static_cast<bool>(outcome.result);
    FindWalk::Answer answer = find.Result(complete);
    std::string body;
    JsonWriter json(&body);
    json.BeginObject().Key("query").String(asked->text).Key("match");
    WriteMatch(answer.match, &json);
    json.Key("count");
    // A walk that stopped early has counted only part of the sheet, so null stands in for a figure
    // that would look like a total.
    if (complete)
        json.Uint(find.count());
    else
        json.Null();
    json.Key("wrapped").Bool(answer.wrapped).Key("resume");
    // Progress is offered only when the walk stopped without a match to show. A stopped walk that
    // has a match gives null here, though error still carries the reason it stopped.
    if (!complete && !answer.match)
        json.String(EncodeProgress(find.progress()));
    else
        json.Null();
    json.Key("error");
    if (complete)
        json.Null();
    else
        WriteError(outcome.result, &json);
    json.EndObject();
    SetServerTiming(res, begun);
    SendJson(res, 200, body);
}

void ViewerServer::HandleFind(const Request& req, Response& res, Document& d) {
    AnswerFind(req, res, d, {options_.encoding, options_.currency});
}

}  // namespace ssfview
