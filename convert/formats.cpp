// The output formats: their names, the file extensions that stand for
// them, what each is, and what each needs of the build and of its
// destination.  ssfcat, the viewer and the Python package all read this
// one table.
#include <algorithm>
#include <cctype>

#include "ssf/convert.h"

namespace ssfconvert {
namespace {

struct FormatEntry {
    Format format;
    const char* name;
    // The first is the one batch outputs are given.
    std::initializer_list<const char*> extensions;
    const char* description;
};

const FormatEntry kFormats[] = {
    {Format::Csv, "csv", {"csv"}, "comma-separated values (RFC 4180)"},
    {Format::Tsv, "tsv", {"tsv", "tab"}, "tab-separated values, escaped with backslashes"},
    {Format::Jsonl, "jsonl", {"jsonl", "ndjson"}, "JSON Lines: one object a row, typed values"},
    {Format::Html, "html", {"html", "htm"}, "one standalone HTML page, a table per file"},
    {Format::Table, "table", {"txt"}, "a text table for terminals, as the sheet shows it"},
    {Format::Xlsx, "xlsx", {"xlsx"}, "an Office Open XML workbook, a worksheet per file"},
    {Format::Ods, "ods", {"ods"}, "an OpenDocument spreadsheet, a table per file"},
    {Format::Sqlite, "sqlite", {"db", "sqlite", "sqlite3"}, "a SQLite database, a table per file"},
};

const FormatEntry& EntryOf(Format format) {
    for (const FormatEntry& e : kFormats)
        if (e.format == format) return e;
    return kFormats[0];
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

std::vector<Format> AllFormats() {
    std::vector<Format> all;
    for (const FormatEntry& e : kFormats) all.push_back(e.format);
    return all;
}

std::optional<Format> ParseFormat(std::string_view name) {
    for (const FormatEntry& e : kFormats)
        if (name == e.name) return e.format;
    return std::nullopt;
}

const char* FormatName(Format format) { return EntryOf(format).name; }

const char* FormatExtension(Format format) {
    return *EntryOf(format).extensions.begin();
}

std::vector<std::string> FormatExtensions(Format format) {
    const auto& extensions = EntryOf(format).extensions;
    return {extensions.begin(), extensions.end()};
}

const char* FormatDescription(Format format) { return EntryOf(format).description; }

std::optional<Format> FormatOfExtension(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FormatEntry& e : kFormats)
        for (const char* known : e.extensions)
            if (lower == known) return e.format;
    return std::nullopt;
}

std::optional<Format> FormatOfPath(std::string_view path) {
    std::string_view extension = ExtensionOf(path);
    if (extension.empty()) return std::nullopt;
    return FormatOfExtension(extension);
}

bool WritesToPath(Format format) {
    return format == Format::Xlsx || format == Format::Ods || format == Format::Sqlite;
}

bool FormatAvailable(Format format) {
    switch (format) {
    case Format::Xlsx:
#ifdef SSF_HAVE_XLSX
        return true;
#else
        return false;
#endif
    case Format::Ods:
#ifdef SSF_HAVE_ODS
        return true;
#else
        return false;
#endif
    case Format::Sqlite:
#ifdef SSF_HAVE_SQLITE
        return true;
#else
        return false;
#endif
    default:
        return true;
    }
}

RenderOptions ConvertOptions::render() const {
    RenderOptions r;
    bool formattedByDefault = format == Format::Table || format == Format::Html;
    r.style = values.value_or(formattedByDefault ? ValueStyle::Formatted
                                                 : ValueStyle::Plain);
    r.currency = currency;
    return r;
}

}  // namespace ssfconvert
