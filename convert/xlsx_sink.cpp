// The xlsx sink: a workbook with one worksheet per document.  The writer
// runs in constant-memory mode, where each row goes to a temporary file
// as soon as the next one begins: memory stays flat however long the
// sheet, and rows must arrive in order, which they do (the reader walks
// the grid row by row).  Worksheet rows follow one another in the order
// the reader ends them, so the blocks of a sheet stack up as in CSV; a
// cell keeps its column letters.
//
// What a cell becomes:
//   - a text: a string (decoded to UTF-8), bold, italic and underline
//     from its attribute bits, aligned by its alignment code;
//   - a number: the stored double, with a number format from its display
//     code, percent flag and decimals (at most 15);
//   - a date: a date cell (yyyy-mm-dd) showing the day ssfcat prints.
//     Worksheet serials count a 29 February 1900 that never was, so from
//     1 March 1900 on a serial is the day count plus one.  A day before
//     1900-01-01, which no serial holds, becomes the ISO text ssfcat
//     prints; a value outside years 1 to 9999 stays a plain number;
//   - a time: its time of day to the second (what ssfcat prints), as a
//     time cell (hh:mm:ss);
//   - a non-finite stored value: nothing, like an empty position.  A
//     worksheet number cannot hold one, and an empty cell never passes
//     for a number.
// Formats are made once per (style, percent, decimals, alignment,
// attributes) and shared by every cell and worksheet of the workbook.
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "file_sinks.h"

namespace ssfconvert {
namespace {

constexpr uint32_t kMaxDecimals = 15;
constexpr size_t kMaxSheetName = 31;     // UTF-16 units
constexpr double kFirstLeapBugDay = 60;  // 1900-03-01 as a day count
constexpr double kSecondsPerDay = 86400;

// How a cell's value is shown; the text cells share General.
enum class Style : uint8_t {
    General,
    Scientific,
    Fixed,
    Currency,
    Grouped,
    Date,
    Time,
};
constexpr size_t kStyles = 7;

Style StyleOf(const NumberFormat& number) {
    switch (KindOf(number)) {
    case ValueKind::Date: return Style::Date;
    case ValueKind::Time: return Style::Time;
    case ValueKind::Number: break;
    }
    switch (number.display) {
    case 1: return Style::Scientific;
    case 2: return Style::Fixed;
    case 3: return Style::Currency;
    case 4: return Style::Grouped;
    default: return Style::General;
    }
}

// What tells one cell format from another, packed as an index into the
// workbook's format table.
struct FormatKey {
    Style style = Style::General;
    bool percent = false;
    uint8_t decimals = 0;    // 0 to 15; 0 for General, Date, Time
    uint8_t alignment = 0;   // 0 (none) to 3
    uint8_t attributes = 0;  // SSF_ATTR_* bits

