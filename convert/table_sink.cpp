// The terminal table: a header of column letters, then each row with its
// number in a gutter and each cell in its column's width (the shown
// width, see ShownWidth) in display cells, aligned as the cell says, the
// way a spreadsheet shows it:
//   - a text wider than its column spills into the empty cells beside it
//     (to the right, or to the left when right-aligned), and a text cut
//     at the edge of its room ends with an ellipsis;
//   - numbers never spill: a general number too wide for its column
//     shows fewer decimals (then fewer digits), and #s when even that
//     does not fit.
// Wide characters take two cells and combining marks none; control
// characters (which could move the cursor or start an escape sequence)
// are shown as their Unicode control pictures, and bytes that are not
// UTF-8 as U+FFFD.  Spaces are held back until something follows them,
// so no line ends in padding.
//
// On a terminal the caller may give a line width: the columns that do
// not fit in it are left out and a last line names them; and terminal
// styles for bold, italic and underline, which take no cells.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ssf/escape.h"
#include "ssf/utf8.h"
#include "stream_sink.h"

namespace ssfconvert {
namespace {

// The row numbers' gutter holds the digits of a block's largest row; a
// file's later blocks number on past it (see OnBlock).
constexpr size_t kGutter = 5;
constexpr uint64_t kBlockRows = 65536;  // a row's number within a block is one word
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026, one cell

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

// The terminal's select-graphic-rendition sequence for the attributes.
std::string StyleStart(uint8_t attributes) {
    std::string sequence = "\x1b[";
    if (attributes & SSF_ATTR_BOLD) sequence.append("1;");
    if (attributes & SSF_ATTR_ITALIC) sequence.append("3;");
    if (attributes & SSF_ATTR_UNDERLINE) sequence.append("4;");
    sequence.back() = 'm';
    return sequence;
}

// A text that spills to the right, held until the next non-empty cell
// (or the row's end) says how much room it has.
struct HeldText {
    std::string text;
    uint8_t attributes = 0;
    size_t room = 0;  // its column and the empty cells after it
};

class TableSink final : public StreamSink {
public:
    using StreamSink::StreamSink;

    bool OnCell(const Cell& cell) override {
        if (!rowStarted_) StartRow();
        if (cell.column < first() || cell.column > lastShown_) return ok();
        const size_t width = WidthOf(cell.column);
        lastColumn_ = cell.column;
        if (cell.kind == CellKind::Empty) {
            if (held_)
                held_->room += 1 + width;
            else
                pendingSpaces_ += 1 + width;
            return ok();
        }
        ReleaseHeld();
        ++pendingSpaces_;  // the column separator
        if (cell.kind == CellKind::Number)
            PutNumber(cell, width);
        else
            PutText(RenderCell(cell), width, cell.alignment, cell.attributes);
        return ok();
    }

    void OnRowEnd(uint32_t, uint16_t) override {
        if (!rowStarted_) StartRow();
        if (held_)
            for (uint16_t c = lastColumn_ + 1; c <= lastShown_; ++c) held_->room += 1 + WidthOf(c);
        ReleaseHeld();
        EndLine();
        RowEnded();
    }

    // A block's rows may number past what the gutter holds: the gutter
    // widens for them, and the header of letters is shown again over it,
    // so that every column stays under its letter and every line fits.
    void OnBlock(uint16_t block) override {
        std::string line = "-- block ";
        AppendUnsigned(block, &line);
        line.append(" --");
        PutRaw(line);
        EndLine();
        std::string largest;
        AppendUnsigned(fileRow() + kBlockRows - 1, &largest);
        if (largest.size() <= gutter_) return;
        gutter_ = largest.size();
        lastShown_ = std::min(lastShown_, LastColumnThatFits());
        PutHeader();
    }

private:
    void BeginDocument() override {
        if (options_.labelFiles) {
            if (documents_ > 1) out_->Put('\n');
            std::string title = "==> ";
            title.append(document_.path == "-" ? "standard input" : document_.path);
            title.append(" <==");
            PutFitted(title, std::min(title.size(), LineWidth()), SSF_ALIGN_LEFT, 0, true);
            EndLine();
        }
        gutter_ = kGutter;
        lastShown_ = LastColumnThatFits();
        PutHeader();
    }

    void PutHeader() {
        pendingSpaces_ = gutter_;
        for (uint16_t c = first(); c <= lastShown_; ++c) {
            ++pendingSpaces_;
            PutFitted(ColumnOf(c).name, WidthOf(c), SSF_ALIGN_CENTER, 0, false);
        }
        EndLine();
    }

    void EndDocument() override {
        if (lastShown_ >= last()) return;
        PutRaw(LeftOutNote());
        EndLine();
    }

    // The line that names the columns left out, in the longest form that
    // fits the line: a pager that meets a line wider than the terminal
    // waits instead of quitting.
    std::string LeftOutNote() const {
        std::string count;
        AppendUnsigned(last() - lastShown_, &count);
        const std::string from = ColumnOf(lastShown_ + 1).name;
        const std::string to = ColumnOf(last()).name;
        const std::string range = from + ":" + to;
        const std::string forms[] = {
            "(" + count + (last() - lastShown_ == 1 ? " more column, " : " more columns, ") +
                (from == to ? from : from + " to " + to) + ", not shown: see them with --columns " +
                range + ")",
            "(" + count + " more: --columns " + range + ")",
            "(+" + count + ")",
        };
        for (const std::string& form : forms)
            if (form.size() <= LineWidth()) return form;
        return std::string();
    }

    // The width of a line: the terminal's, or unbounded.
    size_t LineWidth() const { return options_.tableWidth == 0 ? SIZE_MAX : options_.tableWidth; }

