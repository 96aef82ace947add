// The xlsx sink: a workbook with one worksheet per document.  Worksheet
// rows follow one another in the order the reader ends them, so the
// blocks of a sheet stack up as in CSV; a cell keeps its column letters.
// A document longer than a worksheet (1,048,576 rows) goes on in
// another, named as a second document of the same name would be
// ("q (2)"), with the same column widths.
//
// What a cell becomes:
//   - a text: an inline string (decoded to UTF-8; under the bytes
//     encoding a byte that is not part of valid UTF-8 becomes U+FFFD,
//     since a workbook is UTF-8 text; a character XML cannot hold as the
//     workbook's _xHHHH_ escape), bold, italic and underline from its
//     attribute bits, aligned by its alignment code;
//   - a number: the stored double, written in its shortest form that
//     reads back as the same double, with a number format from its
//     display code, percent flag and decimals (at most 15).  Scientific
//     percent has no number format that spreadsheets agree on, so it
//     takes the fixed percent format of the same decimals;
//   - a date: a date cell (yyyy-mm-dd) showing the day ssfcat prints.
//     Worksheet serials count a 29 February 1900 that never was, so from
//     1 March 1900 on a serial is the day count plus one.  A value before
//     1900-01-01, which no serial holds, becomes the ISO text of the
//     plain style (the CSV's: a date-time where it has a time of day); a
//     value outside years 1 to 9999 stays a plain number;
//   - a time: the whole serial, day and all, as a time cell (hh:mm:ss),
//     so that the workbook shows the time of day and keeps the date the
//     other outputs print.  A time below 0 keeps only its time of day to
//     the second, since no serial below 0 shows a time;
//   - a non-finite stored value: nothing, like an empty position.  A
//     worksheet number cannot hold one, and an empty cell never passes
//     for a number.
// Cell formats are made once per (number format, font, alignment) and
// shared by every cell and worksheet of the workbook.
//
// The package.  A worksheet's cells are deflated as they come into a
// part spooled beside the output (see SpooledPart); its head, which
// names the cells' extent, is known only at its end and is deflated
// ahead of them at the finish.  The finish writes the package in one
// pass: the small parts (the styles, made once every cell is written,
// the workbook, its relationships), then each worksheet copied from its
// spool, the stop flag checked and progress shown as it goes.  Memory
// stays flat; the same cells give the same bytes: no part carries a
// time, and the application is the converter's name and version.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "file_sinks.h"
#include "sheet_cells.h"
#include "ssf/escape.h"
#include "spooled_part.h"
#include "zip_writer.h"

