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
//   template <class Out> void WriteEscaped(Out*, std::string_view field) const;
//       (Out: an Output or a StringOut)
//   std::string_view emptyText;  // an empty text told from nothing
//
// A field equal to the null marker is written escaped (in CSV quoted),
// so that a loader reads it as the text it is; numbers are then checked
// too.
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

// A string written the way an Output is, for the fields' escapers.
struct StringOut {
    std::string* text;
    void Put(char c) { text->push_back(c); }
    void Write(std::string_view bytes) { text->append(bytes); }
};

template <class Field>
class DelimitedSink final : public StreamSink {
public:
    DelimitedSink(const ConvertOptions& options, Output* out, Field field)
        : StreamSink(options, out), field_(field),
          numbersVerbatim_(render().style != ValueStyle::Formatted &&
                           field_.Verbatim(kPlainNumberCharacters) && !options.nullText) {}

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
            if (field.empty() && options_.quoteEmptyText) {
                out_->Write(field_.emptyText);
            } else if (field_.NeedsEscape(field) ||
                       (options_.nullText && field == *options_.nullText)) {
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
        // Readers skip a blank line, so a row of one empty field (or of
        // none, trimmed) is written the format's way of saying so.
        if (out_->bytesWritten() == lineStart_) out_->Write(field_.emptyText);
        fields_ = 0;
        out_->Write(lineEnd());
        lineStart_ = out_->bytesWritten();
    }

private:
    void WriteField(std::string_view text) {
        if (field_.NeedsEscape(text))
            field_.WriteEscaped(out_, text);
        else
            out_->Write(text);
    }

    // The output opens with a line of names: the letters, or the header
    // row's.  Documents after the first follow as more rows of the same
    // table, so their names are not written again; one whose names
    // differ cannot join it (the format has no way to start another).
    void BeginDocument() override {
        fields_ = 0;
        lineStart_ = out_->bytesWritten();
        if (!options_.letterRow && options_.headerRow == 0) return;
        std::string header;
        std::swap(header, scratch_);
        header.clear();
        if (options_.fileColumn) {
            header.append("file");
            header.push_back(field_.separator);
        }
        for (uint16_t c = first(); c <= last(); ++c) {
            if (c > first()) header.push_back(field_.separator);
            AppendField(NameOf(c), &header);
        }
        std::swap(header, scratch_);
        if (documents_ > 1) {
            if (scratch_ != firstHeader_)
                refusal_ = Result{Status::Usage,
                                  document_.path + ": its column names differ from the first "
                                  "file's, and one " + FormatName(options_.format) +
                                  " output is one table (give --output-dir for a file each)"};
            return;
        }
        firstHeader_ = scratch_;
        out_->Write(firstHeader_);
        out_->Write(lineEnd());
        lineStart_ = out_->bytesWritten();
    }

    // The field as WriteField writes it, appended to out.
    void AppendField(std::string_view text, std::string* out) {
        if (!field_.NeedsEscape(text)) {
            out->append(text);
            return;
        }
        StringOut into{out};
        field_.WriteEscaped(&into, text);
    }

    Field field_;
    const bool numbersVerbatim_;
    uint32_t fields_ = 0;  // written in the current row
    uint64_t lineStart_ = 0;  // the output's size where the current line began
    std::string firstHeader_;  // the names line the output opened with
};

}  // namespace ssfconvert