    // A column's width in the table: its shown width, except that a first
    // column wider than the line is narrowed to fit it.
    size_t WidthOf(uint16_t column) const {
        const size_t width = ShownWidth(column);
        if (column != first() || gutter_ + 1 + width <= LineWidth()) return width;
        return LineWidth() > gutter_ + 1 ? LineWidth() - gutter_ - 1 : 0;
    }

    // The last column whose line still fits the width asked for (every
    // column without one); at least the first, which is then cut.
    uint16_t LastColumnThatFits() const {
        if (options_.tableWidth == 0) return last();
        size_t used = gutter_;
        for (uint16_t c = first(); c <= last(); ++c) {
            used += 1 + ShownWidth(c);
            if (used > options_.tableWidth) return c > first() ? c - 1 : first();
        }
        return last();
    }

    // Numbered over the whole file; a block's start has its own line.
    void StartRow() {
        rowStarted_ = true;
        lastColumn_ = first() - 1;
        std::string number;
        AppendUnsigned(fileRow(), &number);
        pendingSpaces_ = number.size() < gutter_ ? gutter_ - number.size() : 0;
        PutRaw(number);
    }

    void EndLine() {
        pendingSpaces_ = 0;
        rowStarted_ = false;
        out_->Put('\n');
    }

    void FlushSpaces() {
        static constexpr std::string_view kSpaces =
            "                                                                ";
        while (pendingSpaces_ > 0) {
            size_t n = std::min(pendingSpaces_, kSpaces.size());
            out_->Write(kSpaces.substr(0, n));
            pendingSpaces_ -= n;
        }
    }

    void PutRaw(std::string_view text) {
        FlushSpaces();
        out_->Write(text);
    }

    void PutStyled(std::string_view text, uint8_t attributes) {
        FlushSpaces();
        const bool styled = options_.tableStyles &&
                            (attributes & (SSF_ATTR_BOLD | SSF_ATTR_ITALIC | SSF_ATTR_UNDERLINE));
        if (styled) out_->Write(StyleStart(attributes));
        out_->Write(text);
        if (styled) out_->Write("\x1b[0m");
    }

    // Appends to shown_ the text as a terminal may show it, up to width
    // cells; returns the cells taken.  *cut says whether text was left.
    size_t AppendShown(std::string_view text, size_t width, bool* cut) {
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

    // Makes shown_ the text in at most width cells, its last cell an
    // ellipsis when it is cut and ellipsis is asked for; returns the
    // cells it takes.
    size_t Fit(std::string_view text, size_t width, bool ellipsis) {
        shown_.clear();
        bool cut;
        size_t cells = AppendShown(text, width, &cut);
        if (!cut || !ellipsis || width == 0) return cells;
        shown_.clear();
        cells = AppendShown(text, width - 1, &cut);
        shown_.append(kEllipsis);
        return cells + 1;
    }

    // Writes text in width cells (cut with an ellipsis when ellipsis is
    // set), aligned; returns nothing, leaves the room after it pending.
    void PutFitted(std::string_view text, size_t width, uint8_t alignment,
                   uint8_t attributes, bool ellipsis) {
        std::string_view shown = text;
        size_t cells = text.size();
        if (!IsPrintableAscii(text) || cells > width) {
            cells = Fit(text, width, ellipsis);
            shown = shown_;
        }
        size_t room = width - cells;
        size_t before = alignment == SSF_ALIGN_RIGHT    ? room
                        : alignment == SSF_ALIGN_CENTER ? room / 2
                                                        : 0;
        pendingSpaces_ += before;
        PutStyled(shown, attributes);
        pendingSpaces_ += room - before;
    }

    // Display cells of a text as Fit would show it whole.
    size_t CellsOf(std::string_view text) {
        if (IsPrintableAscii(text)) return text.size();
        return Fit(text, SIZE_MAX, false);
    }

    void PutText(const std::string& text, size_t width, uint8_t alignment, uint8_t attributes) {
        const size_t cells = CellsOf(text);
        if (cells <= width) {
            PutFitted(text, width, alignment, attributes, false);
            return;
        }
        if (alignment == SSF_ALIGN_RIGHT) {
            // Into the empty cells on its left, keeping one space after
            // whatever comes before.
            const size_t spare = pendingSpaces_ > 1 ? pendingSpaces_ - 1 : 0;
            const size_t take = std::min(spare, cells - width);
            pendingSpaces_ -= take;
            PutFitted(text, width + take, alignment, attributes, true);
            return;
        }
        held_.emplace();
        held_->text = text;
        held_->attributes = attributes;
        held_->room = width;
    }

    void ReleaseHeld() {
        if (!held_) return;
        HeldText held = std::move(*held_);
        held_.reset();
        PutFitted(held.text, held.room, SSF_ALIGN_LEFT, held.attributes, true);
    }

    void PutNumber(const Cell& cell, size_t width) {
        const std::string& text = RenderCell(cell);
        if (text.size() <= width) {
            PutFitted(text, width, cell.alignment, 0, false);
            return;
        }
        narrowed_.clear();
        AppendNumberInWidth(cell.number, render().style, text, width, &narrowed_);
        PutFitted(narrowed_, width, cell.alignment, 0, false);
    }

    std::string shown_;
    std::string narrowed_;
    std::optional<HeldText> held_;
    size_t pendingSpaces_ = 0;
    size_t gutter_ = kGutter;  // digits the row numbers have room for
    bool rowStarted_ = false;
    uint16_t lastShown_ = 0;   // the last column that fits the line
    uint16_t lastColumn_ = 0;  // the last position seen in this row
};

}  // namespace

std::unique_ptr<Sink> MakeTableSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<TableSink>(options, out);
}

}  // namespace ssfconvert
