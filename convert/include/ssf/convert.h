// Conversion of documents into output formats: one sink per format over
// the reader's cell visitor, and the one conversion driver that ssfcat,
// the viewer's export and the Python package all use.
//
//   ssfconvert::ConvertOptions o;
//   o.format = ssfconvert::Format::Csv;
//   ssfconvert::ConvertReport r = ssfconvert::ConvertFile("q.ssf", "q.csv", o);
//   if (!r.result) fprintf(stderr, "%s\n", r.result.message.c_str());
//
// Byte formats (csv, tsv, jsonl, html, table) write to a descriptor
// through a buffered Output; file formats (xlsx, sqlite) write to a path.
// An output named by path is written to a temporary name beside it and
// renamed when complete, so a failure never leaves a partial file (a
// SQLite database is the exception: it is updated in place, one
// transaction per document).
//
// What the byte formats write:
//   csv    RFC 4180: a field is quoted when it holds the delimiter, a
//          quote, CR or LF, or begins or ends with a space or tab (the
//          spaces belong to the text, and readers that trim unquoted
//          fields would lose them); quotes inside are doubled.  Rows end
//          with LF, or CRLF.  --header: the column letters first.
//   tsv    tab-separated; a tab, LF, CR and backslash in a field are
//          written \t, \n, \r and \\.
//   jsonl  one object per row: "row", then the column letters as keys.  Values
//          are typed: a text is a string; a number a JSON number; a
//          date, date-time or time an ISO 8601 string; an empty cell and a non-finite
//          value null.  Under --values formatted a number is the string
//          it shows.  With encoding "bytes", a byte that is not part of
//          valid UTF-8 is written \udcXX (XX its value), the convention
//          that round-trips bytes through UTF-8 text.  Lossless: each
//          value becomes an object with everything the module delivered.
//          A row with no cells (a trimmed empty row) writes no line.
//   html   one standalone page; one table per document, with column
//          letters, row numbers, widths in ch, alignment and text
//          attributes; every text is escaped.
//   table  for terminals: each column padded or cut to the file's width
//          (UTF-8 aware; wide characters take two cells, control
//          characters are shown as symbols), alignment honoured; a number
//          too wide for its column shows as #s.
// Column widths are shown as ssfreader::ShownWidth says (0 is 9 wide).
//
// Rows are numbered over the whole file, every block's after the last
// (the table and HTML mark where a block starts).
//
// Several documents in one output follow one another in order: CSV and
// TSV as one table (one line of names, which a later document's must
// match), HTML as one page of
// tables; with labelFiles set, JSON Lines put a "file" key on every line
// and the table a "==> name <==" line before each document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssf/reader.h"
#include "ssf/render.h"

