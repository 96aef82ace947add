// The ods sink: an OpenDocument spreadsheet with one table per document,
// named as the xlsx sink names its worksheets, and a document longer than
// a sheet (1,048,576 rows) going on in another table of the next name,
// with the same columns.  Rows follow one another in the order the reader
// ends them; a cell keeps its column letters.
//
// What a cell becomes:
//   - a text: a string, bold, italic and underline from its attribute
//     bits, aligned by its alignment code; a line break starts a new
//     paragraph, a tab is a tab, runs of spaces are kept (as text:s), and
//     a character XML cannot hold becomes U+FFFD;
//   - a number: a float (a percentage with the percent flag, a currency
//     of the --currency symbol for display code 3) in the shortest form
//     that reads back as the same double, with a number style of the
//     display code and decimals, as the xlsx sink formats it;
//   - a date: a date (office:date-value) of the plain style's text: the
//     day, and the time of day where the value has one;
//   - a time: a time (office:time-value) of the time of day when the
//     value has no day, and otherwise a date with its day and a time
//     style, so nothing is lost;
//   - a date or time outside years 1 to 9999: the plain number;
//   - a non-finite value: nothing, like an empty position.
// Runs of empty cells and rows are written as repeats.
//
// The package.  content.xml must declare its styles before the tables,
// but the styles are known only once every cell is written: the tables
// are spooled as they come and the styles put ahead of them at the
// finish, and the package is written in one pass: mimetype first and
// stored, then content.xml, then the other parts.  Memory stays flat,
// and the same cells give the same bytes: no part carries a time, and
// the generator is the converter's name and version.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "file_sinks.h"
#include "sheet_cells.h"
#include "spooled_part.h"
#include "zip_writer.h"

