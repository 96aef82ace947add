// How the byte formats turn a cell into text: a number rendered in the
// options' style, a text decoded from the options' encoding.  Making is
// const and pure, so a pipelined read makes the texts of many cells on
// other threads and offers each made text with its cell; the sink then
// copies it instead of making it again.
#pragma once

#include <string>
#include <string_view>

#include "sink.h"

namespace ssfconvert {

class CellText {
public:
    explicit CellText(const ConvertOptions& options)
        : render_(options.render()), decoder_(options.encoding) {}

    // Appends the cell's text as UTF-8, nothing for an empty cell; for a
    // number, the kind of text it is.
    TextKind Make(const Cell& cell, std::string* out) const {
        if (cell.kind == CellKind::Number) return AppendNumber(cell.number, render_, out);
        if (cell.kind == CellKind::Text) decoder_.Append(cell.text, out);
        return TextKind::Shown;
    }

    // The same, taking the text made ahead when it is this cell's.
    TextKind Append(const Cell& cell, std::string* out) const {
        if (&cell != offered_.cell) return Make(cell, out);
        out->append(offered_.text);
        return offered_.kind;
    }

    // The text made ahead of the cell about to be delivered (its address
    // tells it from any other); Offer({}) withdraws it.
    struct Made {
        const Cell* cell = nullptr;
        std::string_view text;
        TextKind kind = TextKind::Shown;
    };
    void Offer(const Made& made) { offered_ = made; }

    const RenderOptions& render() const { return render_; }

private:
    RenderOptions render_;
    TextDecoder decoder_;
    Made offered_;
};

}  // namespace ssfconvert