namespace ssfconvert {

// ---- The output formats -----------------------------------------------

// An output format: one of the library's descriptors (FormatInfo), named
// by its name.  Formats that callers name in code have a constant; every
// other comes from ParseFormat, FormatOfPath or AllFormats.
class Format {
public:
    static const Format Csv, Tsv, Jsonl, Html, Table, Xlsx, Sqlite;
    std::string_view name() const { return name_; }
    friend constexpr bool operator==(const Format&, const Format&) = default;

private:
    friend class FormatTable;  // formats.cpp: makes one per descriptor
    constexpr explicit Format(std::string_view name) : name_(name) {}
    std::string_view name_;
};
inline constexpr Format Format::Csv{"csv"};
inline constexpr Format Format::Tsv{"tsv"};
inline constexpr Format Format::Jsonl{"jsonl"};
inline constexpr Format Format::Html{"html"};
inline constexpr Format Format::Table{"table"};
inline constexpr Format Format::Xlsx{"xlsx"};
inline constexpr Format Format::Sqlite{"sqlite"};

// Where a format writes.
enum class Writes : uint8_t {
    Stream,   // bytes to a descriptor: standard output, a pipe, a file
    File,     // a file of its own, written under a temporary name and
              // renamed; to standard output through a spooled copy
    InPlace,  // a file updated in place (a database): a regular file
};

// The options, beyond the common ones, that a format reads; each front
// end maps its own spellings to these (ssfcat's flags, Python's keywords).
enum class FormatOption : uint32_t {
    LetterRow = 1 << 0,     // letterRow
    LineEnds = 1 << 1,      // crlf
    Delimiter = 1 << 2,     // delimiter
    NullText = 1 << 3,      // nullText
    FileColumn = 1 << 4,    // fileColumn
    HeaderRow = 1 << 5,     // headerRow
    FormulaGuard = 1 << 6,  // formulaGuard
    Lossless = 1 << 7,      // lossless
    LongTable = 1 << 8,     // sqliteLong
    Replace = 1 << 9,       // sqliteReplace
    Terminal = 1 << 10,     // tableWidth, tableStyles (and a pager)
    QuoteEmpty = 1 << 11,   // quoteEmptyText
    Values = 1 << 12,       // values (the others' cells are typed or plain)
};

// What the library knows of a format: one descriptor each.
struct FormatInfo {
    Format format;
    // The extensions that stand for it, without their dots; the first is
    // the one batch outputs are given.
    std::vector<std::string_view> extensions;
    std::string_view description;  // a few words
    ssfreader::ValueStyle values;  // the value style when none is asked for
    Writes writes;
    // Column names the format keeps for itself (a header row's names are
    // kept clear of them), and whether its names ignore ASCII case.
    std::vector<std::string_view> reserved;
    bool namesIgnoreCase = false;
    uint32_t options = 0;          // FormatOption bits
    bool available = true;         // this build carries it