namespace ssfconvert {
namespace {

constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.spreadsheet";
// A column's width: its stored characters at 7 pixels of 96 to the inch.
constexpr double kInchesPerCharacter = 7.0 / 96.0;

constexpr std::string_view kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " office:version=\"1.3\"";
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kBodyEnd = "</office:spreadsheet></office:body></office:document-content>";

// ---- XML text ------------------------------------------------------------

void AppendEscaped(std::string_view text, std::string* out) {
    AppendXmlText(text, XmlForbidden::Replaced, out);
}

void AppendSpaces(size_t count, std::string* out) {
    out->append("<text:s");
    if (count > 1) out->append(" text:c=\"" + std::to_string(count) + "\"");
    out->append("/>");
}

// A text as paragraphs: a line feed, carriage return or both end one; a
// tab is text:tab; a space is itself only between two other characters
// of a paragraph, any other run of spaces text:s (a reader collapses
// them otherwise).
void AppendParagraphs(std::string_view text, std::string* out) {
    out->append("<text:p>");
    size_t start = 0;  // of the current paragraph's pending characters
    auto flush = [&](size_t to) { AppendEscaped(text.substr(start, to - start), out); };
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        if (c == '\n' || c == '\r') {
            flush(at);
            at += c == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
            out->append("</text:p><text:p>");
            start = at;
        } else if (c == '\t') {
            flush(at);
            out->append("<text:tab/>");
            start = ++at;
        } else if (c == ' ') {
            size_t end = text.find_first_not_of(' ', at);
            if (end == std::string_view::npos) end = text.size();
            bool inside = at > 0 && end < text.size() && std::string_view(" \t\r\n").find(text[at - 1]) ==
                                                             std::string_view::npos &&
                          std::string_view("\t\r\n").find(text[end]) == std::string_view::npos;
            flush(inside ? at + 1 : at);
            size_t spaces = end - at - (inside ? 1 : 0);
            if (spaces > 0) AppendSpaces(spaces, out);
            start = at = end;
        } else {
            ++at;
        }
    }
    flush(text.size());
    out->append("</text:p>");
}

// "HH:MM:SS" as an ISO 8601 duration: PTHHhMMmSSs.
std::string Duration(std::string_view clock) {
    return "PT" + std::string(clock.substr(0, 2)) + "H" + std::string(clock.substr(3, 2)) + "M" +
           std::string(clock.substr(6, 2)) + "S";
}

// ---- Styles ----------------------------------------------------------------

std::string NumberElement(const FormatKey& key, bool grouping) {
    const std::string decimals = std::to_string(key.decimals);
    std::string e = "<number:number number:decimal-places=\"" + decimals +
                    "\" number:min-decimal-places=\"" + decimals + "\" number:min-integer-digits=\"1\"";
    if (grouping) e += " number:grouping=\"true\"";
    return e + "/>";
}

// The data style of a key, named name; empty for General.
std::string DataStyle(const FormatKey& key, const std::string& name, const std::string& currency) {
    const std::string named = " style:name=\"" + name + "\">";
    std::string symbol;
    AppendEscaped(currency, &symbol);
    Style shown = ShownStyle(key);
    switch (shown) {
    case Style::General: return {};
    case Style::Date:
        return "<number:date-style" + named +
               "<number:year number:style=\"long\"/><number:text>-</number:text>"
               "<number:month number:style=\"long\"/><number:text>-</number:text>"
               "<number:day number:style=\"long\"/></number:date-style>";
    case Style::Time:
        return "<number:time-style" + named +
               "<number:hours number:style=\"long\"/><number:text>:</number:text>"
               "<number:minutes number:style=\"long\"/><number:text>:</number:text>"
               "<number:seconds number:style=\"long\"/></number:time-style>";
    case Style::Scientific:
        return "<number:number-style" + named +
               "<number:scientific-number number:decimal-places=\"" + std::to_string(key.decimals) +
               "\" number:min-decimal-places=\"" + std::to_string(key.decimals) +
               "\" number:min-integer-digits=\"1\" number:min-exponent-digits=\"2\"/>"
               "</number:number-style>";
    case Style::Fixed:
    case Style::Grouped:
    case Style::Currency: break;
    }
    const bool grouping = shown != Style::Fixed;
    if (key.percent) {
        std::string prefix = shown == Style::Currency ? "<number:text>" + symbol + "</number:text>" : "";
        return "<number:percentage-style" + named + prefix + NumberElement(key, grouping) +
               "<number:text>%</number:text></number:percentage-style>";
    }
    if (shown == Style::Currency)
        return "<number:currency-style" + named + "<number:currency-symbol>" + symbol +
               "</number:currency-symbol>" + NumberElement(key, true) + "</number:currency-style>";
    return "<number:number-style" + named + NumberElement(key, grouping) + "</number:number-style>";
}

// The cell style of a key, named ce<id>, with its data style N<id>.
std::string CellStyle(const FormatKey& key, size_t id, const std::string& currency) {
    const std::string number = "N" + std::to_string(id);
    std::string data = DataStyle(key, number, currency);
    std::string style = data + "<style:style style:name=\"ce" + std::to_string(id) +
                        "\" style:family=\"table-cell\"";
    if (!data.empty()) style += " style:data-style-name=\"" + number + "\"";
    style += ">";
    static constexpr const char* kAlign[] = {nullptr, "start", "center", "end"};
    if (key.alignment != 0)
        style += std::string("<style:table-cell-properties style:text-align-source=\"fix\"/>"
                             "<style:paragraph-properties fo:text-align=\"") +
                 kAlign[key.alignment] + "\"/>";
    if (key.attributes != 0) {
        style += "<style:text-properties";
        if (key.attributes & SSF_ATTR_BOLD) style += " fo:font-weight=\"bold\"";
        if (key.attributes & SSF_ATTR_ITALIC) style += " fo:font-style=\"italic\"";
        if (key.attributes & SSF_ATTR_UNDERLINE)
            style += " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\""
                     " style:text-underline-color=\"font-color\"";
        style += "/>";
    }
    return style + "</style:style>";
}

class OdsSink final : public Sink {
public:
    OdsSink(const ConvertOptions& options, std::string path, std::string name)
        : path_(std::move(path)), name_(std::move(name)), currency_(options.currency),
          shownOptions_{ValueStyle::Formatted, options.currency},
          plainOptions_{ValueStyle::Plain, options.currency},
          decoder_(options.encoding == TextEncoding::Bytes ? TextEncoding::Utf8 : options.encoding),
          cellStyles_(FormatKey::kCount, 0) {}

