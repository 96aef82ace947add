// The output formats by name, and what each needs of the build and of
// its destination.
#include "ssf/convert.h"

namespace ssfconvert {
namespace {

struct FormatEntry {
    Format format;
    const char* name;
    const char* extension;
};

constexpr FormatEntry kFormats[] = {
    {Format::Csv, "csv", "csv"},       {Format::Tsv, "tsv", "tsv"},
    {Format::Jsonl, "jsonl", "jsonl"}, {Format::Html, "html", "html"},
    {Format::Table, "table", "txt"},   {Format::Xlsx, "xlsx", "xlsx"},
    {Format::Sqlite, "sqlite", "db"},
};

const FormatEntry& EntryOf(Format format) {
    for (const FormatEntry& e : kFormats)
        if (e.format == format) return e;
    return kFormats[0];
}

}  // namespace

std::optional<Format> ParseFormat(std::string_view name) {
    for (const FormatEntry& e : kFormats)
        if (name == e.name) return e.format;
    return std::nullopt;
}

const char* FormatName(Format format) { return EntryOf(format).name; }

const char* FormatExtension(Format format) {
    return EntryOf(format).extension;
}

bool WritesToPath(Format format) {
    return format == Format::Xlsx || format == Format::Sqlite;
}

bool FormatAvailable(Format format) {
    switch (format) {
    case Format::Xlsx:
#ifdef SSF_HAVE_XLSX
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