    bool takes(FormatOption option) const { return (options & static_cast<uint32_t>(option)) != 0; }
};

// Every format, in the order help and lists give them.
std::vector<Format> AllFormats();
const FormatInfo& Describe(Format format);
std::optional<Format> ParseFormat(std::string_view name);
// The format a path's extension stands for (ignoring case), as the
// descriptors list them.  Nothing for any other extension, or none.
std::optional<Format> FormatOfPath(std::string_view path);
// The same for an extension without its dot ("csv", "NDJSON").
std::optional<Format> FormatOfExtension(std::string_view extension);
// Shorthands for Describe(format)'s fields.
const char* FormatName(Format format);
const char* FormatExtension(Format format);  // the first extension
std::vector<std::string> FormatExtensions(Format format);
const char* FormatDescription(Format format);
bool WritesToPath(Format format);  // not a stream
bool FormatAvailable(Format format);

// 1-based, inclusive row numbers; last 0 means "to the end".
struct RowRange {
    uint32_t first = 1;
    uint32_t last = 0;
};
// Parses "A:B", "A:", ":B" or "A" (1-based, first <= last).
bool ParseRowRange(std::string_view text, RowRange* range);

// One entry of a list of columns: a column by the name its header row
// gives it, or a range of the sheet's columns.  An entry that reads both
// ways ("Z", "B2") is the header row's name where a column has it.
struct ColumnChoice {
    std::string name;              // the entry, when it has no colon
    ssfreader::ColumnRange range;  // first 0: the entry is no range
};
// Parses a comma-separated list such as "A,C:E,7,Total": each entry a
// column (letters or a 1-based number), a range as ParseColumnRange reads
// it, or a name.  False for an empty entry, or a colon in one that is no
// range.
bool ParseColumnList(std::string_view text, std::vector<ColumnChoice>* list);
// The range a read of the list's columns covers: all of them where a name
// (byName: a header row may give one) or an open end leaves it unknown
// until the file is open.
ssfreader::ColumnRange CoveringRange(const std::vector<ColumnChoice>& list, bool byName);

struct ConvertOptions {
    Format format = Format::Csv;
    // Unset: the format's own (Describe(format).values).
    std::optional<ssfreader::ValueStyle> values;
    std::string currency = "$";
    ssfreader::TextEncoding encoding = ssfreader::TextEncoding::Cp437;
    // CSV and TSV: a first line of the columns' letters (of the header
    // row's names with headerRow, which writes that line anyway); ssfcat
    // --header, Python's letters=True.  Not Python's header, which is
    // headerRow.
    bool letterRow = false;
    bool crlf = false;       // CSV/TSV line ends
    char delimiter = ',';    // CSV
    // CSV and TSV: a text that begins with = + - @, a tab or CR gets a
    // leading ' so that a spreadsheet opening the file shows it instead
    // of running it as a formula.  Numbers are never changed.
    bool formulaGuard = false;
    bool lossless = false;   // JSON Lines: every field the module gave
    bool trim = false;       // drop trailing empty cells and rows
    // Several documents in one output: name each (a "file" key in JSON
    // Lines, a title line in table).
    bool labelFiles = false;
    // The table on a terminal: every line fits in tableWidth characters
    // (the columns that do not fit are left out and named in a last
    // line; 0: no limit), and tableStyles shows bold, italic and
    // underline with terminal styles.
    uint32_t tableWidth = 0;
    bool tableStyles = false;
    // Outputs written to a path are synced before they are kept (see
    // AtomicFile; a database at SQLite's default synchronous level);
    // off, not (scratch work).
    bool sync = true;
    bool sqliteLong = false;     // also a long-form cells table
    bool sqliteReplace = false;  // replace a table of the same name
    // Called with a one-line warning that does not fail the run (a
    // database's input loaded again beside its earlier load), at most
    // once a run.  Unset: not told.
    std::function<void(const std::string&)> warning;
    // 1-based row whose cells name the columns (csv, tsv, jsonl, sqlite;
    // see ColumnNames); the rows above it are skipped.  0: the letters.
    uint32_t headerRow = 0;
    // The input's path as the first field of every row (csv, tsv; jsonl
    // gets the "file" key on every line).
    bool fileColumn = false;
    // CSV and TSV: written as given for an empty position (it may hold
    // no line end, tab, and in CSV no quote or delimiter); a text equal
    // to it is quoted (CSV) or escaped as usual (TSV).  Unset: nothing.
    std::optional<std::string> nullText;
    // CSV: an empty text is written "", so that a loader tells it from
    // an empty position (nothing, or nullText).
    bool quoteEmptyText = false;
    // The rows written: rows first to last of the file (1-based, counted
    // over every block, last 0: to the end), and of those at most head
    // (0: all) after the header row.  The walk stops after the last.
    RowRange rows;
    uint64_t head = 0;
    ssfreader::Options read;  // module, columns, buffer, limits, salvage
    // Set: the columns written, in this order (a column may come twice),
    // of those read.columns covers; they are numbered afresh from 1 and
    // keep their letters or header names.  Empty: read.columns as read.
    std::vector<ColumnChoice> columnList;
    // Called now and then during a read with the input's position and
    // size in bytes (size 0 when unknown), e.g. for a progress bar.
    std::function<void(uint64_t position, uint64_t size)> progress;

    ssfreader::RenderOptions render() const;  // the style resolved for the format
};

// The cores this process may run on (its affinity), at least 1.
unsigned AvailableCores();

// Wraps a visitor and drops empty cells after the last non-empty cell of
// each row and empty rows after the last non-empty row, holding only the
// counts of pending empties (memory stays flat whatever the file asks
// for).  Empties before a later non-empty cell or row are passed on as
// they were.  A block is trimmed on its own: its trailing empty rows are
// dropped, and a block change is passed on only when a non-empty cell
// follows it.  Only Empty cells count as empty (a text of no bytes is a
// text).
// The held empties reach the inner visitor only once the module has
// delivered the cell after them, so every one is handed on and a pause
// asked for among them takes effect after that cell.
// Inner is the visitor's type: a final class there makes the calls to it
// direct, without the virtual call a cell would otherwise cost twice.
template <typename Inner>
class TrimmedCells final : public ssfreader::CellVisitor {
public:
    explicit TrimmedCells(Inner* inner) : inner_(inner) {}

