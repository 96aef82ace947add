// The two reads of a window: /rows (a window of rows, as objects or the
// compact arrays, optionally after the first row's texts as names) and
// /cell (one cell with everything the module delivered).
#include <httplib.h>

#include "cell_json.h"
#include "file_answers.h"
#include "params.h"
#include "query.h"
#include "responses.h"
#include "rows_json.h"
#include "server.h"

namespace ssfview {
namespace {

using httplib::Request;
using httplib::Response;
using Clock = std::chrono::steady_clock;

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

void AnswerRows(const Request& req, Response& res, Document& d, const CellStyle& style) {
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
    CellRenderer renderer(style.encoding, style.currency);
    WindowOutcome names;
    if (header) {
        names = WriteNames(d, window->columns, &renderer, &json);
        if (SentReadFailure(res, names)) return;
    }
    json.Key("rows").BeginArray();
    RowsJson rows(&json, &renderer, *shape, window->columns, d.sheet());
    WindowOutcome outcome = d.ReadWindow(*window, rows);
    if (SentReadFailure(res, outcome)) return;
    rows.CloseRow();
    json.EndArray();
    json.Key("rowsWalked").Uint(outcome.rowsWalked + names.rowsWalked);
    if (outcome.result && !names.result) outcome.result = names.result;
    SendRead(res, d, outcome, begun, &json, body);
}

void AnswerCell(const Request& req, Response& res, Document& d, const CellStyle& style) {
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
        CellRenderer renderer(style.encoding, style.currency);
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

void ViewerServer::HandleRows(const Request& req, Response& res, Document& d) {
    AnswerRows(req, res, d, {options_.encoding, options_.currency});
}

void ViewerServer::HandleCell(const Request& req, Response& res, Document& d) {
    AnswerCell(req, res, d, {options_.encoding, options_.currency});
}

}  // namespace ssfview