namespace ssfconvert {
namespace {

constexpr double kFirstSerialDay = 1;    // 1900-01-01 as a day count
constexpr double kFirstLeapBugDay = 60;  // 1900-03-01 as a day count
constexpr double kSecondsPerDay = 86400;
// The first number format id a workbook may define (those below are
// the spreadsheets' own).
constexpr unsigned kFirstNumberFormatId = 164;
constexpr size_t kMaxColumns = 16384;

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentType = "application/vnd.openxmlformats-officedocument.";

// A currency symbol as number-format text: "$" as it is, anything else
// in quotes (a quote inside it escaped), so no symbol reads as a code.
std::string QuotedSymbol(const std::string& symbol) {
    if (symbol == "$") return symbol;
    std::string quoted = "\"";
    for (char c : symbol) quoted += c == '"' ? std::string("\"\\\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string DigitsCode(uint8_t decimals) {
    std::string code = "0";
    if (decimals > 0) code += "." + std::string(decimals, '0');
    return code;
}

// The number-format code of a key; empty for General.
std::string FormatCode(const FormatKey& key, const std::string& currency) {
    std::string code;
    switch (ShownStyle(key)) {
    case Style::Date: return "yyyy-mm-dd";
    case Style::Time: return "hh:mm:ss";
    case Style::General: return code;
    case Style::Scientific: code = DigitsCode(key.decimals) + "E+00"; break;
    case Style::Fixed: code = DigitsCode(key.decimals); break;
    case Style::Currency:
        code = QuotedSymbol(currency) + "#,##" + DigitsCode(key.decimals);
        break;
    case Style::Grouped: code = "#,##" + DigitsCode(key.decimals); break;
    }
    return key.percent ? code + "%" : code;
}

std::string Attribute(std::string_view name, std::string_view value) {
    std::string text = " " + std::string(name) + "=\"";
    AppendXmlText(value, XmlForbidden::Replaced, &text);
    return text + "\"";
}

// A column's letters, from 1 (A).
std::string ColumnLetters(uint32_t column) {
    std::string letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    return letters;
}

// ---- Styles ---------------------------------------------------------------

// The workbook's style table: number formats, fonts and cell formats in
// the order cells first use them, each made once.  Format 0, font 0 and
// the default cell format are the spreadsheet's own (General, plain,
// unaligned).
class Styles {
public:
    explicit Styles(std::string currency)
        : currency_(std::move(currency)), byKey_(FormatKey::kCount, kUnmade), cellFormats_{""} {}
    // The cell format of a key (0 for the default one).
    size_t CellFormat(const FormatKey& key) {
        size_t& id = byKey_[key.Index()];
        if (id == kUnmade) id = Make(key);
        return id;
    }
    std::string Xml() const;

private:
    static constexpr size_t kUnmade = ~size_t{0};
    size_t Make(const FormatKey& key);
    static size_t IdOf(std::vector<std::string>* table, std::string entry) {
        auto at = std::find(table->begin(), table->end(), entry);
        if (at != table->end()) return static_cast<size_t>(at - table->begin());
        table->push_back(std::move(entry));
        return table->size() - 1;
    }

    std::string currency_;
    std::vector<size_t> byKey_;             // by FormatKey::Index
    std::vector<std::string> numberFormats_;  // codes, from kFirstNumberFormatId
    std::vector<std::string> fonts_{""};      // the elements inside each <font>
    std::vector<std::string> cellFormats_;    // each <xf>'s attributes and content
};

size_t Styles::Make(const FormatKey& key) {
    std::string code = FormatCode(key, currency_);
    size_t numberFormat = code.empty() ? 0 : kFirstNumberFormatId + IdOf(&numberFormats_, code);
    std::string font;
    if (key.attributes & SSF_ATTR_BOLD) font += "<b/>";
    if (key.attributes & SSF_ATTR_ITALIC) font += "<i/>";
    if (key.attributes & SSF_ATTR_UNDERLINE) font += "<u/>";
    size_t fontId = IdOf(&fonts_, font);
    static constexpr const char* kAlign[] = {nullptr, "left", "center", "right"};
    std::string xf = " numFmtId=\"" + std::to_string(numberFormat) + "\" fontId=\"" +
                     std::to_string(fontId) + "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
    if (numberFormat != 0) xf += " applyNumberFormat=\"1\"";
    if (fontId != 0) xf += " applyFont=\"1\"";
    if (key.alignment != 0)
        xf += std::string(" applyAlignment=\"1\"><alignment horizontal=\"") + kAlign[key.alignment] +
              "\"/></xf>";
    else
        xf += "/>";
    return xf == cellFormats_[0] ? 0 : IdOf(&cellFormats_, xf);
}

std::string Styles::Xml() const {
    std::string xml = std::string(kXmlDeclaration) + "<styleSheet xmlns=\"" +
                      std::string(kMainNamespace) + "\">";
    if (!numberFormats_.empty()) {
        xml += "<numFmts count=\"" + std::to_string(numberFormats_.size()) + "\">";
        for (size_t i = 0; i < numberFormats_.size(); ++i)
            xml += "<numFmt numFmtId=\"" + std::to_string(kFirstNumberFormatId + i) + "\"" +
                   Attribute("formatCode", numberFormats_[i]) + "/>";
        xml += "</numFmts>";
    }
    xml += "<fonts count=\"" + std::to_string(fonts_.size()) + "\">";
    for (const std::string& font : fonts_)
        xml += "<font>" + font + "<sz val=\"11\"/><family val=\"2\"/></font>";
    xml += "</fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
           "</cellStyleXfs>";
    xml += "<cellXfs count=\"" + std::to_string(cellFormats_.size()) + "\">";
    xml += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (size_t i = 1; i < cellFormats_.size(); ++i) xml += "<xf" + cellFormats_[i];
    return xml + "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
                 "builtinId=\"0\"/></cellStyles></styleSheet>";
}

// ---- Worksheets -----------------------------------------------------------

// A worksheet as it is written: its name, its columns' widths and the
// extent of its cells (for its head), and its cells, spooled.
struct Worksheet {
    std::string name;
    std::string columns;  // the <cols> element, or nothing
    uint32_t firstRow = UINT32_MAX, lastRow = 0;  // 1-based, of cells written
    uint32_t firstColumn = UINT32_MAX, lastColumn = 0;
    SpooledPart cells;

    std::string Head() const;
    std::string Extent() const;
};

std::string Worksheet::Extent() const {
    if (lastRow == 0) return "A1";
    std::string from = ColumnLetters(firstColumn) + std::to_string(firstRow);
    std::string to = ColumnLetters(lastColumn) + std::to_string(lastRow);
    return from == to ? from : from + ":" + to;
}

std::string Worksheet::Head() const {
    return std::string(kXmlDeclaration) + "<worksheet xmlns=\"" + std::string(kMainNamespace) +
           "\" xmlns:r=\"" + std::string(kRelationships) + "\"><dimension ref=\"" + Extent() +
           "\"/>" + columns + "<sheetData>";
}

constexpr std::string_view kWorksheetEnd = "</sheetData></worksheet>";

// ---- The sink --------------------------------------------------------------

class XlsxSink final : public Sink {
public:
    XlsxSink(const ConvertOptions& options, std::string path, std::string name)
        : path_(std::move(path)), name_(std::move(name)), currency_(options.currency),
          progress_(options.progress),
          decoder_(options.encoding == TextEncoding::Bytes ? TextEncoding::Utf8
                                                           : options.encoding),
          styles_(options.currency) {}

    Result Begin(const DocumentInfo& document) override;
    bool OnCell(const Cell& cell) override;
    void OnRowEnd(uint32_t, uint16_t) override;
    Result End(const Result& read) override;
    Result Finish(const StopToken* stop) override;
    uint64_t bytesWritten() const override { return bytes_; }
    bool writeFailed() const override { return writeFailed_; }

private:
    bool AddSheet();
    bool EndSheet();
    std::string ColumnsElement() const;
    const std::string& CellStart(uint16_t column);
    const std::string& FormatAttribute(size_t format);
    void PutCellHead(const Cell& cell, const FormatKey& key);
    bool Put(std::string_view text);
    bool WriteText(const Cell& cell);
    bool WriteString(const Cell& cell, const std::string& text);
    bool WriteValue(const Cell& cell, double value, Style style);
    bool WriteNumber(const Cell& cell);
    bool WriteDate(const Cell& cell, double days);
    bool WriteTime(const Cell& cell, double days);
    Result WritePackage(const StopToken* stop);
    Result Failure(int err) const { return IoFailure(name_, err); }

    std::string path_;
    std::string name_;  // the output, for messages
    std::string currency_;
    std::function<void(uint64_t, uint64_t)> progress_;
    TextDecoder decoder_;
    Styles styles_;
    SheetNames names_;
    std::vector<std::unique_ptr<Worksheet>> sheets_;
    Worksheet* sheet_ = nullptr;  // the one being written
    DocumentInfo document_{};
    std::string sheetBase_;     // the document's first worksheet's name
    uint32_t row_ = 0;          // worksheet row of the arriving cells (0-based)
    bool rowOpen_ = false;
    std::string rowNumber_;     // of the open row, as text
    std::vector<std::string> cellStarts_;  // by column - 1: "<c r=\"A", made on use
    std::vector<std::string> formatAttributes_;  // by cell format: "\" s=\"N\"", made on use
    std::string out_, text_;
    int err_ = 0;               // errno of the first failed write
    bool writeFailed_ = false;
    uint64_t bytes_ = 0;        // the finished workbook's size
};

// One column element per run of equal widths, as every output shows them
// (a width of 0 hides nothing).
std::string XlsxSink::ColumnsElement() const {
    if (!document_.sheet) return {};  // the worksheet of a workbook without documents
    const std::vector<Column>& columns = document_.sheet->columns;
    uint16_t last = std::min<uint16_t>(document_.columns.last, static_cast<uint16_t>(columns.size()));
    std::string element;
    for (uint16_t first = document_.columns.first; first <= last;) {
        uint32_t width = ShownWidth(columns[first - 1].width);
        uint16_t end = first;
        while (end < last && ShownWidth(columns[end].width) == width) ++end;
        element += "<col min=\"" + std::to_string(first) + "\" max=\"" + std::to_string(end) +
                   "\" width=\"";
        AppendShortest(StoredColumnWidth(width), &element);
        element += "\" customWidth=\"1\"/>";
        first = static_cast<uint16_t>(end + 1);
    }
    return element.empty() ? element : "<cols>" + element + "</cols>";
}

bool XlsxSink::AddSheet() {
    rowOpen_ = false;
    sheets_.push_back(std::make_unique<Worksheet>());
    sheet_ = sheets_.back().get();
    sheet_->name = names_.Unique(sheetBase_);
    sheet_->columns = ColumnsElement();
    if (sheet_->cells.Open(path_)) return true;
    err_ = sheet_->cells.error();
    writeFailed_ = true;
    return false;
}

// The worksheet's cells are all written: its spool is finished.
bool XlsxSink::EndSheet() {
    if (!sheet_) return err_ == 0;
    if (rowOpen_) Put("</row>");
    rowOpen_ = false;
    bool ok = Put(kWorksheetEnd) && sheet_->cells.End();
    if (!ok && err_ == 0) err_ = sheet_->cells.error();
    if (!ok) writeFailed_ = true;
    sheet_ = nullptr;
    return ok;
}

bool XlsxSink::Put(std::string_view text) {
    if (err_ != 0) return false;
    if (sheet_->cells.Put(text)) return true;
    err_ = sheet_->cells.error();
    writeFailed_ = true;
    return false;
}

Result XlsxSink::Begin(const DocumentInfo& document) {
    document_ = document;
    sheetBase_ = SheetNameBase(document.name);
    row_ = 0;
    if (!AddSheet()) return Failure(err_);
    return {};
}

void XlsxSink::OnRowEnd(uint32_t, uint16_t) {
    if (rowOpen_) Put("</row>");
    rowOpen_ = false;
    ++row_;
}

bool XlsxSink::OnCell(const Cell& cell) {
    if (cell.kind == CellKind::Empty) return true;
    if (cell.kind == CellKind::Number && !std::isfinite(StoredDouble(cell.number.value)))
        return true;
    // The document goes on in the next worksheet once one is full, its
    // rows keeping their distances.
    while (row_ >= kMaxSheetRows) {
        if (!EndSheet() || !AddSheet()) return false;
        row_ -= kMaxSheetRows;
    }
    if (!rowOpen_) {
        rowNumber_.clear();
        AppendUnsigned(row_ + 1, &rowNumber_);
        out_.assign("<row r=\"");
        out_ += rowNumber_;
        out_ += "\">";
        if (!Put(out_)) return false;
        rowOpen_ = true;
        sheet_->firstRow = std::min(sheet_->firstRow, row_ + 1);
        sheet_->lastRow = row_ + 1;
    }
    sheet_->firstColumn = std::min<uint32_t>(sheet_->firstColumn, cell.column);
    sheet_->lastColumn = std::max<uint32_t>(sheet_->lastColumn, cell.column);
    bool ok = cell.kind == CellKind::Text ? WriteText(cell) : WriteNumber(cell);
    return ok && err_ == 0;
}

const std::string& XlsxSink::CellStart(uint16_t column) {
    if (cellStarts_.size() < column) cellStarts_.resize(std::min<size_t>(kMaxColumns, column + 64u));
    std::string& start = cellStarts_[column - 1];
    if (start.empty()) start = "<c r=\"" + ColumnLetters(column);
    return start;
}

// The end of a cell's reference with its format: the default's is none.
const std::string& XlsxSink::FormatAttribute(size_t format) {
    if (formatAttributes_.size() <= format) formatAttributes_.resize(format + 1);
    std::string& attribute = formatAttributes_[format];
    if (attribute.empty()) attribute = format == 0 ? "\"" : "\" s=\"" + std::to_string(format) + "\"";
    return attribute;
}

// A cell's start in out_: its reference and, but for the default, its
// cell format.
void XlsxSink::PutCellHead(const Cell& cell, const FormatKey& key) {
    out_.assign(CellStart(cell.column));
    out_ += rowNumber_;
    out_ += FormatAttribute(styles_.CellFormat(key));
}

bool XlsxSink::WriteText(const Cell& cell) {
    text_.clear();
    decoder_.Append(cell.text, &text_);
    return WriteString(cell, text_);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool XlsxSink::WriteString(const Cell& cell, const std::string& text) {
    PutCellHead(cell, TextKey(cell));
    // Spaces at either end are the text's own.
    out_ += !text.empty() && (IsSpace(text.front()) || IsSpace(text.back()))
                ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                : " t=\"inlineStr\"><is><t>";
    AppendXmlText(text, XmlForbidden::Escaped, &out_);
    out_ += "</t></is></c>";
    return Put(out_);
}

bool XlsxSink::WriteValue(const Cell& cell, double value, Style style) {
    PutCellHead(cell, NumberKey(cell, style));
    out_ += "><v>";
    AppendShortest(value, &out_);
    out_ += "</v></c>";
    return Put(out_);
}

bool XlsxSink::WriteNumber(const Cell& cell) {
    double value = StoredDouble(cell.number.value);
    Style style = StyleOf(cell.number);
    if (style == Style::Date) return WriteDate(cell, value);
    if (style == Style::Time) return WriteTime(cell, value);
    return WriteValue(cell, value, style);
}

double Serial(double days) { return days < kFirstLeapBugDay ? days : days + 1; }

bool XlsxSink::WriteDate(const Cell& cell, double days) {
    if (!InDateRange(days)) return WriteValue(cell, days, Style::General);
    if (days < kFirstSerialDay) {
        std::string iso;
        AppendNumber(cell.number, RenderOptions{ValueStyle::Plain, currency_}, &iso);
        return WriteString(cell, iso);
    }
    return WriteValue(cell, Serial(days), Style::Date);
}

bool XlsxSink::WriteTime(const Cell& cell, double days) {
    std::optional<TimeOfDay> time = TimeFromDays(days);
    if (!time) return WriteValue(cell, days, Style::General);
    if (days >= 0) return WriteValue(cell, Serial(days), Style::Time);
    double seconds = time->hour * 3600 + time->minute * 60 + time->second;
    return WriteValue(cell, seconds / kSecondsPerDay, Style::Time);
}

Result XlsxSink::End(const Result& read) {
    EndSheet();
    if (err_ != 0) return Failure(err_);
    return read;
}

Result XlsxSink::Finish(const StopToken* stop) {
    if (sheet_) EndSheet();
    if (err_ != 0) return Failure(err_);
    if (sheets_.empty()) {  // a workbook holds one worksheet at least
        sheetBase_ = "Sheet1";
        if (!AddSheet() || !EndSheet()) return Failure(err_);
    }
    return WritePackage(stop);
}

Result XlsxSink::WritePackage(const StopToken* stop) {
    const std::string declaration(kXmlDeclaration);
    std::string types = declaration +
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/"
                        "vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
                        std::string(kContentType) + "spreadsheetml.sheet.main+xml\"/>"
                        "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
                        std::string(kContentType) + "spreadsheetml.styles+xml\"/>"
                        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-package.core-properties+xml\"/>"
                        "<Override PartName=\"/docProps/app.xml\" ContentType=\"" +
                        std::string(kContentType) + "extended-properties+xml\"/>";
    std::string workbook = declaration + "<workbook xmlns=\"" + std::string(kMainNamespace) +
                           "\" xmlns:r=\"" + std::string(kRelationships) +
                           "\"><bookViews><workbookView/></bookViews><sheets>";
    std::string workbookRels = declaration + "<Relationships xmlns=\"" +
                               std::string(kPackageRelationships) + "\">";
    for (size_t i = 0; i < sheets_.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"" +
                 std::string(kContentType) + "spreadsheetml.worksheet+xml\"/>";
        workbook += "<sheet" + Attribute("name", sheets_[i]->name) + " sheetId=\"" + n +
                    "\" r:id=\"rId" + n + "\"/>";
        workbookRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRelationships) +
                        "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    types += "</Types>";
    workbook += "</sheets></workbook>";
    workbookRels += "<Relationship Id=\"rId" + std::to_string(sheets_.size() + 1) + "\" Type=\"" +
                    std::string(kRelationships) + "/styles\" Target=\"styles.xml\"/></Relationships>";
    const std::string rels =
        declaration + "<Relationships xmlns=\"" + std::string(kPackageRelationships) +
        "\"><Relationship Id=\"rId1\" Type=\"" + std::string(kRelationships) +
        "/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"" + std::string(kPackageRelationships) +
        "/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"" + std::string(kRelationships) +
        "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
    const std::string core =
        declaration +
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
        "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:dcterms=\"http://purl.org/dc/terms/\"/>";
    const std::string app =
        declaration + "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "extended-properties\"><Application>ssfconvert/" +
        std::string(LibraryVersion()) + "</Application></Properties>";

    uint64_t total = 0, copied = 0;
    for (const std::unique_ptr<Worksheet>& sheet : sheets_) total += sheet->cells.deflatedSize();
    int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return Failure(errno);
    ZipWriter zip(fd);
    using Method = ZipWriter::Method;
    bool ok = zip.Add("[Content_Types].xml", types, Method::Deflated) &&
              zip.Add("_rels/.rels", rels, Method::Deflated) &&
              zip.Add("docProps/core.xml", core, Method::Deflated) &&
              zip.Add("docProps/app.xml", app, Method::Deflated) &&
              zip.Add("xl/workbook.xml", workbook, Method::Deflated) &&
              zip.Add("xl/_rels/workbook.xml.rels", workbookRels, Method::Deflated) &&
              zip.Add("xl/styles.xml", styles_.Xml(), Method::Deflated);
    int err = 0;
    for (size_t i = 0; ok && i < sheets_.size(); ++i) {
        SpooledPart& cells = sheets_[i]->cells;
        ok = cells.WriteTo(&zip, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                           sheets_[i]->Head(), stop, [&](uint64_t bytes) {
                               copied += bytes;
                               if (progress_ && total > 0) progress_(std::min(copied, total - 1), total);
                           });
        if (cells.stopped()) {
            close(fd);
            return {Status::Interrupted, name_ + ": interrupted"};
        }
        if (!ok) err = cells.error();
    }
    ok = ok && zip.Close();
    if ((err = CloseArchive(fd, zip, ok, err)) != 0) return Failure(err);
    bytes_ = zip.written();
    return {};
}

}  // namespace

Result MakeXlsxSink(const ConvertOptions& options, const std::string& path,
                    const std::string& name, std::unique_ptr<Sink>* sink) {
    sink->reset();
    if (path == "-") return Result{Status::Usage, "an xlsx workbook is written to a file (-o FILE)"};
    *sink = std::make_unique<XlsxSink>(options, path, name);
    return {};
}

}  // namespace ssfconvert

extern "C" __attribute__((visibility("default"))) ssfconvert::Sink* SsfMakeXlsxSink(
    const ssfconvert::ConvertOptions* options, const char* path, const char* name,
    ssfreader::Result* error) {
    std::unique_ptr<ssfconvert::Sink> sink;
    *error = ssfconvert::MakeXlsxSink(*options, path, name, &sink);
    return sink.release();
}