    bool OnCell(const ssfreader::Cell& cell) override {
        if (cell.kind == ssfreader::CellKind::Empty) {
            if (pendingCells_++ == 0) firstPendingColumn_ = cell.column;
            return true;
        }
        const bool go = pendingCells_ == 0 && pendingRows_ == 0 && !pendingBlock_
                            ? true
                            : FlushPending(cell);
        rowHasContent_ = true;
        return inner_->OnCell(cell) && go;
    }
    void OnRowEnd(uint32_t row, uint16_t block) override {
        pendingCells_ = 0;
        if (rowHasContent_) {
            rowHasContent_ = false;
            inner_->OnRowEnd(row, block);
            return;
        }
        if (pendingRows_++ == 0) firstPendingRow_ = row;
    }
    void OnBlock(uint16_t block) override {
        // The ending block's trailing empties stay dropped.
        pendingCells_ = 0;
        pendingRows_ = 0;
        rowHasContent_ = false;
        pendingBlock_ = block;
    }

private:
    // Passes on what is held before next, in the order the inner visitor
    // would have seen it: the block change, the empty rows (each a row
    // end with no cells), the empty cells of the current row.
    bool FlushPending(const ssfreader::Cell& next) {
        if (pendingBlock_) {
            inner_->OnBlock(*pendingBlock_);
            pendingBlock_.reset();
        }
        for (uint32_t i = 0; i < pendingRows_; ++i)
            inner_->OnRowEnd(firstPendingRow_ + i, next.block);
        pendingRows_ = 0;
        ssfreader::Cell empty{};
        empty.row = next.row;
        empty.block = next.block;
        empty.kind = ssfreader::CellKind::Empty;
        empty.alignment = SSF_ALIGN_LEFT;
        // The module has delivered these cells and next already: a pause
        // asked for among them can only take effect after next, so every
        // one is handed on and the answers are combined.
        bool go = true;
        for (uint32_t i = 0; i < pendingCells_; ++i) {
            empty.column = static_cast<uint16_t>(firstPendingColumn_ + i);
            go = inner_->OnCell(empty) && go;
        }
        pendingCells_ = 0;
        return go;
    }

    Inner* inner_;
    uint32_t pendingCells_ = 0;  // empties held in the current row
    uint16_t firstPendingColumn_ = 0;
    uint32_t pendingRows_ = 0;   // empty rows held before this one
    uint32_t firstPendingRow_ = 0;
    std::optional<uint16_t> pendingBlock_;  // a block change held back
    bool rowHasContent_ = false;
};

using TrimFilter = TrimmedCells<ssfreader::CellVisitor>;

// ---- Converting -------------------------------------------------------

// A document to convert, as the reader opens one: a path ("-": standard
// input), a descriptor or bytes in memory, or a host file, with the name
// that messages and reports give it (a path's is the path).
class Input {
public:
    Input(std::string path);  // NOLINT: a path converts, as ConvertFile("q.ssf", ...)
    Input(const char* path) : Input(std::string(path)) {}  // NOLINT
    // The descriptor stays the caller's; it must be seekable.
    static Input Descriptor(int fd, std::string name);
    // The bytes stay the caller's and must outlive the conversion.
    static Input Memory(const void* data, size_t size, std::string name);
    // The caller's file object, which must outlive the conversion.
    static Input Host(HostFile* file, std::string name);

