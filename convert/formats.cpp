// The output formats: one descriptor each, the one table that ssfcat's
// help, options and extension inference, the viewer, the Python package,
// the names rule, the sink factories and the fuzzer all read.  A new
// format is a row here, its sink file and its line in CMakeLists.txt.
#include <algorithm>
#include <cctype>

#include "sink.h"

namespace ssfconvert {

// The byte formats' factories, one per sink file.
std::unique_ptr<Sink> MakeCsvSink(const ConvertOptions& options, Output* out);
std::unique_ptr<Sink> MakeTsvSink(const ConvertOptions& options, Output* out);
std::unique_ptr<Sink> MakeJsonlSink(const ConvertOptions& options, Output* out);
std::unique_ptr<Sink> MakeHtmlSink(const ConvertOptions& options, Output* out);
std::unique_ptr<Sink> MakeTableSink(const ConvertOptions& options, Output* out);

// Makes the descriptors' formats; the one place a Format is made from a
// name.
class FormatTable {
public:
    struct Row {
        FormatInfo info;
        SinkMaker make;
    };
    static const std::vector<Row>& Rows();

private:
    static Row Make(const char* name, std::vector<std::string_view> extensions,
                    const char* description, ValueStyle values, Writes writes,
                    std::vector<std::string_view> reserved, bool namesIgnoreCase,
                    std::initializer_list<FormatOption> options, SinkMaker make);
};

namespace {

using O = FormatOption;
constexpr ValueStyle kPlain = ValueStyle::Plain;
constexpr ValueStyle kShown = ValueStyle::Formatted;

// Whether the file-format plugin of this build carries the format
// (CMakeLists.txt names them in SSF_PLUGIN_FORMATS).
bool InPlugin(std::string_view name) {
#ifdef SSF_PLUGIN_FORMATS
    std::string_view built = " " SSF_PLUGIN_FORMATS " ";
    return built.find(" " + std::string(name) + " ") != std::string_view::npos;
#else
    (void)name;
    return false;
#endif
}

}  // namespace

FormatTable::Row FormatTable::Make(const char* name, std::vector<std::string_view> extensions,
                                   const char* description, ValueStyle values, Writes writes,
                                   std::vector<std::string_view> reserved, bool namesIgnoreCase,
                                   std::initializer_list<FormatOption> options, SinkMaker make) {
    uint32_t bits = 0;
    for (FormatOption o : options) bits |= static_cast<uint32_t>(o);
    bool available = writes == Writes::Stream ? make.stream != nullptr : InPlugin(name);
    return Row{FormatInfo{Format(name), std::move(extensions), description, values, writes,
                          std::move(reserved), namesIgnoreCase, bits, available},
               make};
}

const std::vector<FormatTable::Row>& FormatTable::Rows() {
    static const std::vector<Row> rows = {
        Make("csv", {"csv"}, "comma-separated values (RFC 4180)", kPlain, Writes::Stream, {},
             false,
             {O::LetterRow, O::LineEnds, O::Delimiter, O::NullText, O::FileColumn, O::HeaderRow,
              O::FormulaGuard, O::QuoteEmpty, O::Values},
             {MakeCsvSink, nullptr}),
        Make("tsv", {"tsv", "tab"}, "tab-separated values, escaped with backslashes", kPlain,
             Writes::Stream, {}, false,
             {O::LetterRow, O::LineEnds, O::NullText, O::FileColumn, O::HeaderRow,
              O::FormulaGuard, O::Values},
             {MakeTsvSink, nullptr}),
        Make("jsonl", {"jsonl", "ndjson"}, "JSON Lines: one object a row, typed values", kPlain,
             Writes::Stream, {"row", "file"}, false,
             {O::FileColumn, O::HeaderRow, O::Lossless, O::Values}, {MakeJsonlSink, nullptr}),
        Make("html", {"html", "htm"}, "one standalone HTML page, a table per file", kShown,
             Writes::Stream, {}, false, {O::Values}, {MakeHtmlSink, nullptr}),
        Make("table", {"txt"}, "a text table for terminals, as the sheet shows it", kShown,
             Writes::Stream, {}, false, {O::Terminal, O::Values}, {MakeTableSink, nullptr}),
        Make("xlsx", {"xlsx"}, "a workbook, a worksheet per file", kPlain,
             Writes::File, {}, false, {}, {nullptr, "SsfMakeXlsxSink"}),
        Make("ods", {"ods"}, "an OpenDocument spreadsheet, a table per file", kPlain,
             Writes::File, {}, false, {}, {nullptr, "SsfMakeOdsSink"}),
        Make("sqlite", {"db", "sqlite", "sqlite3"}, "a SQLite database, a table per file", kPlain,
             Writes::InPlace, {"row"}, true, {O::HeaderRow, O::LongTable, O::Replace},
             {nullptr, "SsfMakeSqliteSink"}),
    };
    return rows;
}

namespace {

const FormatTable::Row& RowOf(Format format) {
    for (const FormatTable::Row& row : FormatTable::Rows())
        if (row.info.format == format) return row;
    // Every Format is made from a row (the constants are checked by the
    // tests), so this is never reached.
    return FormatTable::Rows().front();
}

// The part of path after the last dot of its file name; empty when
// there is none (a name that starts with its only dot has none).
std::string_view ExtensionOf(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

const SinkMaker& SinkMakerOf(Format format) { return RowOf(format).make; }

std::vector<Format> AllFormats() {
    std::vector<Format> all;
    for (const FormatTable::Row& row : FormatTable::Rows()) all.push_back(row.info.format);
    return all;
}

const FormatInfo& Describe(Format format) { return RowOf(format).info; }

// Names ignore case, as the extensions do: --format CSV is -o x.CSV's.
std::optional<Format> ParseFormat(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FormatTable::Row& row : FormatTable::Rows())
        if (lower == row.info.format.name()) return row.info.format;
    return std::nullopt;
}

std::optional<Format> FormatOfExtension(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FormatTable::Row& row : FormatTable::Rows())
        for (std::string_view known : row.info.extensions)
            if (lower == known) return row.info.format;
    return std::nullopt;
}

std::optional<Format> FormatOfPath(std::string_view path) {
    std::string_view extension = ExtensionOf(path);
    if (extension.empty()) return std::nullopt;
    return FormatOfExtension(extension);
}

// The descriptors' strings are literals, so their data ends with a NUL.
const char* FormatName(Format format) { return Describe(format).format.name().data(); }

const char* FormatExtension(Format format) { return Describe(format).extensions.front().data(); }

std::vector<std::string> FormatExtensions(Format format) {
    const auto& extensions = Describe(format).extensions;
    return {extensions.begin(), extensions.end()};
}

const char* FormatDescription(Format format) { return Describe(format).description.data(); }

bool WritesToPath(Format format) { return Describe(format).writes != Writes::Stream; }

bool FormatAvailable(Format format) { return Describe(format).available; }

RenderOptions ConvertOptions::render() const {
    RenderOptions r;
    r.style = values.value_or(Describe(format).values);
    r.currency = currency;
    return r;
}

}  // namespace ssfconvert
