// The common part of the byte formats' sinks: the output, the decoder
// and renderer set up once, one scratch string that every cell reuses
// (no allocation per cell once it has grown), and the document's
// columns.
#pragma once

#include <string>
#include <vector>

#include "cell_text.h"
#include "sink.h"

namespace ssfconvert {

class StreamSink : public Sink {
public:
    StreamSink(const ConvertOptions& options, Output* out);

    // Records the document and calls BeginDocument; its refusal, or the
    // output's failure.
    Result Begin(const DocumentInfo& document) final;
    // Calls EndDocument and flushes; the worse of the read's result and
    // the output's.
    Result End(const Result& read) final;
    Result Finish(const StopToken* stop) final;
    uint64_t bytesWritten() const final { return out_->bytesWritten(); }
    CellText* cellText() final { return &text_; }

protected:
    virtual void BeginDocument() {}
    virtual void EndDocument() {}
    virtual void FinishOutput() {}

    // Appends the cell's text as UTF-8 (a number rendered); nothing for
    // an empty cell.  For a number, the kind of text it made.
    TextKind AppendCell(const Cell& cell, std::string* out) const {
        return text_.Append(cell, out);
    }
    // The same in scratch_, which it returns.
    const std::string& RenderCell(const Cell& cell) {
        scratch_.clear();
        AppendCell(cell, &scratch_);
        return scratch_;
    }
    bool ok() const { return !out_->failed(); }
    const Column& ColumnOf(uint16_t column) const {
        return document_.sheet->columns[column - 1];
    }
    // The column's name: the header row's, or its letters.
    const std::string& NameOf(uint16_t column) const {
        size_t index = column - first();
        return index < document_.names.size() ? document_.names[index] : ColumnOf(column).name;
    }
    // The width a column is shown with, in characters.
    uint32_t ShownWidth(uint16_t column) const {
        return ssfreader::ShownWidth(ColumnOf(column).width);
    }
    // The columns read, 1-based and inclusive.
    uint16_t first() const { return document_.columns.first; }
    uint16_t last() const { return document_.columns.last; }
    const char* lineEnd() const { return options_.crlf ? "\r\n" : "\n"; }
    // The current row's number in the file, counted over every block
    // (the one numbering of every output); a sink that shows it calls
    // RowEnded at every row end.
    uint64_t fileRow() const { return document_.firstRow + rowsEnded_; }
    void RowEnded() { ++rowsEnded_; }

    ConvertOptions options_;
    Output* out_;
    const RenderOptions& render() const { return text_.render(); }

    CellText text_;
    DocumentInfo document_{};
    Sheet sheet_;             // the document's, kept for document_.sheet
    uint32_t documents_ = 0;  // begun so far, this one included
    std::string scratch_;
    // Set by BeginDocument when the output cannot take this document.
    Result refusal_;
    uint64_t rowsEnded_ = 0;  // in this document
};

}  // namespace ssfconvert
