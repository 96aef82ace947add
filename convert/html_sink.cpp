// HTML: one standalone page for the whole output, one table per
// document.  The page opens with the first document and closes in
// Finish.  Columns take the file's widths in ch (9 when it sets none);
// a cell's alignment and text attributes become classes; every text is
// escaped, so markup in a cell shows as text.  Cells keep their spaces
// and line breaks (white-space: pre-wrap), since texts are never
// trimmed.
#include "ssf/escape.h"
#include "stream_sink.h"

namespace ssfconvert {
namespace {

constexpr const char* kPageStart =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"generator\" content=\"ssfcat\">\n<title>";
constexpr const char* kStyle =
    "</title>\n<style>\n"
    "body{font-family:sans-serif;margin:1em}\n"
    "table{border-collapse:collapse;table-layout:fixed;margin-bottom:2em}\n"
    "caption{text-align:left;font-weight:bold;padding:.3em 0}\n"
    "th,td{border:1px solid #ccc;padding:0 .25em;overflow:hidden;"
    "white-space:pre-wrap;vertical-align:top;font-family:monospace}\n"
    "th{background:#f3f3f3;color:#555;font-weight:normal}\n"
    "tbody th{text-align:right}\n"
    ".l{text-align:left}.c{text-align:center}.r{text-align:right}\n"
    ".b{font-weight:bold}.i{font-style:italic}.u{text-decoration:underline}\n"
    "tr.block th{text-align:left}\n"
    ".failed{color:#a00}\n"
    "</style>\n</head>\n<body>\n";
constexpr const char* kPageEnd = "</body>\n</html>\n";
constexpr uint32_t kRowHeaderWidth = 6;  // ch, for row numbers to 65535

// Any value other than center or right, known or not, falls back to left.
const char* AlignmentClass(uint8_t alignment) {
    switch (alignment) {
    case SSF_ALIGN_CENTER: return "c";
    case SSF_ALIGN_RIGHT: return "r";
    default: return "l";
    }
}

class HtmlSink final : public StreamSink {
public:
    using StreamSink::StreamSink;

    bool OnCell(const Cell& cell) override {
        line_.clear();
        if (!rowOpen_) OpenRow();
        line_.append("<td class=\"");
        line_.append(AlignmentClass(cell.alignment));
        if (cell.attributes & SSF_ATTR_BOLD) line_.append(" b");
        if (cell.attributes & SSF_ATTR_ITALIC) line_.append(" i");
        if (cell.attributes & SSF_ATTR_UNDERLINE) line_.append(" u");
        line_.append("\">");
        if (cell.kind != CellKind::Empty) AppendHtmlText(RenderCell(cell), &line_);
        line_.append("</td>");
        out_->Write(line_);
        return ok();
    }

    void OnRowEnd(uint32_t, uint16_t) override {
        line_.clear();
        if (!rowOpen_) OpenRow();
        rowOpen_ = false;
        line_.append("</tr>\n");
        out_->Write(line_);
        RowEnded();
    }

    // A document that could not be opened says so where its table
    // would be, so that a page of no documents is still a page.
    void NotOpened(const std::string& path, const Result& why) override {
        line_.clear();
        OpenPage(path);
        line_.append("<p class=\"failed\">");
        AppendHtmlText(why.message, &line_);
        line_.append("</p>\n");
        out_->Write(line_);
    }

    // Writes a complete row of its own and leaves rowOpen_ alone, so it must come between rows.
    void OnBlock(uint16_t block) override {
        line_ = "<tr class=\"block\"><th colspan=\"";
        // The range is inclusive and the row-number column adds one: columns 0 to 2 span 2 - 0 + 2
        // = 4.
        AppendUnsigned(last() - first() + 2u, &line_);
        line_.append("\">block ");
        AppendUnsigned(block, &line_);
        line_.append("</th></tr>\n");
        out_->Write(line_);
    }

private:
    void BeginDocument() override {
        line_.clear();
        OpenPage(document_.name);
        uint64_t total = kRowHeaderWidth;
        for (uint16_t c = first(); c <= last(); ++c) total += ShownWidth(c);
        line_.append("<table style=\"width:");
        AppendUnsigned(total, &line_);
        line_.append("ch\">\n<caption>");
        AppendHtmlText(document_.path == "-" ? "standard input" : document_.path, &line_);
        line_.append("</caption>\n<colgroup><col style=\"width:");
        AppendUnsigned(kRowHeaderWidth, &line_);
        line_.append("ch\">");
        for (uint16_t c = first(); c <= last(); ++c) {
            line_.append("<col style=\"width:");
            AppendUnsigned(ShownWidth(c), &line_);
            line_.append("ch\">");
        }
        line_.append("</colgroup>\n<thead><tr><th></th>");
        for (uint16_t c = first(); c <= last(); ++c) {
            line_.append("<th>");
            AppendHtmlText(ColumnOf(c).name, &line_);
            line_.append("</th>");
        }
        line_.append("</tr></thead>\n<tbody>\n");
        out_->Write(line_);
        rowOpen_ = false;
    }

    void EndDocument() override {
        // A read that stops partway through a row gets no OnRowEnd, so the row is closed here
        // before the table is.
        if (rowOpen_) out_->Write("</tr>\n");
        rowOpen_ = false;
        out_->Write("</tbody>\n</table>\n");
    }

    void FinishOutput() override {
        line_.clear();
        OpenPage("ssfcat");
        line_.append(kPageEnd);
        out_->Write(line_);
    }

    // The page's start, before its first table or note, titled by name.
    void OpenPage(std::string_view name) {
        if (pageOpen_) return;
        pageOpen_ = true;
        line_.append(kPageStart);
        AppendHtmlText(name, &line_);
        line_.append(kStyle);
    }

    // Numbered over the whole file; a block's start has its own line.
    void OpenRow() {
        rowOpen_ = true;
        line_.append("<tr><th>");
        AppendUnsigned(fileRow(), &line_);
        line_.append("</th>");
    }

    std::string line_;
    bool rowOpen_ = false;
    bool pageOpen_ = false;
};

}  // namespace

std::unique_ptr<Sink> MakeHtmlSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<HtmlSink>(options, out);
}

}  // namespace ssfconvert
