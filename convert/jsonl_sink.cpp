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
        if (!rowOpen_) OpenRow();
        json_.QuotedKey(keys_[cell.column - first()]);
        if (options_.lossless)
            WriteLossless(cell);
        else
            WriteValue(cell);
        out_->Settle();
        return ok();
    }

    void OnRowEnd(uint32_t, uint16_t) override {
        RowEnded();
        if (!rowOpen_) return;
        rowOpen_ = false;
        json_.EndObject();
        out_->Put('\n');
    }

private:
    void BeginDocument() override {
        rowOpen_ = false;
        json_ = JsonWriter(&out_->buffer());  // whatever a cut document left open
        keys_.clear();
        for (uint16_t c = first(); c <= last(); ++c)
            keys_.push_back(JsonWriter::MakeQuotedKey(NameOf(c)));
        fileValue_.clear();
        if (options_.labelFiles || options_.fileColumn)
            AppendJsonString(document_.path, &fileValue_);
    }

    // The row is the file's, counted over every block, as in every
    // output: it places the line alone, so no line carries a block and
    // every line has the same keys.
    void OpenRow() {
        rowOpen_ = true;
        json_.BeginObject();
        if (!fileValue_.empty()) json_.Key("file").Json(fileValue_);
        json_.Key("row").Uint(fileRow());
    }

    // The cell's typed value.  A number is rendered straight into the
    // output: a number text stays as it is, a date or time (digits and
    // separators, nothing to escape) is quoted where it lies, and what
    // the sheet shows goes through scratch_ to be escaped.
    void WriteValue(const Cell& cell) {
        switch (cell.kind) {
        case CellKind::Empty: json_.Null(); return;
        case CellKind::Text: json_.String(RenderCell(cell)); return;
        case CellKind::Number: break;
        }
        json_.Json({});  // the comma, if one is due
        std::string& buffer = out_->buffer();
        const size_t start = buffer.size();
        const TextKind kind = AppendCell(cell, &buffer);
        if (kind == TextKind::Number) return;
        if (IsCalendar(kind)) {
            buffer.insert(start, 1, '"');
            buffer.push_back('"');
            return;
        }
        if (kind == TextKind::NonFinite) {
            buffer.replace(start, std::string::npos, "null");
            return;
        }
        scratch_.assign(buffer, start);
        buffer.resize(start);
        AppendJsonString(scratch_, &buffer);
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

    std::vector<std::string> keys_;     // "A": for each column read
    std::string fileValue_;             // the quoted path, when rows name their file
    JsonWriter json_{&out_->buffer()};  // one row object at a time
    bool rowOpen_ = false;
};

}  // namespace

std::unique_ptr<Sink> MakeJsonlSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<JsonlSink>(options, out);
}

}  // namespace ssfconvert
