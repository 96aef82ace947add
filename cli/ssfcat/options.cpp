// The command line, in two steps: CLI11 collects the words into
// RawOptions, then Resolve checks each value and fills the library's
// ConvertOptions, so every mistake is reported the same way (one line,
// exit code 2) whichever step finds it.  Options that the chosen format
// does not use are accepted with a warning.
#include "options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <sys/stat.h>

#include "run.h"
#include "terminal.h"

namespace ssfcat {
namespace {

using ssfconvert::ConvertOptions;
using ssfconvert::Format;

// Help with one line an option: its name and value, then what it does;
// the relations between options are enforced, not listed.
class CompactFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override {
        // The value's name without the checks CLI11 appends ("N:UINT in [1 - 9]").
        std::string type = option->get_type_name();
        // A type name without a colon is kept whole, because find then returns npos and substr
        // takes everything.
        type = type.substr(0, type.find(':'));
        return type.empty() ? std::string() : " " + type;
    }
};

// The option values as typed, before they are checked.
struct RawOptions {
    // The initial values stand for options not given. An empty text here mostly means "leave the
    // library's default alone", while encoding and delimiter start with real values, so
    // ResolveText checks them on every run.
    std::string format;  // empty: from the output's name
    std::string values;
    std::string encoding = "cp437";
    std::string delimiter = ",";
    std::string columns;
    std::string maxCells;
    std::string maxSeconds;
    std::string rows;
    // An empty marker is a valid choice, so emptiness cannot tell whether --null was given;
    // Resolve asks the parser's count instead.
    std::string nullText;
    bool progress = false;
    bool noProgress = false;
};

// The format-specific flags and the library's option each stands for;
// the formats' descriptors say which formats take it.
struct FlagOption {
    // Must be spelled as one of the options registered below: WarnInapplicable passes it to
    // app.count, and CLI11 throws for a name it does not know.
    const char* name;
    ssfconvert::FormatOption option;
};
// WarnInapplicable goes through this table, so a format-specific flag left out of it is ignored
// without a warning. Several flags may share one library option, as --color and --no-pager do.
const FlagOption kFormatFlags[] = {
    {"--header", ssfconvert::FormatOption::LetterRow},
    {"--crlf", ssfconvert::FormatOption::LineEnds},
    {"--delimiter", ssfconvert::FormatOption::Delimiter},
    {"--null", ssfconvert::FormatOption::NullText},
    {"--quote-empty", ssfconvert::FormatOption::QuoteEmpty},
    {"--values", ssfconvert::FormatOption::Values},
    {"--file-column", ssfconvert::FormatOption::FileColumn},
    {"--header-row", ssfconvert::FormatOption::HeaderRow},
    {"--formula-guard", ssfconvert::FormatOption::FormulaGuard},
    {"--lossless", ssfconvert::FormatOption::Lossless},
    {"--long", ssfconvert::FormatOption::LongTable},
    {"--replace", ssfconvert::FormatOption::Replace},
    {"--color", ssfconvert::FormatOption::Terminal},
    {"--no-pager", ssfconvert::FormatOption::Terminal},
};

// "csv, tsv, ... or sqlite", from the library's table.
std::string FormatList(const char* last) {
    std::string list;
    std::vector<Format> all = ssfconvert::AllFormats();
    for (size_t i = 0; i < all.size(); ++i) {
        // The caller's separator goes before the final name only: with " or " three formats read
        // "a, b or c", with " and " they read "a, b and c".
        if (i > 0) list += i + 1 == all.size() ? last : ", ";
        list += ssfconvert::FormatName(all[i]);
    }
    return list;
}

// A whole number from least to most, said in words when it is not one:
// CLI11's own checks print a range of doubles 300 digits long.
CLI::Validator WholeNumber(uint64_t least, uint64_t most = UINT32_MAX) {
    // A CLI11 validator accepts a value by returning an empty string; any other text is the error
    // message. The bounds are captured by value, as the validator is used only later, during the
    // parse.
    return CLI::Validator(
        [least, most](std::string& input) -> std::string {
            uint64_t n = 0;
            auto [end, error] = std::from_chars(input.data(), input.data() + input.size(), n);
            // The whole word must be used up, so "12x" fails although 12 was read. Parsing into an
            // unsigned number also refuses "-1" and "+5", and a value too large for 64 bits sets
            // error.
            if (error == std::errc{} && end == input.data() + input.size() && n >= least && n <= most)
                return "";
            std::string allowed = "expected a whole number, at least " + std::to_string(least);
            if (most != UINT32_MAX) allowed += " and at most " + std::to_string(most);
            return allowed + ", not '" + input + "'";
        },
        "N");
}

// One of the names, in any case, given to the option as its value's
// number; anything else (1 included) is said to be none of them.
template <typename Enum>
CLI::Validator OneOf(const std::vector<std::pair<std::string, Enum>>& names, const std::string& words) {
    // Keeps copies of names and words, because the validator runs during the parse, when the
    // caller's local table is already gone.
    return CLI::Validator(
        [names, words](std::string& input) -> std::string {
            std::string lower = input;
            // The cast to unsigned char is needed because tolower is undefined for the negative
            // values a plain char may hold.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const auto& [name, value] : names)
                if (lower == name) {
                    // Rewrites the word as the enum's number, which CLI11 then converts to the
                    // enum type. This works only through transform(), since a validator added with
                    // check() cannot change the value.
                    input = std::to_string(static_cast<int>(value));
                    return "";
                }
            return "expected " + words + ", not '" + input + "'";
        },
        "");
}

// Options whose text needs no further checking are bound straight to their field in o; the others
// land in raw for the Resolve functions. CLI11 keeps references to both, so they must stay alive
// until the parse is over.
void AddOutputOptions(CLI::App& app, RawOptions& raw, CatOptions& o) {
    ConvertOptions& c = o.convert;
    // The defaults apply to options added after this call, so the place of an add_option decides
    // which heading of the help it appears under.
    app.option_defaults()->group("Output");
    app.add_option("--format", raw.format,
                   FormatList(" or ") + " (default: from the output's extension, else csv)")
        ->type_name("FMT");
    app.add_option("-o,--output", o.output, "write to FILE (complete or not at all)")
        ->type_name("FILE");
    // The flag is the reverse of the field: it switches sync off, and without it the callback does
    // not run and the library's default stands.
    app.add_flag("--no-fsync", [&o](int64_t) { o.convert.sync = false; },
                 "keep outputs without first syncing them to disk: faster, for scratch "
                 "work (a power cut may leave them empty)");
    app.add_option("--values", raw.values, "formatted, plain or raw (default: formatted for "
                                           "table and html, plain otherwise)")
        ->type_name("STYLE");
    app.add_option("--currency", c.currency, "symbol of currency cells (default $)")
        ->type_name("SYM");
    app.add_option("--encoding", raw.encoding, "texts are cp437 (default), latin1, utf-8 or bytes")
        ->type_name("ENC");
    app.option_defaults()->group("CSV, TSV, JSON Lines and SQLite");
    app.add_flag("--header", c.letterRow, "column letters as the first row (csv, tsv)");
    // Numbers start at 1 so that a headerRow of 0 can mean "none", which ResolveRanges and
    // WarnInapplicable rely on.
    app.add_option("--header-row", c.headerRow, "row N names the columns; rows above are skipped")
        ->check(WholeNumber(1))
        ->type_name("N");
    app.add_flag("--file-column", c.fileColumn, "the input's path as the first field (csv, tsv, jsonl)");
    app.add_option("--null", raw.nullText, "write TEXT for an empty position (csv, tsv)")
        ->type_name("TEXT");
    app.add_flag("--quote-empty", c.quoteEmptyText,
                 "CSV: an empty text as \"\", told from an empty position");
    app.add_option("--delimiter", raw.delimiter, "CSV field delimiter, one character or \\t")
        ->type_name("C");
    app.add_flag("--crlf", c.crlf, "end CSV and TSV rows with CR LF");
    app.add_flag("--formula-guard", c.formulaGuard,
                 "CSV, TSV: a ' before texts that begin with = + - @, tab or CR");
    app.add_flag("--lossless", c.lossless, "JSON Lines: everything the module delivers per cell");
    // Sets its own group, so the help lists it with the options of AddReadOptions; the options
    // after it return to the current default group.
    app.add_flag("--trim", c.trim, "drop trailing empty cells and rows")
        ->group("Columns, rows and limits");
    app.add_flag("--long", c.sqliteLong, "sqlite: also a long-form cells table, every cell in full");
    app.add_flag("--replace", c.sqliteReplace, "sqlite: replace a table of the same name");
}

// Ranges and limits are taken as text because their syntax is checked in ResolveRanges and
// ResolveLimits, while --head and --buffer-kb are plain numbers that a validator can check during
// the parse.
void AddReadOptions(CLI::App& app, RawOptions& raw, CatOptions& o) {
    ssfreader::Options& r = o.convert.read;
    app.option_defaults()->group("Columns, rows and limits");
    app.add_option("--columns", raw.columns, "write only these columns: B:F, C:, :D, 2:6, or a list in its order: A,C:E,G "
                   "(with --header-row, names too)")
        ->type_name("COLUMNS");
    app.add_option("--rows", raw.rows, "write only rows A to B: 5:10, 5:, :10, 7")
        ->type_name("ROWS");
    app.add_option("--head", o.convert.head, "write the first N rows (after --header-row)")
        ->check(WholeNumber(1))
        ->type_name("N");
    // The upper bound of 65536 KiB is 64 MiB. The default shown in the help is taken from the
    // library's constant, so the two cannot drift apart.
    app.add_option("--buffer-kb", r.bufferKb,
                   "the module's read buffer in KiB (default " +
                       std::to_string(ssfreader::Options::kDefaultBufferKb) + ")")
        ->check(WholeNumber(1, 65536))
        ->type_name("N");
    app.add_option("--max-cells", raw.maxCells, "stop a file after N positions (default 100000000)")
        ->type_name("N");
    app.add_option("--max-seconds", raw.maxSeconds, "stop a file after S seconds (default 0: none)")
        ->type_name("S");
    app.add_flag("--salvage", r.salvage, "write what a damaged file holds (still exit 4)");
    app.add_option("--module", r.modulePath, "the filter module to load")->type_name("PATH");
}

void AddModeOptions(CLI::App& app, RawOptions& raw, CatOptions& o) {
    app.option_defaults()->group("Modes");
    app.add_flag("--info", o.info, "describe each file: sheet, blocks, rows, cells (JSON with --format jsonl)");
    auto* on = app.add_flag("--progress", raw.progress, "show a progress bar on standard error");
    auto* off = app.add_flag("--no-progress", raw.noProgress, "never show one");
    // Makes giving both flags a parse error, so Resolve may test them one after the other without
    // a rule for which wins.
    on->excludes(off);
    app.add_flag("--list-formats", o.listFormats, "the formats, their extensions, and exit");
    app.add_flag("--version", o.version, "library and module versions");
    // Takes the words that belong to no option. It is not marked as required, because the inputs
    // may come from --files-from instead; Resolve checks that at least one source is given.
    app.add_option("FILE", o.inputs, "Enable SpreadSheet files; - is standard input")
        ->type_name("");
}

// Batch conversion: a file per input in a directory, on several threads.
void AddBatchOptions(CLI::App& app, CatOptions& o) {
    // Must run after AddOutputOptions and AddModeOptions: get_option looks up --output and --info
    // at once and throws when they are not yet registered.
    app.option_defaults()->group("Inputs and batches");
    auto* dir = app.add_option("--output-dir", o.batch.outputDirectory,
                               "convert each input to DIR/<name>.<format>")
                    ->excludes(app.get_option("--output"), app.get_option("--info"))
                    ->type_name("DIR");
    // Tied to --output-dir through needs(), so -j alone is a usage error instead of being ignored.
    // When it is not given the setting stays 0, which RunPool turns into the number of available
    // cores.
    app.add_option("-j,--jobs", o.batch.jobs, "files converted at once (default: the cores)")
        ->check(WholeNumber(1, 1024))
        ->needs(dir)
        ->type_name("N");
    app.add_option("--report", o.batch.reportPath, "a JSON line per file into FILE")
        ->needs(dir)
        ->type_name("FILE");
    app.add_flag("-q,--quiet", o.batch.quiet, "no summary line at the end of a batch");
    auto* recursive =
        app.add_flag("-r,--recursive", o.gather.recursive,
                     "convert the Enable SpreadSheet files under directories");
    // An option that fills a list would otherwise take all the words after it: in "--include
    // '*.ssf' archive" the directory would become a second glob. With extra arguments off it takes
    // one value each time and is repeated for more.
    app.add_option("--include", o.gather.include, "walk only files matching GLOB (repeatable)")
        ->needs(recursive)
        ->allow_extra_args(false)
        ->type_name("GLOB");
    app.add_option("--exclude", o.gather.exclude, "skip files and directories matching GLOB")
        ->needs(recursive)
        ->allow_extra_args(false)
        ->type_name("GLOB");
    app.add_option("--files-from", o.gather.filesFrom, "read input paths from LIST, one a line (- stdin)")
        ->type_name("LIST");
    // Accepted without --files-from too, where it has no effect, as GatherInputs looks at it only
    // when there is a list to read.
    app.add_flag("-0,--from0", o.gather.nulSeparated, "the paths of --files-from end with NUL");
}

// The table on a terminal.
void AddTerminalOptions(CLI::App& app, CatOptions& o) {
    app.option_defaults()->group("Table on a terminal");
    const std::vector<std::pair<std::string, ColorMode>> modes{
        {"auto", ColorMode::Auto}, {"always", ColorMode::Always}, {"never", ColorMode::Never}};
    // The validator replaces the word by the mode's number, so the field can be bound directly and
    // needs no step in Resolve.
    app.add_option("--color", o.terminal.color,
                   "table styles: auto (on a terminal, unless NO_COLOR), always or never")
        ->transform(OneOf(modes, "auto, always or never"))
        ->type_name("WHEN");
    app.add_flag("--no-pager", [&o](int64_t) { o.terminal.pager = false; },
                 "never page a long table through $PAGER");
}

// Compares device and inode, so two spellings of one path, or a link and its target, count as the
// same file. If either cannot be examined the answer is false. Only a is tested for "-", because
// the caller passes b only when it is a named output.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {}, y {};
    return a != "-" && ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// --format wins; without it the output's extension says, and standard
// output and batches take csv.  An output that is one of the inputs is
// left to the converter, which refuses it whatever its name.
std::optional<std::string> ResolveFormat(const RawOptions& raw, CatOptions* o) {
    ConvertOptions* c = &o->convert;
    const bool named = o->output != "-";
    // (Not an optional: g++ 12 takes its value for uninitialised.)
    std::optional<Format> byName = named ? ssfconvert::FormatOfPath(o->output) : std::nullopt;
    const bool hasImplied = byName.has_value();
    const Format implied = byName.value_or(Format::Csv);
    // A given format is used even when the output's extension disagrees, with a warning: --format
    // tsv with -o x.csv writes TSV into x.csv. With --info the warning is left out.
    if (!raw.format.empty()) {
        auto format = ssfconvert::ParseFormat(raw.format);
        if (!format)
            return "--format: unknown format '" + raw.format + "' (see --list-formats)";
        c->format = *format;
        if (hasImplied && implied != *format && !o->info)
            ReportWarning("--format " + raw.format + " writes " + o->output + ", whose extension says " +
                 ssfconvert::FormatName(implied));
    } else if (o->info) {
        // A description is text, or JSON Lines for a .jsonl name.
        c->format = hasImplied && implied == Format::Jsonl ? Format::Jsonl : Format::Table;
    } else if (hasImplied) {
        c->format = implied;
    } else if (struct stat st {}; named && !o->version && ::stat(o->output.c_str(), &st) == 0 &&
                                  S_ISDIR(st.st_mode)) {
        return "-o " + o->output + ": is a directory; --output-dir writes a file per input there";
    } else if (named && !o->version) {
        // Only the inputs named on the command line can be compared here, as the list of
        // --files-from has not been read yet. When one of them is the output, the function reports
        // nothing and leaves the format as it was.
        bool isInput = false;
        for (const std::string& input : o->inputs) isInput = isInput || SameFile(input, o->output);
        if (!isInput)
            return "-o " + o->output +
                   ": the extension names no format; give --format (see --list-formats)";
    }
    // Standard output without --format arrives here with c->format untouched, so the default of
    // ConvertOptions applies.
    return std::nullopt;
}

std::optional<std::string> ResolveValues(const RawOptions& raw, CatOptions* o) {
    ConvertOptions* c = &o->convert;
    // Returns without setting a style, so that the default can still depend on the format, as the
    // help text says.
    if (raw.values.empty()) return std::nullopt;
    if (raw.values == "formatted")
        c->values = ssfreader::ValueStyle::Formatted;
    else if (raw.values == "plain")
        c->values = ssfreader::ValueStyle::Plain;
    else if (raw.values == "raw")
        c->values = ssfreader::ValueStyle::Raw;
    else
        return "--values: expected formatted, plain or raw, not '" + raw.values + "'";
    return std::nullopt;
}

std::optional<std::string> ResolveText(const RawOptions& raw, CatOptions* o) {
    ConvertOptions* c = &o->convert;
    auto encoding = ssfreader::ParseEncoding(raw.encoding);
    if (!encoding)
        return "--encoding: expected cp437, latin1, utf-8 or bytes, not '" + raw.encoding + "'";
    c->encoding = *encoding;
    // Both the two characters \t, which a shell passes on unchanged inside quotes, and the word
    // "tab" become a real tab.
    std::string d = raw.delimiter == "\\t" || raw.delimiter == "tab" ? "\t" : raw.delimiter;
    // One byte that is a whole character in every encoding of the output.
    auto byte = d.size() == 1 ? static_cast<unsigned char>(d[0]) : 0u;
    // A byte of 0 stands for any text that is not exactly one byte long, so an empty delimiter,
    // "ab" and a two-byte UTF-8 letter are all refused by the same test.
    if (byte == 0 || byte >= 0x80 || byte == '"' || byte == '\r' || byte == '\n')
        return "--delimiter: expected one ASCII character other than a quote or a line end "
               "(or \\t), not '" + raw.delimiter + "'";
    c->delimiter = d[0];
    return std::nullopt;
}

std::optional<std::string> ResolveRanges(const RawOptions& raw, CatOptions* o) {
    ConvertOptions* c = &o->convert;
    // One range is read as such; a list is picked from the range that
    // covers it, in its order.
    if (!raw.columns.empty() && !ssfreader::ParseColumnRange(raw.columns, &c->read.columns)) {
        const std::string expected =
            "--columns: expected a range such as B:F, C:, :D or 2:6, or a list such as A,C:E,G";
        // Reached only when the text is not a single range: "B:F" was already stored in
        // c->read.columns, while "A,C:E,G" is split into choices here.
        if (!ssfconvert::ParseColumnList(raw.columns, &c->columnList))
            return expected + ", not '" + raw.columns + "'";
        // A choice whose range starts at 0 is a column name and not a position. Names can be
        // looked up only in a header row, so without --header-row the list is refused.
        for (const ssfconvert::ColumnChoice& choice : c->columnList)
            if (choice.range.first == 0 && c->headerRow == 0)
                return expected + " (names need --header-row), not '" + choice.name + "'";
        // The reader takes one continuous range, so "A,C:E,G" is read as A to G, and the converter
        // picks the listed columns out of it.
        c->read.columns = ssfconvert::CoveringRange(c->columnList, c->headerRow != 0);
    }
    if (!raw.rows.empty() && !ssfconvert::ParseRowRange(raw.rows, &c->rows))
        return "--rows: expected a range such as 5:10, 5:, :10 or 7, not '" + raw.rows + "'";
    return std::nullopt;
}

// The limits as a person writes them: a whole number of positions, a
// number of seconds.
std::optional<std::string> ResolveLimits(const RawOptions& raw, CatOptions* o) {
    // A limit that is not given keeps the library's default, as nothing is written to it.
    ssfreader::Limits& limits = o->convert.read.limits;
    const std::string& cells = raw.maxCells;
    if (!cells.empty()) {
        // The number is parsed straight into the limit, which may thus hold a refused value when
        // the error is returned; ParseCommandLine then fails and the options are not to be used.
        // Zero is refused here, whereas --max-seconds takes it as "no limit".
        auto [end, error] = std::from_chars(cells.data(), cells.data() + cells.size(), limits.maxCells);
        if (error != std::errc{} || end != cells.data() + cells.size() || limits.maxCells == 0)
            return "--max-cells: expected a whole number of positions, at least 1, not '" + cells + "'";
    }
    const std::string& seconds = raw.maxSeconds;
    if (!seconds.empty()) {
        auto [end, error] =
            std::from_chars(seconds.data(), seconds.data() + seconds.size(), limits.maxSeconds);
        // from_chars accepts "inf" and "nan" as numbers, so they need the separate isfinite test;
        // a negative number also parses and is refused last.
        if (error != std::errc{} || end != seconds.data() + seconds.size() ||
            !std::isfinite(limits.maxSeconds) || limits.maxSeconds < 0)
            return "--max-seconds: expected a number of seconds such as 0.5 or 60 (0: no limit), "
                   "not '" + seconds + "'";
    }
    return std::nullopt;
}

// One warning for each option given that the run does not use; such an
// option is then ignored (a header row, say, skips no rows).
void WarnInapplicable(const CLI::App& app, CatOptions* options) {
    // The checks read through this const reference; the pointer is kept for the one field that may
    // be changed below.
    const CatOptions& o = *options;
    if (o.info || o.version || o.listFormats) return;
    const Format format = o.convert.format;
    for (const FlagOption& option : kFormatFlags) {
        if (app.count(option.name) == 0) continue;
        if (ssfconvert::Describe(format).takes(option.option)) continue;
        // Collects the formats that do take the option, so the warning can say where it would have
        // worked.
        std::string users;
        for (Format f : ssfconvert::AllFormats())
            if (ssfconvert::Describe(f).takes(option.option))
                users += std::string(users.empty() ? "" : ", ") + ssfconvert::FormatName(f);
        ReportWarning(std::string(option.name) + " does not apply to " + ssfconvert::FormatName(format) +
             " (only " + users + ")");
        // The other options in the table are only warned about, but the row number is put back to
        // 0, its "none" value. The comparison goes through string_view because == on two char
        // pointers would compare addresses.
        if (std::string_view(option.name) == "--header-row") options->convert.headerRow = 0;
    }
    // A byte format shows currency symbols only in formatted values, a
    // spreadsheet file (a workbook) in its number formats whatever the
    // values, a database never (its values are plain).
    if (app.count("--currency") == 0 ||
        ssfconvert::Describe(format).writes == ssfconvert::Writes::File)
        return;
    // Sqlite comes first because its reason holds whatever --values says. The other formats are
    // judged by the style from render(), so the warning also appears when --values was not given
    // and the style in effect is not the formatted one.
    if (format == Format::Sqlite)
        ReportWarning("--currency does not apply to sqlite (its values are plain)");
    else if (o.convert.render().style != ssfreader::ValueStyle::Formatted)
        ReportWarning("--currency does not apply to --values " +
             std::string(o.convert.render().style == ssfreader::ValueStyle::Raw ? "raw" : "plain") +
             " (only formatted)");
}

std::optional<std::string> Resolve(const CLI::App& app, const RawOptions& raw, CatOptions* o) {
    // The checks run in this order and the first mistake ends the run. The test of --null below
    // needs the format and the delimiter that they have already stored.
    for (auto check : {ResolveFormat, ResolveValues, ResolveText, ResolveRanges, ResolveLimits})
        if (auto error = check(raw, o)) return error;
    if (app.count("--null") > 0) {
        // Written as given, the marker must not end or split a field.
        const bool csv = o->convert.format == Format::Csv;
        // A quote or the delimiter matters only in CSV: with the default comma, "N,A" is refused
        // for csv but accepted for tsv. Line ends and tabs are refused for every format.
        for (char c : raw.nullText)
            if (c == '\r' || c == '\n' || c == '\t' || (csv && (c == '"' || c == o->convert.delimiter)))
                return std::string("--null: a marker holding a line end, ") +
                       (csv ? "a quote or the delimiter" : "or a tab") +
                       " would break the fields, not '" + raw.nullText + "'";
        o->convert.nullText = raw.nullText;
    }
    o->progress = raw.progress     ? ProgressMode::On
                  : raw.noProgress ? ProgressMode::Off
                                   : ProgressMode::Auto;
    o->batch.progress = o->progress;
    // These two modes convert nothing, so they return before an input is asked for.
    if (o->version || o->listFormats) return std::nullopt;
    // A list file counts as a source of inputs even if it turns out to be empty; PrepareInputs
    // finds that out once it has read the list.
    if (o->inputs.empty() && o->gather.filesFrom.empty())
        return "no input files (use - for standard input)";
    // Comes last because it needs the resolved format, and so that a command line refused by an
    // earlier check does not first print these warnings.
    WarnInapplicable(app, o);
    return std::nullopt;
}

}  // namespace