    static constexpr size_t kCount = kStyles * 2 * 16 * 4 * 8;
    size_t Index() const {
        size_t index = static_cast<size_t>(style);
        index = index * 2 + (percent ? 1 : 0);
        index = index * 16 + decimals;
        index = index * 4 + alignment;
        return index * 8 + attributes;
    }
};

uint8_t AlignmentSlot(uint8_t code) { return code <= 3 ? code : 0; }

FormatKey NumberKey(const Cell& cell, Style style) {
    FormatKey key;
    key.style = style;
    key.alignment = AlignmentSlot(cell.alignment);
    if (style == Style::Date || style == Style::Time) return key;
    key.percent = (cell.number.flags & SSF_DISPLAY_PERCENT) != 0;
    if (style != Style::General || key.percent)
        key.decimals = static_cast<uint8_t>(
            std::min(cell.number.precision, kMaxDecimals));
    return key;
}

FormatKey TextKey(const Cell& cell) {
    FormatKey key;
    key.alignment = AlignmentSlot(cell.alignment);
    key.attributes = cell.attributes & (SSF_ATTR_BOLD | SSF_ATTR_ITALIC |
                                        SSF_ATTR_UNDERLINE);
    return key;
}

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

// The number-format code of a key; empty for General.  A general number
// with the percent flag takes the fixed style, since General has no
// percent form.
std::string FormatCode(const FormatKey& key, const std::string& currency) {
    std::string code;
    switch (key.style) {
    case Style::Date: return "yyyy-mm-dd";
    case Style::Time: return "hh:mm:ss";
    case Style::General:
        if (!key.percent) return code;
        code = DigitsCode(key.decimals);
        break;
    case Style::Scientific: code = DigitsCode(key.decimals) + "E+00"; break;
    case Style::Fixed: code = DigitsCode(key.decimals); break;
    case Style::Currency:
        code = QuotedSymbol(currency) + "#,##" + DigitsCode(key.decimals);
        break;
    case Style::Grouped: code = "#,##" + DigitsCode(key.decimals); break;
    }
    return key.percent ? code + "%" : code;
}

// ---- Texts ---------------------------------------------------------------
//
// Worksheet text escapes a character as _xHHHH_.  The writer escapes the
// control characters but passes strings as C strings, so a NUL is
// escaped here, and so is the underscore of a text that itself reads
// like an escape (as _x005F_): a reader gets back the text as stored.

bool IsEscapeAt(const std::string& text, size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' ||
        text[at + 6] != '_')
        return false;
    for (size_t i = at + 2; i < at + 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

bool NeedsEscapes(const std::string& text) {
    return text.find('\0') != std::string::npos ||
           text.find("_x") != std::string::npos;
}

std::string WithEscapes(const std::string& text) {
    std::string escaped;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\0') {
            escaped += "_x0000_";
        } else {
            if (IsEscapeAt(text, at)) escaped += "_x005F";
            escaped += text[at];
        }
    }
    return escaped;
}

// ---- Worksheet names ----------------------------------------------------

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// The longest prefix of valid UTF-8 text that fits in units UTF-16
// units (a character beyond the basic plane takes two).
std::string CutToUnits(const std::string& text, size_t units) {
    size_t used = 0, at = 0;
    while (at < text.size()) {
        size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[at]));
        size_t need = length == 4 ? 2 : 1;
        if (used + need > units || at + length > text.size()) break;
        used += need;
        at += length;
    }
    return text.substr(0, at);
}

