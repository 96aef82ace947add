// Rows of fields between one separator: the shape CSV and TSV share.
// Field is the format's way of writing one field (quoted, escaped): an
// object with a `char separator` and `void Write(Output*, string_view)`,
// inlined into the per-cell path.
#pragma once

#include "stream_sink.h"

namespace ssfreader {

template <class Field>
class DelimitedSink final : public StreamSink {
public:
    DelimitedSink(const ConvertOptions& options, Output* out, Field field)
        : StreamSink(options, out), field_(field) {}

    bool OnCell(const Cell& cell) override {
        if (fields_++ > 0) out_->Put(field_.separator);
        if (cell.kind != CellKind::Empty) field_.Write(out_, RenderCell(cell));
        return ok();
    }

    void OnRowEnd(uint32_t, uint16_t) override {
        fields_ = 0;
        out_->Write(lineEnd());
    }

private:
    // Each document opens with its own header row.
    void BeginDocument() override {
        fields_ = 0;
        if (!options_.header) return;
        for (uint16_t c = first(); c <= last(); ++c) {
            if (c > first()) out_->Put(field_.separator);
            field_.Write(out_, ColumnOf(c).name);
        }
        out_->Write(lineEnd());
    }

    Field field_;
    uint32_t fields_ = 0;  // written in the current row
};

}  // namespace ssfreader
