// How documents and cells read in the JSON API.  A cell of a window
// carries what a grid shows: its column letters, kind, text under the
// rendering rules, plain value, alignment and attributes.  The inspector's
// cell adds everything the module delivered.
#pragma once

#include <string>

#include "document.h"
#include "json.h"
#include "responses.h"
#include "ssf/reader.h"
#include "ssf/render.h"

namespace ssfview {

class CellRenderer {
public:
    CellRenderer(ssfreader::TextEncoding encoding, std::string currency);

    // The members of a window's cell (the caller opens the object).  A
    // number whose text is wider than the cell's column (`width`
    // characters; 0: no column) adds "narrowed", what the column shows
    // (ssfreader::AppendNumberInWidth).
    void WriteCell(const ssfreader::Cell& cell, JsonWriter* json, size_t width = 0);
    // A cell of the compact shape: null for an empty position, else
    // [text, value, alignment, attributes, kind], and narrowed after them
    // when there is one.
    void WriteCellArray(const ssfreader::Cell& cell, JsonWriter* json, size_t width);
    // The text the rendering rules show for the cell (empty for an empty
    // position); valid until the next call.
    const std::string& ShownText(const ssfreader::Cell& cell);
    // Adds the module's own fields: display code, flags, precision and
    // the stored bytes.
    void WriteDetails(const ssfreader::Cell& cell, JsonWriter* json);

private:
    void WriteValue(const ssfreader::Cell& cell, JsonWriter* json);
    // Sets narrowed_ from the shown text in scratch_; false when the
    // text fits.
    bool Narrow(const ssfreader::Cell& cell, size_t width);

    ssfreader::TextDecoder decoder_;
    ssfreader::RenderOptions formatted_;
    ssfreader::RenderOptions plain_;
    std::string scratch_;
    std::string narrowed_;
};

// "A" .. "AMF", made once per process (the reader's ColumnName makes a
// fresh string each time); empty past the last column.
const std::string& CachedColumnName(uint16_t column);

// "text", "number" or "empty".
const char* KindName(ssfreader::CellKind kind);

// One entry of /api/files.
void WriteDocument(const Document& document, JsonWriter* json);

// The row count as known: a number once a walk reached the end, else null.
void WriteRowCount(const Document& document, JsonWriter* json);

}  // namespace ssfview
