// Column names from a header row, made unique and usable as keys and
// quoted identifiers by every format that takes them.
#include <set>

#include "sink.h"

namespace ssfconvert {
namespace {

// Folds ASCII letters only; a byte outside A to Z stays as it is, so names that differ in the case
// of an accented letter remain distinct.
std::string Folded(std::string name, bool ignoreCase) {
    if (!ignoreCase) return name;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// "file" is reserved only when the rows carry a file column, so that a header cell reading "file"
// can't collide with it.
std::vector<std::string> ReservedNames(const ConvertOptions& options) {
    const std::vector<std::string_view>& own = Describe(options.format).reserved;
    std::vector<std::string> reserved(own.begin(), own.end());
    if (options.fileColumn) reserved.push_back("file");
    return reserved;
}

}  // namespace

std::string DecodedStem(const std::string& fileName) {
    std::string stem = fileName;
    size_t dot = stem.rfind('.');
    // A dot in first place is kept: "a.b.ssf" gives "a.b", but ".ssf" stays whole rather than
    // becoming empty.
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    std::string decoded;
    TextDecoder(TextEncoding::Utf8).Append(stem, &decoded);
    return decoded;
}

std::vector<std::string> ColumnNames(const ConvertOptions& options, const ColumnRange& columns,
                                     const std::vector<std::string>& texts) {
    const bool ignoreCase = Describe(options.format).namesIgnoreCase;
    std::set<std::string> taken;
    // Reserved names go in first, folded like the rest, so a column that matches one takes a
    // suffix.
    for (const std::string& name : ReservedNames(options)) taken.insert(Folded(name, ignoreCase));
    std::vector<std::string> names;
    for (uint16_t column = columns.first; column <= columns.last; ++column) {
        size_t index = column - columns.first;
        // texts[0] belongs to columns.first; a missing or empty text falls back to the column's
        // letters.
        std::string base = index < texts.size() ? texts[index] : std::string();
        if (base.empty()) base = ColumnName(column);
        // Done before the uniqueness test, so names that become equal here are still told apart.
        for (char& c : base)
            if (c == '\0') c = '_';
        std::string name = base;
        // The insert both tests and claims a name. Ignoring case, "Id", "ID", "id" become "Id",
        // "ID_2", "id_3".
        for (unsigned n = 2; !taken.insert(Folded(name, ignoreCase)).second; ++n)
            name = base + "_" + std::to_string(n);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace ssfconvert