// A file name as a worksheet name: without its extension, as UTF-8, with
// the characters a worksheet name forbids ([]:*?/\, and a quote at either
// end) replaced by '_'.
std::string SheetNameBase(const std::string& fileName) {
    std::string stem = fileName;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    std::string name;
    TextDecoder(TextEncoding::Utf8).Append(stem, &name);
    for (char& c : name)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = '_';
    if (!name.empty() && name.front() == '\'') name.front() = '_';
    if (!name.empty() && name.back() == '\'') name.back() = '_';
    return name.empty() ? "Sheet" : name;
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// ---- The sink ----------------------------------------------------------

class XlsxSink final : public Sink {
public:
    XlsxSink(const ConvertOptions& options, std::string path)
        : path_(std::move(path)), currency_(options.currency),
          decoder_(options.encoding), formats_(FormatKey::kCount, nullptr) {
        // "History" is kept for the spreadsheet's own use.
        usedNames_.push_back("history");
    }
    ~XlsxSink() override {
        if (workbook_) lxw_workbook_free(workbook_);
    }

    Result Open(const std::string& tempDirectory);
    Result Begin(const DocumentInfo& document) override;
    bool OnCell(const Cell& cell) override;
    void OnRowEnd(uint32_t, uint16_t) override { ++row_; }
    Result End(const Result& read) override;
    Result Finish() override;

private:
    std::string UniqueSheetName(const std::string& fileName);
    void SetWidths(const DocumentInfo& document);
    lxw_format* Format(const FormatKey& key);
    bool WriteText(const Cell& cell);
    bool WriteString(const Cell& cell, const std::string& text);
    bool WriteNumber(const Cell& cell);
    bool WriteDate(const Cell& cell, double days);
    bool WriteTime(const Cell& cell, double days);
    bool WritePlain(const Cell& cell, double value);
    bool Check(lxw_error error);
    Result Failure(const std::string& reason) const;

    std::string path_;
    std::string tempDirectory_;
    std::string currency_;
    TextDecoder decoder_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    std::string document_;      // the document being written, for messages
    lxw_row_t row_ = 0;         // worksheet row of the arriving cells
    std::vector<lxw_format*> formats_;  // by FormatKey::Index, made on use
    std::vector<std::string> usedNames_;  // ASCII lower case
    std::string text_;          // reused for every text
    Result error_;              // the first write failure of the document
};

Result XlsxSink::Open(const std::string& tempDirectory) {
    // The row files go beside the output: a memory-backed /tmp would
    // otherwise hold what constant-memory mode keeps out of the process.
    tempDirectory_ = tempDirectory;
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tempDirectory_.data();
    workbook_ = workbook_new_opt(path_.c_str(), &options);
    if (!workbook_) return Failure("cannot start a workbook");
    return {};
}

Result XlsxSink::Failure(const std::string& reason) const {
    return {Status::IoError, path_ + ": " + reason};
}

std::string XlsxSink::UniqueSheetName(const std::string& fileName) {
    std::string base = CutToUnits(SheetNameBase(fileName), kMaxSheetName);
    std::string name = base;
    for (unsigned n = 2;; ++n) {
        std::string lower = AsciiLower(name);
        bool taken = false;
        for (const std::string& used : usedNames_) taken = taken || used == lower;
        if (!taken) {
            usedNames_.push_back(lower);
            return name;
        }
        std::string suffix = " (" + std::to_string(n) + ")";
        name = CutToUnits(base, kMaxSheetName - suffix.size()) + suffix;
    }
}

// One column entry per run of equal widths; a width of 0 hides the
// column, as in the file.
void XlsxSink::SetWidths(const DocumentInfo& document) {
    const std::vector<Column>& columns = document.sheet->columns;
    uint16_t last = std::min<uint16_t>(document.columns.last,
                                       static_cast<uint16_t>(columns.size()));
    for (uint16_t first = document.columns.first; first <= last;) {
        uint32_t width = columns[first - 1].width;
        uint16_t end = first;
        while (end < last && columns[end].width == width) ++end;
        worksheet_set_column(sheet_, first - 1, end - 1, width, nullptr);
        first = static_cast<uint16_t>(end + 1);
    }
}

Result XlsxSink::Begin(const DocumentInfo& document) {
    document_ = document.path;
    error_ = {};
    row_ = 0;
    std::string name = UniqueSheetName(document.name);
    sheet_ = workbook_add_worksheet(workbook_, name.c_str());
    if (!sheet_) return Failure("cannot add a worksheet for " + document.path);
    SetWidths(document);
    return {};
}

lxw_format* XlsxSink::Format(const FormatKey& key) {
    lxw_format*& format = formats_[key.Index()];
    if (format) return format;
    format = workbook_add_format(workbook_);
    std::string code = FormatCode(key, currency_);
    if (!code.empty()) format_set_num_format(format, code.c_str());
    static constexpr uint8_t kAlign[] = {LXW_ALIGN_NONE, LXW_ALIGN_LEFT,
                                         LXW_ALIGN_CENTER, LXW_ALIGN_RIGHT};
    if (key.alignment != 0) format_set_align(format, kAlign[key.alignment]);
    if (key.attributes & SSF_ATTR_BOLD) format_set_bold(format);
    if (key.attributes & SSF_ATTR_ITALIC) format_set_italic(format);
    if (key.attributes & SSF_ATTR_UNDERLINE)
        format_set_underline(format, LXW_UNDERLINE_SINGLE);
    return format;
}

bool XlsxSink::Check(lxw_error error) {
    if (error == LXW_NO_ERROR) return true;
    std::string reason = lxw_strerror(error);
    if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)
        reason = "more rows than a worksheet holds (" +
                 std::to_string(LXW_ROW_MAX) + ")";
    error_ = {Status::IoError, document_ + ": " + reason};
    return false;
}

