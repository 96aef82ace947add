// Rows of fields between one separator: the shape CSV and TSV share.
// Each cell is rendered straight into the output's buffer and checked
// there; only a field that needs quoting or escapes is copied out and
// written again.  Numbers in the plain and raw styles are made of
// characters no field format escapes (unless the CSV delimiter is one of
// them), so they skip the check.
//
// Field is the format's way of writing one field: an object with
//   char separator;
//   bool Verbatim(std::string_view characters) const;  // none is special
//   bool NeedsEscape(std::string_view field) const;
//   void WriteEscaped(Output*, std::string_view field) const;
#pragma once

#include "stream_sink.h"

namespace ssfconvert {

// Every character of a number in the plain and raw styles: digits, sign,
// point, exponent, NaN, Infinity, and the dashes and colons of dates and
// times.
constexpr std::string_view kPlainNumberCharacters = "0123456789+-.eNaInfity:";

// The first characters that make a spreadsheet take a field for a
// formula (ConvertOptions::formulaGuard).
constexpr std::string_view kFormulaLeads = "=+-@\t\r";

template <class Field>
class DelimitedSink final : public StreamSink {
public:
    DelimitedSink(const ConvertOptions& options, Output* out, Field field)
        : StreamSink(options, out), field_(field),
          numbersVerbatim_(render().style != ValueStyle::Formatted &&
                           field_.Verbatim(kPlainNumberCharacters)) {}

    bool OnCell(const Cell& cell) override {
        if (fields_++ > 0) {
            out_->Put(field_.separator);
        } else if (options_.fileColumn) {
            WriteField(document_.path);
            out_->Put(field_.separator);
        }
        if (cell.kind == CellKind::Empty) {
            // As given: a loader's own mark, such as \N, must stay one.
            if (options_.nullText) out_->Write(*options_.nullText);
            return ok();
        }
        std::string& buffer = out_->buffer();
        const size_t start = buffer.size();
        AppendCell(cell, &buffer);
        if (cell.kind == CellKind::Text && options_.formulaGuard && buffer.size() > start &&
            kFormulaLeads.find(buffer[start]) != std::string_view::npos)
            buffer.insert(start, 1, '\'');
        if (cell.kind == CellKind::Text || !numbersVerbatim_) {
            std::string_view field(buffer.data() + start, buffer.size() - start);
            if (field_.NeedsEscape(field)) {
                scratch_.assign(field);
                buffer.resize(start);
                field_.WriteEscaped(out_, scratch_);
            }
        }
        out_->Settle();
        return ok();
    }

    void OnRowEnd(uint32_t, uint16_t) override {
        // A row that trimming left without cells still names its file.
        if (fields_ == 0 && options_.fileColumn) WriteField(document_.path);
        fields_ = 0;
        out_->Write(lineEnd());
    }

private:
    void WriteField(std::string_view text) {
        if (field_.NeedsEscape(text))
            field_.WriteEscaped(out_, text);
        else
            out_->Write(text);
    }

    // Each document opens with its own line of names: the letters, or
    // the header row's.
    void BeginDocument() override {
        fields_ = 0;
        if (!options_.letterRow && options_.headerRow == 0) return;
        if (options_.fileColumn) {
            out_->Write("file");
            out_->Put(field_.separator);
        }
        for (uint16_t c = first(); c <= last(); ++c) {
            if (c > first()) out_->Put(field_.separator);
            WriteField(NameOf(c));
        }
        out_->Write(lineEnd());
    }

    Field field_;
    const bool numbersVerbatim_;
    uint32_t fields_ = 0;  // written in the current row
};

}  // namespace ssfconvert