    Result Open();
    Result Begin(const DocumentInfo& document) override;
    bool OnCell(const Cell& cell) override;
    void OnRowEnd(uint32_t, uint16_t) override;
    Result End(const Result& read) override;
    Result Finish(const StopToken* stop) override;
    uint64_t bytesWritten() const override { return bytes_; }
    bool writeFailed() const override { return writeFailed_; }

private:
    bool Put(std::string_view text) { return part_.Put(text) || (writeFailed_ = true, false); }
    // A cell goes straight into the spool's text, then this.
    bool Written() { return part_.Written() || (writeFailed_ = true, false); }
    void StartTable(const std::string& name);
    void EndTable();
    bool ContinueTable();
    void StartRow(uint16_t column);
    size_t CellStyleOf(const FormatKey& key);
    void PutStyleAttribute(const FormatKey& key);
    void WriteText(const Cell& cell);
    void WriteNumber(const Cell& cell);
    void PutShown(const NumberFormat& number);
    void PutFloat(const FormatKey& key, double value, const NumberFormat& number);
    void PutCalendar(const FormatKey& key, const char* type, std::string_view value,
                     const NumberFormat& number);
    std::string Head() const;
    Result WritePackage(const std::string& head, const StopToken* stop);
    Result Failure(int err) const { return IoFailure(name_, err); }

    std::string path_;
    std::string name_;  // the output, for messages
    std::string currency_;
    RenderOptions shownOptions_, plainOptions_;
    TextDecoder decoder_;
    SpooledPart part_;  // content.xml from the tables on
    bool writeFailed_ = false;