bool XlsxSink::OnCell(const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Text: return WriteText(cell);
    case CellKind::Number: return WriteNumber(cell);
    case CellKind::Empty: break;
    }
    return true;
}

bool XlsxSink::WriteText(const Cell& cell) {
    text_.clear();
    decoder_.Append(cell.text, &text_);
    if (NeedsEscapes(text_)) text_ = WithEscapes(text_);
    return WriteString(cell, text_);
}

bool XlsxSink::WriteString(const Cell& cell, const std::string& text) {
    return Check(worksheet_write_string(sheet_, row_, cell.column - 1,
                                        text.c_str(), Format(TextKey(cell))));
}

bool XlsxSink::WriteNumber(const Cell& cell) {
    double value = StoredDouble(cell.number.value);
    if (!std::isfinite(value)) return true;
    Style style = StyleOf(cell.number);
    if (style == Style::Date) return WriteDate(cell, value);
    if (style == Style::Time) return WriteTime(cell, value);
    return Check(worksheet_write_number(sheet_, row_, cell.column - 1, value,
                                        Format(NumberKey(cell, style))));
}

bool XlsxSink::WritePlain(const Cell& cell, double value) {
    return Check(worksheet_write_number(sheet_, row_, cell.column - 1, value,
                                        Format(NumberKey(cell, Style::General))));
}

bool XlsxSink::WriteDate(const Cell& cell, double days) {
    std::optional<CivilDate> date = DateFromDays(days);
    if (!date) return WritePlain(cell, days);
    if (date->year < 1900) {
        std::string iso;
        AppendDate(*date, &iso);
        return WriteString(cell, iso);
    }
    double serial = days < kFirstLeapBugDay ? days : days + 1;
    return Check(worksheet_write_number(sheet_, row_, cell.column - 1, serial,
                                        Format(NumberKey(cell, Style::Date))));
}

bool XlsxSink::WriteTime(const Cell& cell, double days) {
    std::optional<TimeOfDay> time = TimeFromDays(days);
    if (!time) return WritePlain(cell, days);
    double seconds = time->hour * 3600 + time->minute * 60 + time->second;
    return Check(worksheet_write_number(sheet_, row_, cell.column - 1,
                                        seconds / kSecondsPerDay,
                                        Format(NumberKey(cell, Style::Time))));
}

Result XlsxSink::End(const Result& read) {
    sheet_ = nullptr;
    return error_ ? read : error_;
}

Result XlsxSink::Finish() {
    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr;  // closing frees it, whatever the outcome
    lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) return Failure(lxw_strerror(error));
    return {};
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result MakeXlsxSink(const ConvertOptions& options, const std::string& path,
                    std::unique_ptr<Sink>* sink) {
    sink->reset();
    if (path == "-") return Result{Status::Usage, "an xlsx workbook is written to a file (-o FILE)"};
    auto made = std::make_unique<XlsxSink>(options, path);
    Result opened = made->Open(DirectoryOf(path));
    if (opened) *sink = std::move(made);
    return opened;
}

}  // namespace ssfconvert

extern "C" __attribute__((visibility("default"))) ssfconvert::Sink* SsfMakeXlsxSink(
    const ssfconvert::ConvertOptions* options, const char* path, ssfreader::Result* error) {
    std::unique_ptr<ssfconvert::Sink> sink;
    *error = ssfconvert::MakeXlsxSink(*options, path, &sink);
    return sink.release();
}
