// A cell as the API writes it: its text under the library's rendering
// rules (never a rule of the viewer's own), its plain value, and for the
// inspector the module's fields as delivered.  A renderer holds one
// scratch text, so a shown text lives until its next call.
#include "cell_json.h"

#include <vector>

#include "rows_json.h"

namespace ssfview {
namespace {

using ssfreader::Cell;
using ssfreader::CellKind;
using ssfreader::NumberFormat;

// Appends two lowercase digits per byte, high half first: 0x4F 0x0A becomes "4f0a". It does not
// clear out, so callers empty the scratch text first.
void AppendHex(const uint8_t* bytes, size_t size, std::string* out) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        out->push_back(kHex[bytes[i] >> 4]);
        out->push_back(kHex[bytes[i] & 0xF]);
    }
}

const char* MeaningName(ssfreader::ValueKind kind) {
    switch (kind) {
    case ssfreader::ValueKind::Date: return "date";
    case ssfreader::ValueKind::Time: return "time";
    case ssfreader::ValueKind::Number: break;
    }
    return "number";
}

}  // namespace

// The table is built on the first call, and C++ runs that initialization once even when threads
// race for it. Index 0 stays empty because columns count from 1; column 0 and a column past the
// last both give an empty text. The reference stays valid because both objects are static.
const std::string& CachedColumnName(uint16_t column) {
    static const std::vector<std::string> names = [] {
        const uint16_t last = ssfreader::MaxColumns();
        std::vector<std::string> all(last + 1u);
        for (uint16_t c = 1; c <= last; ++c) all[c] = ssfreader::ColumnName(c);
        return all;
    }();
    static const std::string none;
    return column < names.size() ? names[column] : none;
}

const char* KindName(CellKind kind) {
    switch (kind) {
    case CellKind::Text: return "text";
    case CellKind::Number: return "number";
    case CellKind::Empty: break;
    }
    return "empty";
}

CellRenderer::CellRenderer(ssfreader::TextEncoding encoding, std::string currency)
    : decoder_(encoding) {
    formatted_.style = ssfreader::ValueStyle::Formatted;
    // Copied here because the second style moves the parameter; in the other order this one would
    // take a moved-from text.
    formatted_.currency = currency;
    plain_.style = ssfreader::ValueStyle::Plain;
    plain_.currency = std::move(currency);
}

// Returns a reference to scratch_, so the text is also lost after WriteValue on a number and after
// WriteDetails. An empty cell gives an empty text.
const std::string& CellRenderer::ShownText(const Cell& cell) {
    scratch_.clear();
    if (cell.kind == CellKind::Text)
        decoder_.Append(cell.text, &scratch_);
    else if (cell.kind == CellKind::Number)
        ssfreader::AppendNumber(cell.number, formatted_, &scratch_);
    return scratch_;
}

// The order of calls matters: ShownText fills scratch_, Narrow measures that text, and WriteValue
// then overwrites it for a number. The narrowed text has its own buffer, so it can still be
// written last.
void CellRenderer::WriteCell(const Cell& cell, JsonWriter* json, size_t width) {
    json->Key("column").String(CachedColumnName(cell.column));
    json->Key("kind").String(KindName(cell.kind));
    if (cell.kind == CellKind::Empty) return;
    json->Key("text").String(ShownText(cell));
    bool narrowed = Narrow(cell, width);
    json->Key("value");
    WriteValue(cell, json);
    json->Key("alignment").Uint(cell.alignment);
    json->Key("attributes").Uint(cell.attributes);
    if (narrowed) json->Key("narrowed").String(narrowed_);
}

// Takes the same steps as WriteCell, but position replaces the keys: text, value, alignment,
// attributes, kind. The narrowed text comes sixth, and only when there is one, so the earlier
// positions stay fixed.
void CellRenderer::WriteCellArray(const Cell& cell, JsonWriter* json, size_t width) {
    if (cell.kind == CellKind::Empty) {
        json->Null();
        return;
    }
    json->BeginArray().String(ShownText(cell));
    bool narrowed = Narrow(cell, width);
    WriteValue(cell, json);
    json->Uint(cell.alignment).Uint(cell.attributes).String(KindName(cell.kind));
    if (narrowed) json->String(narrowed_);
    json->EndArray();
}