    SheetNames names_;
    DocumentInfo document_{};
    std::string sheetBase_;
    uint32_t row_ = 0;           // table row of the arriving cells (0-based)
    uint32_t emptyRows_ = 0;     // rows ended without cells, not yet written
    bool rowOpen_ = false;
    bool tableHasRow_ = false;
    uint16_t nextColumn_ = 1;    // of the open row
    std::vector<size_t> cellStyles_;  // by FormatKey::Index: 0 none, else id
    std::vector<FormatKey> styleKeys_;  // by id - 1
    std::vector<std::string> styleAttributes_;  // by id - 1
    std::vector<uint32_t> columnWidths_;  // by column style id - 1
    std::string value_, shown_, iso_;
    uint64_t bytes_ = 0;
};

Result OdsSink::Open() {
    if (!part_.Open(path_)) return Failure(part_.error());
    Put("<office:body><office:spreadsheet>");
    return {};
}

void OdsSink::StartTable(const std::string& name) {
    row_ = emptyRows_ = 0;
    rowOpen_ = tableHasRow_ = false;
    std::string head = "<table:table table:name=\"";
    AppendEscaped(name, &head);
    head += "\">";
    // Columns before the range keep the default width; those in it one
    // column element per run of equal widths.
    const std::vector<Column>& columns = document_.sheet->columns;
    uint16_t first = document_.columns.first;
    uint16_t last = std::min<uint16_t>(document_.columns.last, static_cast<uint16_t>(columns.size()));
    auto repeated = [](uint32_t count) {
        return count > 1 ? " table:number-columns-repeated=\"" + std::to_string(count) + "\"" : std::string();
    };
    if (first > 1) head += "<table:table-column" + repeated(first - 1u) + "/>";
    for (uint16_t at = first; at <= last;) {
        uint32_t width = ShownWidth(columns[at - 1].width);
        uint16_t end = at;
        while (end < last && ShownWidth(columns[end].width) == width) ++end;
        size_t id = std::find(columnWidths_.begin(), columnWidths_.end(), width) - columnWidths_.begin();
        if (id == columnWidths_.size()) columnWidths_.push_back(width);
        head += "<table:table-column table:style-name=\"co" + std::to_string(id + 1) + "\"" +
                repeated(end - at + 1u) + "/>";
        at = static_cast<uint16_t>(end + 1);
    }
    // The columns of the range the sheet gives no width, so that the
    // columns cover every cell (a table holds one at least).
    uint32_t declared = first - 1u + (last >= first ? last - first + 1u : 0u);
    uint32_t wanted = std::max<uint32_t>(document_.columns.last, 1);
    if (wanted > declared) head += "<table:table-column" + repeated(wanted - declared) + "/>";
    Put(head);
}

void OdsSink::EndTable() {
    if (rowOpen_) OnRowEnd(0, 0);
    // A table holds at least one row.
    if (!tableHasRow_) Put("<table:table-row><table:table-cell/></table:table-row>");
    Put("</table:table>");
}

// The document goes on in the next table once one is full, its rows
// keeping their distances.
bool OdsSink::ContinueTable() {
    uint32_t row = row_ - kMaxSheetRows;
    EndTable();
    StartTable(names_.Unique(sheetBase_));
    row_ = emptyRows_ = row;
    return part_.error() == 0;
}

Result OdsSink::Begin(const DocumentInfo& document) {
    document_ = document;
    sheetBase_ = SheetNameBase(document.name);
    StartTable(names_.Unique(sheetBase_));
    return part_.error() == 0 ? Result{} : Failure(part_.error());
}

void OdsSink::StartRow(uint16_t column) {
    if (!rowOpen_) {
        if (emptyRows_ > 0) {
            std::string rows = "<table:table-row";
            if (emptyRows_ > 1) rows += " table:number-rows-repeated=\"" + std::to_string(emptyRows_) + "\"";
            Put(rows + "><table:table-cell/></table:table-row>");
            emptyRows_ = 0;
        }
        Put("<table:table-row>");
        rowOpen_ = tableHasRow_ = true;
        nextColumn_ = 1;
    }
    if (column > nextColumn_) {
        uint32_t gap = column - nextColumn_;
        Put(gap > 1 ? "<table:table-cell table:number-columns-repeated=\"" + std::to_string(gap) + "\"/>"
                    : std::string("<table:table-cell/>"));
    }
    nextColumn_ = static_cast<uint16_t>(column + 1);
}

void OdsSink::OnRowEnd(uint32_t, uint16_t) {
    if (rowOpen_) {
        Put("</table:table-row>");
        rowOpen_ = false;
    } else {
        ++emptyRows_;
    }
    ++row_;
}

bool OdsSink::OnCell(const Cell& cell) {
    if (cell.kind == CellKind::Empty) return true;
    if (cell.kind == CellKind::Number && !std::isfinite(StoredDouble(cell.number.value))) return true;
    while (row_ >= kMaxSheetRows)
        if (!ContinueTable()) return false;
    StartRow(cell.column);
    if (cell.kind == CellKind::Text) {
        WriteText(cell);
    } else {
        WriteNumber(cell);
    }
    return Written();
}

size_t OdsSink::CellStyleOf(const FormatKey& key) {
    size_t& id = cellStyles_[key.Index()];
    if (id == 0) {
        styleKeys_.push_back(key);
        id = styleKeys_.size();
        styleAttributes_.push_back(" table:style-name=\"ce" + std::to_string(id) + "\"");
    }
    return id;
}

// The style attribute of a key, none for the default (a general number
// or plain text, unaligned).
void OdsSink::PutStyleAttribute(const FormatKey& key) {
    if (key.Index() == FormatKey{}.Index()) return;
    part_.text() += styleAttributes_[CellStyleOf(key) - 1];
}

void OdsSink::WriteText(const Cell& cell) {
    shown_.clear();
    decoder_.Append(cell.text, &shown_);
    std::string& out = part_.text();
    out += "<table:table-cell office:value-type=\"string\"";
    PutStyleAttribute(TextKey(cell));
    out += '>';
    AppendParagraphs(shown_, &out);
    out += "</table:table-cell>";
}

// The end of a number, date or time cell: what the sheet shows, which
// some readers take a cell by (one without it reads as empty).
void OdsSink::PutShown(const NumberFormat& number) {
    value_.clear();
    AppendNumber(number, shownOptions_, &value_);
    std::string& out = part_.text();
    out += "><text:p>";
    AppendEscaped(value_, &out);
    out += "</text:p></table:table-cell>";
}

void OdsSink::PutFloat(const FormatKey& key, double value, const NumberFormat& number) {
    const char* type = key.percent ? "percentage" : key.style == Style::Currency ? "currency" : "float";
    std::string& out = part_.text();
    out += "<table:table-cell office:value-type=\"";
    out += type;
    out += "\" office:value=\"";
    AppendShortest(value, &out);
    out += '"';
    PutStyleAttribute(key);
    PutShown(number);
}

void OdsSink::PutCalendar(const FormatKey& key, const char* type, std::string_view value,
                          const NumberFormat& number) {
    part_.text().append("<table:table-cell office:value-type=\"").append(type).append("\" office:")
        .append(type).append("-value=\"").append(value) += '"';
    PutStyleAttribute(key);
    PutShown(number);
}

void OdsSink::WriteNumber(const Cell& cell) {
    const double value = StoredDouble(cell.number.value);
    const Style style = StyleOf(cell.number);
    if (style != Style::Date && style != Style::Time) {
        PutFloat(NumberKey(cell, style), value, cell.number);
        return;
    }
    // The plain style's text: the date, the date-time, or the time of a
    // value without a day.
    iso_.clear();
    TextKind kind = AppendNumber(cell.number, plainOptions_, &iso_);
    if (!IsCalendar(kind)) {
        PutFloat(NumberKey(cell, Style::General), value, cell.number);
    } else if (kind == TextKind::Time) {
        PutCalendar(NumberKey(cell, style), "time", Duration(iso_), cell.number);
    } else {
        PutCalendar(NumberKey(cell, style), "date", iso_, cell.number);
    }
}

Result OdsSink::End(const Result& read) {
    EndTable();
    if (part_.error() != 0) return Failure(part_.error());
    return read;
}

std::string OdsSink::Head() const {
    std::string head = std::string(kXmlDeclaration) + "<office:document-content" +
                       std::string(kNamespaces) + "><office:automatic-styles>";
    char width[32];
    for (size_t i = 0; i < columnWidths_.size(); ++i) {
        std::snprintf(width, sizeof width, "%.4fin",
                      StoredColumnWidth(columnWidths_[i]) * kInchesPerCharacter);
        head += "<style:style style:name=\"co" + std::to_string(i + 1) +
                "\" style:family=\"table-column\"><style:table-column-properties"
                " style:column-width=\"" + width + "\"/></style:style>";
    }
    for (size_t i = 0; i < styleKeys_.size(); ++i) head += CellStyle(styleKeys_[i], i + 1, currency_);
    return head + "</office:automatic-styles>";
}

Result OdsSink::Finish(const StopToken* stop) {
    Put(kBodyEnd);
    return WritePackage(Head(), stop);
}

Result OdsSink::WritePackage(const std::string& head, const StopToken* stop) {
    int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return Failure(errno);
    ZipWriter zip(fd);
    using Method = ZipWriter::Method;
    bool ok = zip.Add("mimetype", kMimeType, Method::Stored) &&
              part_.WriteTo(&zip, "content.xml", head, stop);
    if (part_.stopped()) {
        close(fd);
        return {Status::Interrupted, name_ + ": interrupted"};
    }
    const std::string styles = std::string(kXmlDeclaration) + "<office:document-styles" +
                               std::string(kNamespaces) + "/>";
    const std::string meta = std::string(kXmlDeclaration) + "<office:document-meta" +
                             std::string(kNamespaces) + "><office:meta><meta:generator>ssfconvert/" +
                             LibraryVersion() + "</meta:generator></office:meta></office:document-meta>";
    const std::string manifest =
        std::string(kXmlDeclaration) +
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
        " manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" manifest:media-type=\"" +
        std::string(kMimeType) + "\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    ok = ok && zip.Add("styles.xml", styles, Method::Deflated) &&
         zip.Add("meta.xml", meta, Method::Deflated) &&
         zip.Add("META-INF/manifest.xml", manifest, Method::Deflated) && zip.Close();
    if (int err = CloseArchive(fd, zip, ok, part_.error()); err != 0) return Failure(err);
    bytes_ = zip.written();
    return {};
}

}  // namespace

Result MakeOdsSink(const ConvertOptions& options, const std::string& path, const std::string& name,
                   std::unique_ptr<Sink>* sink) {
    sink->reset();
    if (path == "-") return Result{Status::Usage, "an ods spreadsheet is written to a file (-o FILE)"};
    auto made = std::make_unique<OdsSink>(options, path, name);
    Result opened = made->Open();
    if (opened) *sink = std::move(made);
    return opened;
}

}  // namespace ssfconvert

extern "C" __attribute__((visibility("default"))) ssfconvert::Sink* SsfMakeOdsSink(
    const ssfconvert::ConvertOptions* options, const char* path, const char* name,
    ssfreader::Result* error) {
    std::unique_ptr<ssfconvert::Sink> sink;
    *error = ssfconvert::MakeOdsSink(*options, path, name, &sink);
    return sink.release();
}
