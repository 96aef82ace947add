// JSON Lines: one object per row, opened at the row's first cell and
// closed at its end, so a row with no cells (a trimmed empty row) writes
// nothing.  The key of each column (`,"B":`) is made once per document.
//
// A number's JSON type follows the kind of text rendering gives it: a
// number for a number text (the plain and raw styles), null when not
// finite, and a string for every other text (a date, time or date-time,
// and whatever the formatted style shows).
#include "ssf/escape.h"
#include "stream_sink.h"

namespace ssfconvert {
namespace {

void AppendField(const char* key, uint64_t value, std::string* out) {
    out->append(",\"");
    out->append(key);
    out->append("\":");
    AppendUnsigned(value, out);
}

class JsonlSink final : public StreamSink {
public:
    using StreamSink::StreamSink;

    bool OnCell(const Cell& cell) override {
        if (cell.column < first() || cell.column > last()) return ok();
        line_.clear();
        if (!rowOpen_) OpenRow(cell);
        line_.append(keys_[cell.column - first()]);
        if (options_.lossless)
            AppendLossless(cell);
        else
            AppendValue(cell);
        out_->Write(line_);
        return ok();
    }

    void OnRowEnd(uint32_t, uint16_t) override {
        if (!rowOpen_) return;
        rowOpen_ = false;
        out_->Write("}\n");
    }

private:
    void BeginDocument() override {
        rowOpen_ = false;
        keys_.clear();
        for (uint16_t c = first(); c <= last(); ++c) {
            std::string key = ",";
            AppendJsonString(NameOf(c), &key);
            key.push_back(':');
            keys_.push_back(std::move(key));
        }
        fileKey_.clear();
        if (options_.labelFiles || options_.fileColumn) {
            fileKey_ = "\"file\":";
            AppendJsonString(document_.path, &fileKey_);
            fileKey_.push_back(',');
        }
    }

    void OpenRow(const Cell& cell) {
        rowOpen_ = true;
        line_.push_back('{');
        line_.append(fileKey_);
        line_.append("\"row\":");
        AppendUnsigned(cell.row, &line_);
        if (cell.block != 0) AppendField("block", cell.block, &line_);
    }

    // The cell's typed value, rendered through scratch_.
    void AppendValue(const Cell& cell) {
        switch (cell.kind) {
        case CellKind::Empty: line_.append("null"); return;
        case CellKind::Text: AppendJsonString(RenderCell(cell), &line_); return;
        case CellKind::Number: break;
        }
        scratch_.clear();
        switch (AppendNumber(cell.number, render_, &scratch_)) {
        case TextKind::NonFinite: line_.append("null"); return;
        case TextKind::Number: line_.append(scratch_); return;
        default: AppendJsonString(scratch_, &line_); return;
        }
    }

    void AppendLossless(const Cell& cell) {
        switch (cell.kind) {
        case CellKind::Empty: line_.append("{\"kind\":\"empty\"}"); return;
        case CellKind::Text:
            line_.append("{\"kind\":\"text\",\"value\":");
            AppendValue(cell);
            AppendField("alignment", cell.alignment, &line_);
            AppendField("attributes", cell.attributes, &line_);
            line_.append(",\"bytes\":\"");
            AppendHex(reinterpret_cast<const uint8_t*>(cell.text.data()), cell.text.size(),
                      &line_);
            line_.append("\"}");
            return;
        case CellKind::Number: break;
        }
        const NumberFormat& n = cell.number;
        line_.append("{\"kind\":\"number\",\"value\":");
        AppendValue(cell);
        AppendField("display", n.display, &line_);
        AppendField("flags", n.flags, &line_);
        AppendField("precision", n.precision, &line_);
        AppendField("alignment", n.alignment, &line_);
        line_.append(",\"bytes\":\"");
        AppendHex(n.value, sizeof n.value, &line_);
        line_.append("\"}");
    }

    std::vector<std::string> keys_;  // ,"A": for each column read
    std::string fileKey_;            // "file":"...", when labelled
    std::string line_;               // the cell's part of the line
    bool rowOpen_ = false;
};

}  // namespace

std::unique_ptr<Sink> MakeJsonlSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<JsonlSink>(options, out);
}

}  // namespace ssfconvert