// Needs scratch_ to still hold the cell's shown text. A width of 0 means no limit, and a number
// that just fits is left alone: at width 8, a size of 8 returns false and 9 fills narrowed_.
bool CellRenderer::Narrow(const Cell& cell, size_t width) {
    if (cell.kind != CellKind::Number || width == 0 || scratch_.size() <= width) return false;
    narrowed_.clear();
    ssfreader::AppendNumberInWidth(cell.number, formatted_.style, scratch_, width, &narrowed_);
    return true;
}

// The plain value: the text itself (scratch_ holds it, from ShownText),
// the ISO text of a date, date-time or time as plain rendering gives it,
// or else the number stored.
void CellRenderer::WriteValue(const Cell& cell, JsonWriter* json) {
    if (cell.kind == CellKind::Text) {
        json->String(scratch_);
        return;
    }
    // Each number is rendered plainly first, because AppendNumber's result is what tells a
    // calendar value. For other numbers that text is dropped and the double is written.
    scratch_.clear();
    if (ssfreader::IsCalendar(ssfreader::AppendNumber(cell.number, plain_, &scratch_)))
        json->String(scratch_);
    else
        json->Double(ssfreader::StoredDouble(cell.number.value));
}

// Adds keys to an object the caller has open, as AnswerCell does after WriteCell. An empty cell
// gets only the three position keys.
void CellRenderer::WriteDetails(const Cell& cell, JsonWriter* json) {
    json->Key("block").Uint(cell.block);
    json->Key("blockRow").Uint(cell.row);
    json->Key("columnNumber").Uint(cell.column);
    scratch_.clear();
    if (cell.kind == CellKind::Text) {
        // These are the bytes before decoding, so the length below can differ from that of the
        // shown text.
        AppendHex(reinterpret_cast<const uint8_t*>(cell.text.data()), cell.text.size(),
                  &scratch_);
        json->Key("stored").BeginObject()
            .Key("length").Uint(cell.text.size())
            .Key("hex").String(scratch_)
            .EndObject();
        return;
    }
    if (cell.kind != CellKind::Number) return;
    const NumberFormat& n = cell.number;
    AppendHex(n.value, sizeof n.value, &scratch_);
    json->Key("number").BeginObject()
        .Key("display").Uint(n.display)
        .Key("flags").Uint(n.flags)
        .Key("percent").Bool((n.flags & SSF_DISPLAY_PERCENT) != 0)
        .Key("precision").Uint(n.precision)
        .Key("meaning").String(MeaningName(ssfreader::KindOf(n)))
        .Key("stored").String(scratch_);
    scratch_.clear();
    // The stored double goes out as a text here, while WriteValue gives it as a JSON number.
    ssfreader::AppendShortest(ssfreader::StoredDouble(n.value), &scratch_);
    json->Key("raw").String(scratch_).EndObject();
}

void WriteRowCount(const Document& document, JsonWriter* json) {
    std::optional<uint64_t> rows = document.index().rowCount();
    // Null keeps an unknown count apart from a sheet of 0 rows.
    if (rows)
        json->Uint(*rows);
    else
        json->Null();
}

void WriteDocument(const Document& document, JsonWriter* json) {
    const ssfreader::Sheet& sheet = document.sheet();
    json->BeginObject();
    json->Key("id").Uint(document.id());
    json->Key("name").String(document.name());
    json->Key("served").Bool(document.served());
    json->Key("revision").Uint(document.revision());
    json->Key("size").Uint(sheet.fileSize);
    json->Key("version");
    if (document.served())
        json->Uint(sheet.version);
    else
        json->Null();
    json->Key("columns");
    WriteColumns(sheet, {1, static_cast<uint16_t>(sheet.columns.size())}, json);
    json->Key("rowCount");
    WriteRowCount(document, json);
    json->Key("rowsSeen").Uint(document.index().rowsSeen());
    json->Key("error");
    // An empty text means no damage. The failure to open is tested first, so damage is reported
    // only for a served document.
    std::string damage = document.damage();
    if (!document.served())
        WriteError(document.openError(), json);
    else if (!damage.empty())
        WriteError({ssfreader::Status::Damaged, damage}, json);
    else
        json->Null();
    json->EndObject();
}

}  // namespace ssfview