ssfreader::Result ParseCommandLine(int argc, char** argv, CatOptions* options) {
    CLI::App app{"ssfcat - Enable SpreadSheet files to " + FormatList(" and "), "ssfcat"};
    app.formatter(std::make_shared<CompactFormatter>());
    // Set after the formatter is installed: get_formatter returns the current one, so a width set
    // earlier would be lost with the formatter it belonged to.
    app.get_formatter()->column_width(26);
    app.footer(
        "Exit codes: 0 ok, 1 I/O error, 2 usage, 3 not an Enable SpreadSheet file, "
        "4 damaged, 5 module missing or unusable, 6 limit reached; with several "
        "files, the worst.  130 interrupted (SIGINT, SIGTERM); 141 standard output "
        "closed by its reader (as by SIGPIPE), except a pager the user quit: 0.");
    // Declared before the options are added and alive until the function returns, because the
    // parser writes into it and Resolve reads it afterwards.
    RawOptions raw;
    AddOutputOptions(app, raw, *options);
    AddReadOptions(app, raw, *options);
    AddModeOptions(app, raw, *options);
    AddBatchOptions(app, *options);
    AddTerminalOptions(app, *options);
    try {
        // CLI11 reports its outcome by exceptions. CallForHelp is itself a kind of ParseError, so
        // it has to be caught first, or --help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        // Help returns success without running Resolve, so the caller must look at this flag
        // before using any other option.
        options->help = true;
        return {};
    } catch (const CLI::ParseError& e) {
        // The exit code that CLI11 attaches to its error is dropped; every parse error becomes a
        // Usage result with the library's message.
        return {ssfreader::Status::Usage, e.what()};
    }
    if (auto error = Resolve(app, raw, options)) return {ssfreader::Status::Usage, *error};
    return {};
}

}  // namespace ssfcat