    const std::string& name() const { return name_; }
    // Opens it in reader, by the reader's Open for its kind (stop ends
    // the open's pass over the file, as there).
    ssfreader::Result OpenIn(ssfreader::Reader& reader, const ssfreader::Options& options,
                             const ssfreader::StopToken* stop = nullptr) const;
    // Whether it is the file at st_dev dev and st_ino ino (an output that
    // would replace an input is refused).
    bool Is(uint64_t dev, uint64_t ino) const;

private:
    enum class Kind : uint8_t { Path, Descriptor, Memory, Host };
    Input(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    Kind kind_;
    std::string name_;
    int fd_ = -1;
    const void* data_ = nullptr;
    size_t size_ = 0;
    HostFile* file_ = nullptr;
};

// Whether an output that met this result is kept: a complete one always,
// one cut short by damage or a limit only with salvage.  Every front end
// and sink decides by this, or reads ConvertReport::kept.
bool Kept(const ssfreader::Result& result, bool salvage);

struct ConvertReport {
    ssfreader::Result result;  // the worst of the documents' and the output's
    // The output's own failure, its errno in osError (EPIPE: the reader
    // of a pipe went away).  A document's report holds a write that
    // failed during it; the whole conversion's, one outside any document
    // (creating, finishing or renaming the output).
    ssfreader::Result output;
    ssfreader::Stats stats;
    uint64_t bytes = 0;    // written to the output
    // Where a document's read met an unreadable record header (the
    // whole conversion's: the first document's that did).
    std::optional<ssfreader::Damage> damage;
    // A document's: what it wrote stays in the output (Kept, and its
    // writes did not fail).  The whole conversion's: the output is
    // complete and kept (a file committed, standard output written in
    // full, a database finished with every document Kept).
    bool kept = false;
};

// Converts one document to outPath ("-": standard output), atomically.
ConvertReport ConvertFile(const Input& input, const std::string& outPath,
                          const ConvertOptions& options,
                          const ssfreader::StopToken* stop = nullptr);

// Converts several documents in order into one output ("-": standard
// output).  done, when given, hears of each document as it finishes,
// under its name.  A document that fails does not stop the others; a
// failed output does.  The output file is kept when every document's
// result is Kept.  The report holds the worst result, the totals and
// the output's errno.
using DocumentDone =
    std::function<void(const std::string& name, const ConvertReport& report)>;
ConvertReport ConvertFiles(const std::vector<Input>& inputs, const std::string& outPath,
                           const ConvertOptions& options, const DocumentDone& done = {},
                           const ssfreader::StopToken* stop = nullptr);
ConvertReport ConvertFiles(const std::vector<std::string>& inPaths, const std::string& outPath,
                           const ConvertOptions& options, const DocumentDone& done = {},
                           const ssfreader::StopToken* stop = nullptr);

// ---- A document's description --------------------------------------

// A file's size and SHA-256, so that an archive can check a copy later
// without this tool.
struct Fixity {
    bool known = false;  // false: standard input, or the file could not be read
    uint64_t size = 0;   // bytes
    std::string sha256;  // 64 lower-case hexadecimal digits
};
// Reads the file once, in order.
Fixity FileFixity(const std::string& path);

// fsyncs the directory that holds path, so that a name made or changed
// there lasts; 0 or the errno.
int SyncDirectoryOf(const std::string& path);

struct DocumentSummary {
    std::string path;
    Fixity fixity;        // the file's, whether it opened or not
    bool opened = false;  // sheet, columns and stats are known
    ssfreader::Sheet sheet;
    ssfreader::ColumnRange columns;  // the range read
    ssfreader::Stats stats;          // from a whole walk
    uint64_t records = 0; // the file's records, up to the end record
    uint64_t blocks = 0;  // blocks the walk entered (0: no cells)
    ssfreader::Result result;
};

// Opens and walks a document without output and counts what it holds.
DocumentSummary DescribeFile(const std::string& path, const ssfreader::Options& read,
                             const ssfreader::StopToken* stop = nullptr);
// As lines of text, or as one JSON object and a newline (for a file
// that did not open, only its path and how it failed).
void AppendSummaryText(const DocumentSummary& summary, std::string* out);
void AppendSummaryJson(const DocumentSummary& summary, std::string* out);
// Describes each file into outPath ("-": standard output), as JSON Lines
// or as text, the file written atomically once all are described; done
// hears of each summary.  The result is the worst, the output's included.
ConvertReport DescribeFiles(const std::vector<std::string>& paths, const std::string& outPath,
                            bool json, const ssfreader::Options& read,
                            const std::function<void(const DocumentSummary&)>& done,
                            const ssfreader::StopToken* stop = nullptr, bool sync = true);

}  // namespace ssfconvert
