// The terminal table: a header of column letters, then each row with its
// number in a gutter and each cell padded or cut to its column's width
// (9 when the file sets none) in display cells, aligned as the cell says.  Wide characters take two
// cells and combining marks none; control characters (which could move
// the cursor or start an escape sequence) are shown as their Unicode
// control pictures, and bytes that are not UTF-8 as U+FFFD.  A number
// too wide for its column shows as #s rather than a cut number.  Spaces
// are held back until something follows them, so no line ends in
// padding.
#include <string_view>

#include "ssf/escape.h"
#include "stream_sink.h"
#include "ssf/utf8.h"

namespace ssfconvert {
namespace {

constexpr size_t kGutter = 5;  // digits of the largest row, 65535
constexpr char32_t kReplacement = 0xFFFD;

// What a terminal may safely show for a code point.
char32_t Shown(char32_t cp) {
    if (cp < 0x20) return 0x2400 + cp;  // control pictures
    if (cp == 0x7F) return 0x2421;
    if (cp >= 0x80 && cp < 0xA0) return kReplacement;
    return cp;
}

bool IsPrintableAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) - 0x20u >= 0x5Fu) return false;
    return true;
}

class TableSink final : public StreamSink {
public:
    using StreamSink::StreamSink;

    bool OnCell(const Cell& cell) override {
        if (!rowStarted_) StartRow(cell.row);
        if (cell.column < first() || cell.column > last()) return ok();
        const uint32_t width = ShownWidth(cell.column);
        ++pendingSpaces_;  // the column separator
        if (cell.kind == CellKind::Empty)
            pendingSpaces_ += width;
        else
            PutFitted(RenderCell(cell), width, cell.alignment,
                      cell.kind == CellKind::Number);
        return ok();
    }

    void OnRowEnd(uint32_t row, uint16_t) override {
        if (!rowStarted_) StartRow(row);
        EndLine();
    }

    void OnBlock(uint16_t block) override {
        std::string line = "-- block ";
        AppendUnsigned(block, &line);
        line.append(" --");
        PutText(line);
        EndLine();
    }

private:
    void BeginDocument() override {
        if (options_.labelFiles) {
            if (documents_ > 1) out_->Put('\n');
            std::string title = "==> ";
            title.append(document_.path == "-" ? "standard input" : document_.path);
            title.append(" <==");
            PutFitted(title, title.size(), SSF_ALIGN_LEFT, false);
            EndLine();
        }
        pendingSpaces_ = kGutter;
        for (uint16_t c = first(); c <= last(); ++c) {
            ++pendingSpaces_;
            PutFitted(ColumnOf(c).name, ShownWidth(c), SSF_ALIGN_CENTER, false);
        }
        EndLine();
    }

    void StartRow(uint32_t row) {
        rowStarted_ = true;
        std::string number;
        AppendUnsigned(row, &number);
        pendingSpaces_ = number.size() < kGutter ? kGutter - number.size() : 0;
        PutText(number);
    }

    void EndLine() {
        pendingSpaces_ = 0;
        rowStarted_ = false;
        out_->Put('\n');
    }

    void PutText(std::string_view text) {
        static constexpr std::string_view kSpaces =
            "                                                                ";
        while (pendingSpaces_ > 0) {
            size_t n = std::min(pendingSpaces_, kSpaces.size());
            out_->Write(kSpaces.substr(0, n));
            pendingSpaces_ -= n;
        }
        out_->Write(text);
    }

    // Makes shown_ the text as a terminal may show it, cut to width
    // cells; returns the cells it takes.  *cut says whether it was cut.
    size_t Fit(std::string_view text, size_t width, bool* cut) {
        shown_.clear();
        *cut = false;
        size_t cells = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            char32_t cp;
            size_t length = utf8::Decode(p, end, &cp);
            if (length == 0) {
                cp = kReplacement;
                length = 1;
            }
            cp = Shown(cp);
            size_t w = static_cast<size_t>(utf8::DisplayWidth(cp));
            if (cells + w > width) {
                *cut = true;
                break;
            }
            utf8::AppendCodePoint(cp, &shown_);
            cells += w;
            p += length;
        }
        return cells;
    }

    void PutFitted(std::string_view text, size_t width, uint8_t alignment, bool isNumber) {
        // Printable ASCII, the common case, takes a cell a byte as it is.
        std::string_view shown = text;
        size_t cells = text.size();
        bool cut = cells > width;
        if (!IsPrintableAscii(text)) {
            cells = Fit(text, width, &cut);
            shown = shown_;
        } else if (cut) {
            cells = width;
            shown = text.substr(0, width);
        }
        if (cut && isNumber) {
            shown_.assign(width, '#');
            shown = shown_;
            cells = width;
        }
        size_t room = width - cells;
        size_t before = alignment == SSF_ALIGN_RIGHT    ? room
                        : alignment == SSF_ALIGN_CENTER ? room / 2
                                                        : 0;
        pendingSpaces_ += before;
        PutText(shown);
        pendingSpaces_ += room - before;
    }

    std::string shown_;
    size_t pendingSpaces_ = 0;
    bool rowStarted_ = false;
};

}  // namespace

std::unique_ptr<Sink> MakeTableSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<TableSink>(options, out);
}

}  // namespace ssfconvert
