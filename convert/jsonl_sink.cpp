// JSON Lines: one object per row, opened at the row's first cell and
// closed at its end, so a row with no cells (a trimmed empty row) writes
// nothing.  The key of each column (`"B":`) is made once per document.
//
// A number's JSON type follows the kind of text rendering gives it: a
// number for a number text (the plain and raw styles), null when not
// finite, and a string for every other text (a date, time or date-time,
// and whatever the formatted style shows).
#include "ssf/escape.h"
#include "ssf/json.h"
#include "stream_sink.h"

namespace ssfconvert {
namespace {

class JsonlSink final : public StreamSink {
public:
    using StreamSink::StreamSink;

    bool OnCell(const Cell& cell) override {
        if (cell.column < first() || cell.column > last()) return ok();
        line_.clear();
        if (!rowOpen_) OpenRow(cell);
        json_.QuotedKey(keys_[cell.column - first()]);
        if (options_.lossless)
            WriteLossless(cell);
        else
            WriteValue(cell);
        out_->Write(line_);
        return ok();
    }

    void OnRowEnd(uint32_t, uint16_t) override {
        if (!rowOpen_) return;
        rowOpen_ = false;
        line_.clear();
        json_.EndObject();
        line_.push_back('\n');
        out_->Write(line_);
    }

private:
    void BeginDocument() override {
        rowOpen_ = false;
        json_ = JsonWriter(&line_);  // whatever a cut document left open
        keys_.clear();
        for (uint16_t c = first(); c <= last(); ++c)
            keys_.push_back(JsonWriter::MakeQuotedKey(NameOf(c)));
    }

    void OpenRow(const Cell& cell) {
        rowOpen_ = true;
        json_.BeginObject();
        if (options_.labelFiles || options_.fileColumn) json_.Key("file").String(document_.path);
        json_.Key("row").Uint(cell.row);
        if (cell.block != 0) json_.Key("block").Uint(cell.block);
    }

    // The cell's typed value, rendered through scratch_.
    void WriteValue(const Cell& cell) {
        switch (cell.kind) {
        case CellKind::Empty: json_.Null(); return;
        case CellKind::Text: json_.String(RenderCell(cell)); return;
        case CellKind::Number: break;
        }
        scratch_.clear();
        switch (AppendCell(cell, &scratch_)) {
        case TextKind::NonFinite: json_.Null(); return;
        case TextKind::Number: json_.Json(scratch_); return;
        default: json_.String(scratch_); return;
        }
    }

    void WriteLossless(const Cell& cell) {
        json_.BeginObject();
        switch (cell.kind) {
        case CellKind::Empty: json_.Key("kind").Json("\"empty\""); break;
        case CellKind::Text:
            json_.Key("kind").Json("\"text\"").Key("value");
            WriteValue(cell);
            json_.Key("alignment").Uint(cell.alignment).Key("attributes").Uint(cell.attributes);
            json_.Key("bytes").Hex(reinterpret_cast<const uint8_t*>(cell.text.data()),
                                   cell.text.size());
            break;
        case CellKind::Number: {
            const NumberFormat& n = cell.number;
            json_.Key("kind").Json("\"number\"").Key("value");
            WriteValue(cell);
            json_.Key("display").Uint(n.display).Key("flags").Uint(n.flags);
            json_.Key("precision").Uint(n.precision).Key("alignment").Uint(cell.alignment);
            json_.Key("bytes").Hex(n.value, sizeof n.value);
            break;
        }
        }
        json_.EndObject();
    }

    std::vector<std::string> keys_;  // "A": for each column read
    std::string line_;               // the cell's part of the line
    JsonWriter json_{&line_};        // one row object at a time
    bool rowOpen_ = false;
};

}  // namespace

std::unique_ptr<Sink> MakeJsonlSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<JsonlSink>(options, out);
}

}  // namespace ssfconvert
